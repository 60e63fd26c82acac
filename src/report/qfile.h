// The ancestry file and the release of the model arrays on the allocation-failure path.
#pragma once

#include "base/model.h"

// Writes OUTFILE_q. Gives 0 on success, 1 when the file could not be written completely.
int PrintQFile(int rep, const double* QSum, const IndRecord* Individuals);
void FreeAll(ModelArray<int>& Genotype, ModelArray<double>& MapDistances,
             ModelArray<char>& MarkerNames, ModelArray<IndRecord>& Individuals,
             ModelArray<int>& Translation, ModelArray<int>& NumAlleles, ModelArray<int>& Z,
             ModelArray<int>& ZDraw, ModelArray<double>& Q, ModelArray<double>& P,
             ModelArray<double>& Epsilon, ModelArray<double>& Fst, ModelArray<double>& PSum,
             ModelArray<double>& QSum, ModelArray<double>& SiteProbs,
             ModelArray<double>& FstSum, ModelArray<int>& AncestDistCounts,
             ModelArray<double>& PopInfoProbs, ModelArray<double>& R, ModelArray<double>& RSum,
             ModelArray<double>& RSqSum);
