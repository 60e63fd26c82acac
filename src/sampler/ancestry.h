// Ancestry update of the models without linkage.
#pragma once

#include "run/model.h"

void UpdateQ(const int* Genotype, double* Q, const double* P, const int* Z, const double* Alpha,
             int iter, const IndRecord* Individuals, double* PopInfoProbs);
void UpdateQNoAdmix(const int* Genotype, double* Q, const double* P,
                    const IndRecord* Individuals);
void UpdateQAdmixture(double* Q, const int* Z, const double* Alpha,
                      const IndRecord* Individuals);
void UpdateQMetro(const int* Genotype, double* Q, const double* P, const double* Alpha, int iter,
                  const IndRecord* Individuals);
double CalcLikeInd(const int* Genotype, const double* q, const double* P, int i);
