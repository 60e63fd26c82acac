// Progress rows and their header on standard output.
#pragma once

#include "base/model.h"
#include "base/thread_pool.h"

void PrintUpdate(int rep, const int* Genotype, const double* Alpha, const double* Fst,
                 const double* P, const double* Q, double CurrentLike, double LikeSum,
                 double LikeSqSum, const int* NumAlleles, const double* R, const double* Lambda,
                 const IndRecord* Individuals, double LinkageLike, ThreadPool* pool = nullptr);
void PrintBanner(int rep);
