// Allele-frequency update and the origin counts it and the ancestry update use.
#pragma once

#include "run/model.h"

void UpdateP(double* P, const double* Epsilon, const double* Fst, const int* NumAlleles,
             const int* Genotype, const int* Z, const double* Lambda,
             const IndRecord* Individuals);
void GetNumFromPop(int* counts, const int* Genotype, const int* Z, int locus, int numAlleles,
                   const IndRecord* Individuals);
void GetNumLociPop(int* counts, const int* Z, int individual);
