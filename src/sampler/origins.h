// Origin update of the models without linkage.
#pragma once

#include "base/model.h"

void UpdateZ(CopiesRef Z, const double* Q, const double* P, CopiesView Genotype);
// UpdateZ that also gives the log likelihood of the data given Q and P, the value that
// CalcLike gives for the same arrays, from the cluster weights the draws have formed.
double UpdateZAndLike(CopiesRef Z, const double* Q, const double* P, CopiesView Genotype);
