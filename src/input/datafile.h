// Reading and validating the genotype data file.
#pragma once
#include <cstdio>

#include "base/model.h"
#include "base/thread_pool.h"
#include "input/genotype_runs.h"

// The open data file.
extern FILE* INPUT;

// The genotype columns are read ahead on pool, when given (input/genotype_runs.h); the
// genotypes go to the store in its layout (a byte per copy while the values fit one).
void ReadInputFile(GenotypeStore Genotype, double* MapDistances, char* MarkerNames,
                   IndRecord* Individuals, double* PhaseInfo, int* NonpolyAlleles,
                   char* NonpolyNames, ThreadPool* pool = nullptr);
void OpenData();
void ReadData(GenotypeStore Genotype, double* MapDistances, char* MarkerNames,
              IndRecord* Individuals, double* PhaseInfo, int* NonpolyAlleles,
              char* NonpolyNames, ThreadPool* pool = nullptr);
[[noreturn]] void WarnEOF(int ind);
int CheckIfValidInt(const char* token, int ind, int loc);
// A real token: digits with at most one point, at least one digit, and a minus sign only in
// front. Gives 1 when the token is one, else prints the real-number warning and gives 0.
int CheckIfValidDouble(const char* token, int ind, int loc);
// A map distance: a token that reads whole as a finite number (an exponent allowed). Gives 1
// when it is one, else prints the real-number warning naming the locus and gives 0.
int CheckMapDistance(const char* token, int loc);
// Warns about every individual whose label is that of an earlier one, naming both.
void WarnSharedLabels(const IndRecord* Individuals);
void Mismatch(int ind, const char* field);
void ExtraData();
