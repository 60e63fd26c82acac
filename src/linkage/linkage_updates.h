// Ancestry, origin and recombination-rate updates of the linkage model.
#pragma once

#include "run/model.h"

double UpdateZandR(int* Z, double* SiteProbs, const double* Q, const double* P,
                   const int* Genotype, double* R, const double* MapDistances, int iter,
                   const double* PhaseInfo, int* ZDraw, const int* PhaseModel);
double UpdateZandSingleR(int* Z, double* SiteProbs, const double* Q, const double* P,
                         const int* Genotype, double* R, const double* MapDistances, int iter,
                         const double* PhaseInfo, int* ZDraw, const int* PhaseModel);
void UpdateQMetroRecombine(const int* Genotype, double* Q, const double* P, const double* Alpha,
                           int iter, const IndRecord* Individuals, const double* MapDistances,
                           const double* R, const double* PhaseInfo, const int* PhaseModel);
