// Allele-frequency listing of the results file.
#pragma once
#include <cstdio>

#include "base/model.h"

// Declares the writers of the polymorphic and single-allele listings, the marker-name printer that
// the site-by-site block shares, and a per-locus missing count.
void PrintP(FILE* file, int rep, CopiesView Genotype, const double* PSum, const int* Translation,
            const int* NumAlleles, const double* EpsilonSum, const char* MarkerNames);
void PrintNonpolymorphicP(FILE* file, const int* NonpolyAlleles, const char* NonpolyNames);
void PrintGeneName(FILE* file, int m, const char* names);
int MissingLoc(CopiesView Genotype, int l);
