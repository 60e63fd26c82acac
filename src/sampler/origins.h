// Origin update of the models without linkage.
#pragma once

void UpdateZ(int* Z, const double* Q, const double* P, const int* Genotype);
