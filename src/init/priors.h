// Ancestral-frequency start and the checks of prior population information.
#pragma once

#include "base/model.h"

void InitFreqPriors(double* Epsilon, double* Fst, const int* Genotype, const int* NumAlleles);
void CheckPopPriors(IndRecord* Individuals);
