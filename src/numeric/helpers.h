// Log gamma, the weighted draw of a category and the sample variance.
#pragma once

double mylgamma(double x);
int PickAnOption(int n, double total, const double* weights);
double SampleVar(double sumsq, double sum, int n);
