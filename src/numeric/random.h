// The uniform random source and the random variates drawn from it.
#pragma once
#include <cstdint>

#include "numeric/keyed_stream.h"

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

// The 256-bit state of the uniform source, for streams that run apart from the process-wide
// one (each thread of a parallel update starts its part of the one stream at its own offset).
struct RandomState {
  uint64_t s[4];
};
// The state of the process-wide source, and setting it (the next draw is the one that
// follows the state set).
RandomState CurrentRandomState();
void SetRandomState(const RandomState& state);
// UniformBlock on a stream of its own: the next n draws after state, which is advanced past
// them. Forced values (the test hook below) do not apply here.
void UniformBlockFrom(RandomState& state, double* out, int64_t n);
// While one is held, every draw of the thread that holds it (NextRandom, UniformBlock and the
// variates built on them) comes from state, which advances, instead of the process-wide
// source: a thread's own part of the one stream, started at a known offset. Forced values
// still come first. The gamma draws keep constants shared by the process and are not to be
// made on several threads at once.
class ThreadStream {
 public:
  explicit ThreadStream(RandomState& state);
  ~ThreadStream();
  ThreadStream(const ThreadStream&) = delete;
  ThreadStream& operator=(const ThreadStream&) = delete;

 private:
  RandomState* saved_;
};
// Advances the state by one draw without forming the output.
void StepRandomState(RandomState& state);
// Whether forced values are still waiting to be drawn; a stream taken apart from the source
// would skip them, so the callers then keep to the process-wide source.
bool ForcedRandomPending();
// The state that the next draw of this thread comes from: its ThreadStream's, or else the
// process-wide one; for a caller that forms draws of the source itself, when no forced value
// is pending.
RandomState& DrawingRandomState();
int RandomInteger(int lo, int hi);
double rnd();
double RGamma(double shape, double rate);
void RDirichlet(const double* params, int k, double* out);

// Many Dirichlet draws in a row, the same values as RDirichlet one after the other in less
// time, in three steps: the constants of every parameter first (in any order, on any thread),
// then the draws in order, then the division of each vector by its sum (in any order).
//
// The constants of the gamma method of shapes above 1, as RGamma computes them.
struct GammaConstants {
  double c1, c2, c3, c4, c5;
};
// constants[c] for shapes[c], c = 0 .. n - 1 (zeros for a shape drawn by another method).
void GammaConstantsFor(const double* shapes, int64_t n, GammaConstants* constants);
// The draws of n vectors in order, vector v of lengths[v] parameters at params + v * stride
// with their constants at constants + v * stride (from GammaConstantsFor): the gamma variates
// go to the same places of out, and out[v * stride + i] / sums[v] is what RDirichlet would
// give. A vector whose sum is not positive and finite is finished in place as RDirichlet does
// (sums[v] is then 1). The uniforms taken, the state of the source after and the constants
// kept for a later RGamma are those of the calls of RDirichlet; forced values are honoured.
void DirichletDrawsInOrder(const double* params, const GammaConstants* constants,
                           const int* lengths, int64_t stride, int64_t n, double* out,
                           double* sums);
double RNormal(double mean, double sd);
double snorm();

// Draws from keyed streams (numeric/keyed_stream.h) instead of the process-wide source, for the
// steps whose items each draw from a stream of their own, so that they may run on any thread
// in any order and draw the same values. The methods are those of RGamma and RDirichlet, each
// uniform from the stream (KeyedUniform); nothing of the process is read or written (not the
// kept constants of RGamma, not the forced values), so calls on several threads at once are
// safe.
//
// The key of the streams of one call of a step: 62 bits from two draws of NextRandom, so that
// every call keys its streams afresh and the one stream moves on by the same two draws on any
// number of threads.
uint64_t DrawStreamKey();
// DirichletDrawsInOrder from a stream: the gamma variates of the n vectors in order, and the
// sums they are to be divided by (1 for a vector finished in place).
void DirichletDrawsKeyed(const double* params, const GammaConstants* constants,
                         const int* lengths, int64_t stride, int64_t n, double* out,
                         double* sums, KeyedStream& stream);
// RDirichlet from a stream: the constants of each shape formed for its draw.
void RDirichletKeyed(const double* params, int k, double* out, KeyedStream& stream);
// A normal variate of the given mean and standard deviation from a stream.
double RNormalKeyed(double mean, double sd, KeyedStream& stream);

// Test hooks. The next count results of NextRandom are values[0 .. count - 1] (at most 64);
// the generator then resumes where it stood. count 0 clears what is left.
void ForceRandomValues(const int32_t* values, int count);
// How many times the shape-above-1 branch of RGamma has computed its constants.
int64_t GammaConstantsComputed();

// Test hooks of the full acceptance test of the gamma ratio method (shapes above 1),
// c3 ln u1 - ln w + w < 1: the logarithm it is first formed with, valid for x in
// [2^-64, 2^64) (GammaLogDomain), within GammaLogBound of ln x there; and the test itself
// with given margins (those of the draws: GammaMarginAbs, GammaMarginRel). exact tells
// whether the library's logarithms decided it.
// One try of the method from its two uniforms: false when a shape above 2.5 moves u1 out of
// (0, 1) and the try is passed over; otherwise u1 and w as the two tests take them.
bool GammaRatioTry(double shape, const GammaConstants& c, double& u1, double u2, double& w);
bool GammaLogDomain(double x);
double GammaLog(double x);
extern const double GammaLogBound, GammaMarginAbs, GammaMarginRel;
struct GammaFullTestOutcome {
  bool holds;
  bool exact;
};
GammaFullTestOutcome GammaFullTest(double c3, double u1, double w, double margin_abs,
                                   double margin_rel);

// The tables of snorm (their derivation is given where they are defined).
extern const double SnormA[32], SnormD[31], SnormT[31], SnormH[31];
