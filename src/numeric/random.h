// The uniform random source and the random variates drawn from it.
#pragma once
#include <cstdint>

// Seeds the uniform source from the clock (see the implementation for the mixing) with a seed
// in 0 .. 2147483647, kept for LastRandomSeed.
void Randomize();
// Seeds the uniform source with a given value (a fixed default state is used until then).
void SeedRandom(uint64_t seed);
// The seed of the current stream: the last one given to SeedRandom or chosen by Randomize,
// or the default seed when the source was never seeded.
uint64_t LastRandomSeed();
// The next integer of the uniform source, 0 .. 2147483647.
int32_t NextRandom();

double RandomReal(double lo, double hi);
// The next n draws of the source as uniforms on [0, 1), in order: out[c] is what
// RandomReal(0.0, 1.0) would give, and hi * out[c] is exactly what RandomReal(0.0, hi) would
// give. For loops that need one draw per item: the block costs less than n separate calls.
void UniformBlock(double* out, int64_t n);
int RandomInteger(int lo, int hi);
double rnd();
double RGamma(double shape, double rate);
void RDirichlet(const double* params, int k, double* out);
double RNormal(double mean, double sd);
double snorm();

// Test hooks. The next count results of NextRandom are values[0 .. count - 1] (at most 64);
// the generator then resumes where it stood. count 0 clears what is left.
void ForceRandomValues(const int32_t* values, int count);
// How many times the shape-above-1 branch of RGamma has computed its constants.
int64_t GammaConstantsComputed();

// The tables of snorm (their derivation is given where they are defined).
extern const double SnormA[32], SnormD[31], SnormT[31], SnormH[31];
