// Recoding of allele values to indices 0, 1, ... in order of first appearance.
#pragma once

#include "base/model.h"
#include "base/thread_pool.h"

// Both take blocks of loci apart on pool, when given, to the same results.
int FindMaxAlleles(CopiesView Genotype, ThreadPool* pool = nullptr);
void CountAlleles(CopiesRef Genotype, int* NumAlleles, int* Translation,
                  ThreadPool* pool = nullptr);
