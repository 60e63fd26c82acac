// Forward-backward pass over linked loci for one individual.
#pragma once

double Forward(const double* q, const double* P, const int* Genotype, double r, int i,
               double* ForwardProbs, const double* MapDistances, const double* PhaseInfo,
               const int* PhaseModel);
void Backward(int* Z, double* SiteProbs, const double* q, double r, int i,
              const double* MapDistances, const double* ForwardProbs, int iter, int* ZDraw,
              const double* PhaseInfo, const double* P, const int* Genotype,
              const int* PhaseModel);
