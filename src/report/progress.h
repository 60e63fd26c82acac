// Progress rows and their header on standard output.
#pragma once

#include "base/model.h"
#include "base/thread_pool.h"

void PrintUpdate(int rep, CopiesView Genotype, const double* Alpha, const double* Fst,
                 const double* P, const double* Q, double CurrentLike, double LikeSum,
                 double LikeSqSum, const int* NumAlleles, const double* R, const double* Lambda,
                 const IndRecord* Individuals, double LinkageLike, double LocationR,
                 ThreadPool* pool = nullptr);
// The column header of the rows. Under LOCPRIOR the rows carry the location prior's current r
// in a column of their own ("LocR", 9 characters wide: r lies in [0.001, 10000]) after Alpha.
void PrintBanner(int rep);
