// Membership summary: ancestry shares per predefined population or for the whole sample.
#pragma once
#include <cstdio>

#include "base/model.h"

void PrintMembership(FILE* file, const double* Qv, const IndRecord* Individuals);
