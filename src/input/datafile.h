// Reading and validating the genotype data file.
#pragma once
#include <cstdio>

#include "run/model.h"

// The open data file.
extern FILE* INPUT;

void ReadInputFile(int* Genotype, double* MapDistances, char* MarkerNames,
                   IndRecord* Individuals, double* PhaseInfo, int* NonpolyAlleles,
                   char* NonpolyNames);
void OpenData();
void ReadData(int* Genotype, double* MapDistances, char* MarkerNames, IndRecord* Individuals,
              double* PhaseInfo, int* NonpolyAlleles, char* NonpolyNames);
[[noreturn]] void WarnEOF(int ind);
int CheckIfValidInt(const char* token, int ind, int loc);
int CheckIfValidDouble(const char* token, int ind, int loc);
void Mismatch(int ind, const char* field);
void ExtraData();
