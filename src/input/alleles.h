// Recoding of allele values to indices 0, 1, ... in order of first appearance.
#pragma once

int FindMaxAlleles(const int* Genotype);
void CountAlleles(int* Genotype, int* NumAlleles, int* Translation);
