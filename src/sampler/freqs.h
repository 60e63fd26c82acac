// Allele-frequency update and the origin counts it and the ancestry update use.
#pragma once

#include "base/model.h"

// counts, when given, are the origin counts [l][k][a] of Genotype and Z at
// (l * MAXPOPS + k) * MAXALLELES + a, already formed (by the origin update that drew Z): they
// are used as they are instead of counting again.
void UpdateP(double* P, const double* Epsilon, const double* Fst, const int* NumAlleles,
             const int* Genotype, const int* Z, const double* Lambda,
             const IndRecord* Individuals, const int* counts = nullptr);
void GetNumFromPop(int* counts, const int* Genotype, const int* Z, int locus, int numAlleles,
                   const IndRecord* Individuals);
void GetNumLociPop(int* counts, const int* Z, int individual);
