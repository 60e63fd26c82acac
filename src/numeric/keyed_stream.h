// Small random streams keyed by a tuple of integers, apart from the process-wide source: a
// stream started from (seed, a, b) gives the same numbers whatever else has been drawn, on
// whatever thread, so that work split among threads draws exactly what one thread would.
//
// The key is hashed by the splitmix64 finaliser into a 64-bit state, and the stream is
// splitmix64 from there: the state advances by a fixed odd constant and each output is the
// finalised state. Streams of different keys start at unrelated points of the 2^64 cycle.
#pragma once
#include <cstdint>

struct KeyedStream {
  uint64_t state;
};

// The stream of the key (seed, a, b).
KeyedStream StartKeyedStream(uint64_t seed, uint64_t a, uint64_t b);
// The next 64 bits of the stream.
uint64_t KeyedNext(KeyedStream& s);
// A uniform on the open interval (0, 1), on a grid of 2^-53.
double KeyedUniform(KeyedStream& s);
// An integer in 0 .. n - 1 (n >= 1), each with probability 1/n to within 2^-64: the high
// word of the next 64 bits times n.
int KeyedInteger(KeyedStream& s, int n);
// A standard normal variate (Box-Muller, one of the pair).
double KeyedNormal(KeyedStream& s);
// The natural log of a gamma variate of the given shape (> 0) and scale 1. Drawn in log space
// (Marsaglia and Tsang's method for shapes of 1 and more; below 1 the shape + 1 variate times
// U^(1/shape), added as logs), so that a tiny shape gives a very negative log instead of a
// variate that underflows to 0.
double KeyedLogGamma(KeyedStream& s, double shape);
