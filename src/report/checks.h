// Banner, parameter combination checks and the parameter echo.
#pragma once
#include <cstdio>

// The version text of the banner, which every results file and its readers carry as it is.
constexpr const char* QUORVEN_VERSION = "2.0 (July 2001)";
// The release of these programs, which each answers to --version.
constexpr const char* QUORVEN_RELEASE = "1.0.0";

void Welcome(FILE* stream);
void CheckParamCombinations();
// With LOCPRIOR: stops the run with a message when the location prior meets a model it does
// not work with (LINKAGE, MARGINALQ), when LOCGAMMA meets POPALPHAS under admixture, when
// LOCISPOP asks for a population column the rows do
// not have, or when LOCCOL names no extra column of a data row or the phenotype's.
void CheckLocationKeys();
void PrintAllParams(FILE* stream);
