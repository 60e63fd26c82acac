// The ancestry file and the release of the model arrays on the allocation-failure path.
#pragma once

#include "base/model.h"

// Writes OUTFILE_q. Gives 0 on success, 1 when the file could not be written completely.
int PrintQFile(int rep, const double* QSum, const IndRecord* Individuals);
// Writes OUTFILE_qsd (PRINTQSD): the lines of OUTFILE_q with, in place of each mean, the
// standard deviation of Q[i][k] over the iterations after the burn-in,
// sqrt(QSqSum / n - (QSum / n)^2) with n = rep - BURNIN. Gives 0 on success, 1 otherwise.
int PrintQSpreadFile(int rep, const double* QSum, const double* QSqSum,
                     const IndRecord* Individuals);
void FreeAll(ModelArray<int>& Genotype, ModelArray<double>& MapDistances,
             ModelArray<char>& MarkerNames, ModelArray<IndRecord>& Individuals,
             ModelArray<int>& Translation, ModelArray<int>& NumAlleles, ModelArray<int>& Z,
             ModelArray<int>& ZDraw, ModelArray<double>& Q, ModelArray<double>& P,
             ModelArray<double>& Epsilon, ModelArray<double>& Fst, ModelArray<double>& PSum,
             ModelArray<double>& QSum, ModelArray<double>& SiteProbs,
             ModelArray<double>& FstSum, ModelArray<int>& AncestDistCounts,
             ModelArray<double>& PopInfoProbs, ModelArray<double>& R, ModelArray<double>& RSum,
             ModelArray<double>& RSqSum);
