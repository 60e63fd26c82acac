// Correlated allele-frequency model: ancestral frequencies and drifts.
#pragma once

void UpdateEpsilon(const double* P, double* Epsilon, const double* Fst, const int* NumAlleles,
                   double lambda);
void UpdateFst(const double* Epsilon, double* Fst, const double* P, const int* NumAlleles);
double FPriorDiff(double newF, double oldF);
double FlikeFreqs(double F, const double* Epsilon, const double* P, const int* NumAlleles, int k);
