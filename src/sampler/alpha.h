// Metropolis update of the Dirichlet parameter of the ancestry proportions.
#pragma once

#include "base/model.h"

void UpdateAlpha(const double* Q, double* Alpha, const IndRecord* Individuals, int iter);
double AlphaPriorDiff(double newAlpha, double oldAlpha);
double LogProbQ(const double* Q, double alpha, const IndRecord* Individuals);
double LogProbQonepop(const double* Q, double alphaK, double alphaSum,
                      const IndRecord* Individuals, int k);
