// Ancestral-frequency start and the checks of prior population information.
#pragma once

#include "base/model.h"
#include "base/thread_pool.h"

void InitFreqPriors(double* Epsilon, double* Fst, CopiesView Genotype, const int* NumAlleles,
                    ThreadPool* pool = nullptr);
void CheckPopPriors(IndRecord* Individuals);
