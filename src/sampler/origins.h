// Origin update of the models without linkage.
#pragma once

void UpdateZ(int* Z, const double* Q, const double* P, const int* Genotype);
// UpdateZ that also gives the log likelihood of the data given Q and P, the value that
// CalcLike gives for the same arrays, from the cluster weights the draws have formed.
double UpdateZAndLike(int* Z, const double* Q, const double* P, const int* Genotype);
