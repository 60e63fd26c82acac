// Allele-frequency divergence between clusters and the site-by-site block.
#pragma once
#include <cstdio>

#include "base/model.h"

double KLDiv(int a, int b, const double* Pv, const int* NumAlleles, int reps);
void PrintKLD(FILE* file, const double* Pv, const int* NumAlleles, int reps, int format);
void PrintSiteBySite(FILE* file, const double* SiteProbs, int rep, const char* MarkerNames,
                     const IndRecord* Individuals);
