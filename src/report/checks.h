// Banner, parameter combination checks and the parameter echo.
#pragma once
#include <cstdio>

constexpr const char* QUORVEN_VERSION = "2.0 (July 2001)";

void Welcome(FILE* stream);
void CheckParamCombinations();
void PrintAllParams(FILE* stream);
