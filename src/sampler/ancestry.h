// Ancestry update of the models without linkage.
#pragma once

#include <cstdint>

#include "base/model.h"

// line_counts, when given, are the origin counts of Z per line c and cluster k, at
// c * MAXPOPS + k, already formed (by the origin update that drew Z): the counts of each
// individual are summed from its lines instead of counted again.
void UpdateQ(const int* Genotype, double* Q, const double* P, const int* Z, const double* Alpha,
             int iter, const IndRecord* Individuals, double* PopInfoProbs,
             const int* line_counts = nullptr);
void UpdateQNoAdmix(const int* Genotype, double* Q, const double* P,
                    const IndRecord* Individuals);
// ind_alpha, when given, holds each individual's own Dirichlet parameters, at i * MAXPOPS + k,
// in the place of Alpha (the location prior's parameters of the individual's location).
void UpdateQAdmixture(double* Q, const int* Z, const double* Alpha,
                      const IndRecord* Individuals, const int* line_counts = nullptr,
                      const double* ind_alpha = nullptr);
void UpdateQMetro(const int* Genotype, double* Q, const double* P, const double* Alpha, int iter,
                  const IndRecord* Individuals, const double* ind_alpha = nullptr);
// The log likelihood of individual i's genotypes in each cluster k, w[k] (MAXPOPS values), as
// the no-admixture update forms it.
void NoAdmixLogLikelihoods(const int* Genotype, const double* P, int64_t i, double* w);
double CalcLikeInd(const int* Genotype, const double* q, const double* P, int i);
