// Starting values of the chain.
#pragma once

#include "base/model.h"
#include "base/thread_pool.h"

void Initialization(CopiesRef Genotype, IndRecord* Individuals, int* Translation, int* NumAlleles,
                    CopiesRef Z, double* Epsilon, double* EpsilonSum, double* Fst, double* PSum,
                    double* QSum, double* SiteProbs, double* FstSum, int* AncestDistCounts,
                    double* PopInfoProbs, double* Alpha, double* AlphaSum, double* RSum,
                    double* RSqSum, double* LikeSum, double* LikeSqSum, int* IntermedSaveFreq,
                    double* R, double* Lambda, double* LambdaSum, double* PhaseInfo,
                    ThreadPool* pool = nullptr);
void InitializeR(double* R, double* RSum, double* RSqSum);
// On pool (when given) each range of lines draws from the one stream at its offset: the same
// origins, and the source left where the draws in order leave it.
void InitializeZ(CopiesView Genotype, const IndRecord* Individuals, CopiesRef Z,
                 ThreadPool* pool = nullptr);
void InitFromGeogPop(CopiesView Genotype, const IndRecord* Individuals, CopiesRef Z, int verbose);
void InitializeSums(double* PSum, double* QSum, double* SiteProbs, double* FstSum,
                    const int* NumAlleles, int* AncestDistCounts, double* PopInfoProbs,
                    double* EpsilonSum);
