// Ancestry update of the individuals that carry a population prior.
#pragma once

#include "base/model.h"

void UpdateQWithPops(const int* Genotype, double* Q, const double* P, int iter,
                     const IndRecord* Individuals, double* PopInfoProbs);
