// Metropolis updates of the Dirichlet parameter of the allele frequencies.
#pragma once

#include "base/params.h"  // kLambdaPriorMax, the upper end of the prior

void UpdateLambda(const double* P, const double* Epsilon, double* Lambda, const int* NumAlleles);
void UpdatePopLambda(const double* P, double* Lambda, const int* NumAlleles);
