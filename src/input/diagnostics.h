// Reports on the data file: the echo of what was read and the line-length diagnosis.
#pragma once
#include <cstdio>

#include "run/model.h"

void PrintSomeData(const int* Genotype, const IndRecord* Individuals, FILE* stream);
void CountLineLens();
