// Allele-frequency listing of the results file.
#pragma once
#include <cstdio>

// Prints per-locus allele frequencies; PrintP's listing comes first, as PrintNonpolymorphicP
// continues its locus numbers, and PrintGeneName also serves the site-by-site report.
void PrintP(FILE* file, int rep, const int* Genotype, const double* PSum, const int* Translation,
            const int* NumAlleles, const double* EpsilonSum, const char* MarkerNames);
void PrintNonpolymorphicP(FILE* file, const int* NonpolyAlleles, const char* NonpolyNames);
void PrintGeneName(FILE* file, int m, const char* names);
int MissingLoc(const int* Genotype, int l);
