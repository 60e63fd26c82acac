// The uniform random source and the random variates drawn from it.
#pragma once
#include <cstdint>

// Seeds the uniform source from the clock (see the implementation for the mixing).
void Randomize();
// Seeds the uniform source with a given value (a fixed default state is used until then).
void SeedRandom(uint64_t seed);
// The next integer of the uniform source, 0 .. 2147483647.
int32_t NextRandom();

double RandomReal(double lo, double hi);
int RandomInteger(int lo, int hi);
double rnd();
double RGamma(double shape, double rate);
void RDirichlet(const double* params, int k, double* out);
double RNormal(double mean, double sd);
double snorm();
