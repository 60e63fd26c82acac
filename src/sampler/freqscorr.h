// Correlated allele-frequency model: ancestral frequencies and drifts.
#pragma once
#include <cstdint>

void UpdateEpsilon(const double* P, double* Epsilon, const double* Fst, const int* NumAlleles,
                   double lambda);
// The same move with the amount moved uniform on [0, step) instead of [0, NUMINDS^-0.5);
// returns the number of loci whose move was accepted.
int64_t UpdateEpsilonWidth(const double* P, double* Epsilon, const double* Fst,
                           const int* NumAlleles, double lambda, double step);
void UpdateFst(const double* Epsilon, double* Fst, const double* P, const int* NumAlleles);
double FPriorDiff(double newF, double oldF);
double FlikeFreqs(double F, const double* Epsilon, const double* P, const int* NumAlleles, int k);
