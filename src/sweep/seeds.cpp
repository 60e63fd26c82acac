// Seeds of the runs of a sweep.
#include <random>

#include "sweep/sweep.h"

namespace {

uint64_t SplitMix(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

}  // namespace

// (k, rep) is packed into 31 bits (k in the upper 15, rep in the lower 16) and sent through a
// permutation of the 31-bit integers keyed by the base seed: rounds of adding a key,
// multiplying by an odd constant and folding the high bits into the low ones, each of which is
// one-to-one modulo 2^31. So two runs of one sweep can never share a seed, and neighbouring
// runs get unrelated ones.
uint32_t DeriveSeed(uint32_t base, int k, int rep) {
  const uint32_t mask = SWEEP_MAXSEED;
  uint64_t state = base;
  uint32_t x = ((static_cast<uint32_t>(k) << 16) | static_cast<uint32_t>(rep)) & mask;
  for (int round = 0; round < 4; ++round) {
    x = (x + static_cast<uint32_t>(SplitMix(state))) & mask;
    x = static_cast<uint32_t>((static_cast<uint64_t>(x) * 0x2545f491ull) & mask);
    x ^= x >> 15;
  }
  return x;
}

uint32_t DrawBaseSeed() {
  std::random_device device;
  uint64_t bits = (static_cast<uint64_t>(device()) << 32) ^ device();
  return static_cast<uint32_t>(bits % (static_cast<uint64_t>(SWEEP_MAXSEED) + 1));
}
