// Keyed random streams: splitmix64 started from a hash of the key.
#include "numeric/keyed_stream.h"

#include <cmath>

namespace {

constexpr uint64_t kGolden = 0x9e3779b97f4a7c15ULL;

constexpr uint64_t Finalise(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

constexpr double kTwoPi = 6.283185307179586;

}  // namespace

KeyedStream StartKeyedStream(uint64_t seed, uint64_t a, uint64_t b) {
  // Each part of the key goes through the finaliser before the next is added, so that keys
  // differing in any part give unrelated states.
  uint64_t h = Finalise(seed + kGolden);
  h = Finalise(h ^ (a * 0xd1b54a32d192ed03ULL + kGolden));
  h = Finalise(h ^ (b * 0x8cb92ba72f3d8dd7ULL + kGolden));
  return KeyedStream{h};
}

uint64_t KeyedNext(KeyedStream& s) {
  s.state += kGolden;
  return Finalise(s.state);
}

double KeyedUniform(KeyedStream& s) {
  // The top 53 bits, shifted by half a step off 0: in (0, 1), never 0 or 1.
  return (static_cast<double>(KeyedNext(s) >> 11) + 0.5) * 0x1.0p-53;
}

int KeyedInteger(KeyedStream& s, int n) {
  const unsigned __int128 wide =
      static_cast<unsigned __int128>(KeyedNext(s)) * static_cast<uint64_t>(n);
  return static_cast<int>(static_cast<uint64_t>(wide >> 64));
}

double KeyedNormal(KeyedStream& s) {
  const double u1 = KeyedUniform(s);
  const double u2 = KeyedUniform(s);
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(kTwoPi * u2);
}

double KeyedLogGamma(KeyedStream& s, double shape) {
  if (shape < 1.0) {
    // G(a) = G(a + 1) * U^(1/a) in distribution.
    const double boost = std::log(KeyedUniform(s)) / shape;
    return KeyedLogGamma(s, shape + 1.0) + boost;
  }
  const double d = shape - 1.0 / 3.0;
  const double c = 1.0 / std::sqrt(9.0 * d);
  for (;;) {
    const double x = KeyedNormal(s);
    const double t = 1.0 + c * x;
    if (t <= 0.0) continue;
    const double v = t * t * t;
    const double u = KeyedUniform(s);
    const double log_v = std::log(v);
    if (std::log(u) < 0.5 * x * x + d - d * v + d * log_v) return std::log(d) + log_v;
  }
}
