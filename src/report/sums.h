// Running sums after burn-in, the likelihood and the estimate of ln P(D).
#pragma once

#include <cstdint>

#include "base/model.h"
#include "base/thread_pool.h"

void DataCollection(CopiesView Genotype, const double* Q, double* QSum, const double* P,
                    double* PSum, const double* Fst, double* FstSum, const int* NumAlleles,
                    int* AncestDistCounts, const double* Alpha, double* AlphaSum, double* RSum,
                    double* RSqSum, double* CurrentLike, double* LikeSum, double* LikeSqSum,
                    const double* R, const double* Epsilon, double* EpsilonSum,
                    double LinkageLike, const double* Lambda, double* LambdaSum);
// DataCollection for an iteration whose log likelihood given Q and P (the value CalcLike
// gives) is already known, as UpdateZAndLike gives it: Like takes the place of CalcLike.
void DataCollectionGivenLike(CopiesView Genotype, const double* Q, double* QSum,
                             const double* P, double* PSum, const double* Fst, double* FstSum,
                             const int* NumAlleles, int* AncestDistCounts, const double* Alpha,
                             double* AlphaSum, double* RSum, double* RSqSum,
                             double* CurrentLike, double* LikeSum, double* LikeSqSum,
                             const double* R, const double* Epsilon, double* EpsilonSum,
                             double LinkageLike, const double* Lambda, double* LambdaSum,
                             double Like);
void UpdateSums(const double* Q, double* QSum, const double* P, double* PSum, const double* Fst,
                double* FstSum, const int* NumAlleles, int* AncestDistCounts,
                const double* Epsilon, double* EpsilonSum, const double* Lambda,
                double* LambdaSum);
// Squares[x] += Values[x]^2 for x < count (the sum of squares of Q under PRINTQSD).
void AddSquares(const double* Values, double* Squares, int64_t count);
// The lines' values are formed on pool, when given, and added in line order as on one thread.
double CalcLike(CopiesView Genotype, const double* Q, const double* P,
                ThreadPool* pool = nullptr);
double EstLogProb(double LikeSum, double LikeSqSum, int n);
double CalculateRAverage(const double* R);
void PrintLike(double CurrentLike, int iter, CopiesView Genotype, const double* Q,
               const double* P, double LinkageLike);
