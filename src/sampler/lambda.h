// Metropolis updates of the Dirichlet parameter of the allele frequencies.
#pragma once

// Upper end of the uniform prior of Lambda on (0, kLambdaPriorMax).
inline constexpr double kLambdaPriorMax = 10.0;

void UpdateLambda(const double* P, const double* Epsilon, double* Lambda, const int* NumAlleles);
void UpdatePopLambda(const double* P, double* Lambda, const int* NumAlleles);
