// Reports on the data file: the echo of what was read and the line-length diagnosis.
#pragma once
#include <cstdio>

#include "base/model.h"

void PrintSomeData(CopiesView Genotype, const IndRecord* Individuals, FILE* stream);
void CountLineLens();
