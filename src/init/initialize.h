// Starting values of the chain.
#pragma once

#include "base/model.h"

void Initialization(int* Genotype, IndRecord* Individuals, int* Translation, int* NumAlleles,
                    int* Z, double* Epsilon, double* EpsilonSum, double* Fst, double* PSum,
                    double* QSum, double* SiteProbs, double* FstSum, int* AncestDistCounts,
                    double* PopInfoProbs, double* Alpha, double* AlphaSum, double* RSum,
                    double* RSqSum, double* LikeSum, double* LikeSqSum, int* IntermedSaveFreq,
                    double* R, double* Lambda, double* LambdaSum, double* PhaseInfo);
void InitializeR(double* R, double* RSum, double* RSqSum);
void InitializeZ(const int* Genotype, const IndRecord* Individuals, int* Z);
void InitFromGeogPop(const int* Genotype, const IndRecord* Individuals, int* Z, int verbose);
void InitializeSums(double* PSum, double* QSum, double* SiteProbs, double* FstSum,
                    const int* NumAlleles, int* AncestDistCounts, double* PopInfoProbs,
                    double* EpsilonSum);
