// Jumps of the uniform source by polynomial arithmetic over GF(2).
#include "numeric/jump.h"

#include <cstring>

namespace {

constexpr int kDegree = 256;

// A polynomial over GF(2) below degree 512, bit i the coefficient of x^i: room for the
// product of two below degree 256.
struct Wide {
  uint64_t w[8];
};

bool Bit(const uint64_t* words, int i) { return (words[i >> 6] >> (i & 63)) & 1; }

// The characteristic polynomial of the state transition, x^256 plus the 256 bits kept here.
// The source has the full period 2^256 - 1, so that polynomial is primitive and is also the
// minimal polynomial of any bit of the state followed through the steps; Berlekamp and
// Massey's method recovers it from 512 such bits.
struct CharPoly {
  uint64_t low[4];
};

CharPoly FindCharPoly() {
  constexpr int kBits = 2 * kDegree;
  // Bit 0 of the first state word along 512 steps from a state that is not zero.
  uint8_t seq[kBits];
  RandomState state{{0x9e3779b97f4a7c15ULL, 0xbf58476d1ce4e5b9ULL, 0x94d049bb133111ebULL, 1}};
  for (int n = 0; n < kBits; ++n) {
    seq[n] = static_cast<uint8_t>(state.s[0] & 1);
    StepRandomState(state);
  }
  // conn is the connection polynomial 1 + c1 x + ... + cL x^L: seq[n] = sum c_i seq[n - i].
  uint8_t conn[kBits + 1] = {1}, prev[kBits + 1] = {1}, saved[kBits + 1];
  int length = 0, shift = 1;
  for (int n = 0; n < kBits; ++n) {
    int d = seq[n];
    for (int i = 1; i <= length; ++i) d ^= conn[i] & seq[n - i];
    if (d == 0) {
      ++shift;
      continue;
    }
    const bool grow = 2 * length <= n;
    if (grow) memcpy(saved, conn, sizeof conn);
    for (int i = 0; i + shift <= kBits; ++i) conn[i + shift] ^= prev[i];
    if (grow) {
      length = n + 1 - length;
      memcpy(prev, saved, sizeof prev);
      shift = 1;
    } else {
      ++shift;
    }
  }
  // The characteristic polynomial is the reverse, x^L + c1 x^(L-1) + ... + cL; L is 256.
  CharPoly c{};
  for (int i = 1; i <= kDegree; ++i)
    if (conn[i]) c.low[(kDegree - i) >> 6] |= uint64_t{1} << ((kDegree - i) & 63);
  return c;
}

const CharPoly& Characteristic() {
  static const CharPoly c = FindCharPoly();
  return c;
}

// a * b modulo the characteristic polynomial.
RandomJump MulMod(const RandomJump& a, const RandomJump& b) {
  Wide prod{};
  for (int i = 0; i < kDegree; ++i) {
    if (!Bit(a.poly, i)) continue;
    const int word = i >> 6, bits = i & 63;
    for (int j = 0; j < 4; ++j) {
      prod.w[j + word] ^= b.poly[j] << bits;
      if (bits != 0) prod.w[j + word + 1] ^= b.poly[j] >> (64 - bits);
    }
  }
  // From the top down, x^k for k >= 256 is x^(k - 256) times the low part of c.
  const CharPoly& c = Characteristic();
  for (int k = 2 * kDegree - 1; k >= kDegree; --k) {
    if (!Bit(prod.w, k)) continue;
    prod.w[k >> 6] ^= uint64_t{1} << (k & 63);
    const int offset = k - kDegree, word = offset >> 6, bits = offset & 63;
    for (int j = 0; j < 4; ++j) {
      prod.w[j + word] ^= c.low[j] << bits;
      if (bits != 0 && j + word + 1 < 8) prod.w[j + word + 1] ^= c.low[j] >> (64 - bits);
    }
  }
  RandomJump r{};
  for (int j = 0; j < 4; ++j) r.poly[j] = prod.w[j];
  return r;
}

}  // namespace

namespace {

// x^(2^b) modulo the characteristic polynomial for b = 0 .. 63, made once: a jump by n is then
// the product of the powers of the bits of n.
struct PowerTable {
  RandomJump power[64];
};

PowerTable MakePowerTable() {
  PowerTable t{};
  t.power[0] = RandomJump{{2, 0, 0, 0}};
  for (int b = 1; b < 64; ++b) t.power[b] = MulMod(t.power[b - 1], t.power[b - 1]);
  return t;
}

}  // namespace

RandomJump MakeRandomJump(uint64_t n) {
  static const PowerTable table = MakePowerTable();
  RandomJump result{{1, 0, 0, 0}};
  for (int b = 0; n != 0; ++b, n >>= 1)
    if (n & 1) result = MulMod(result, table.power[b]);
  return result;
}

void ApplyRandomJump(RandomState& state, const RandomJump& jump) {
  RandomState sum{};
  RandomState power = state;  // T^i state
  for (int i = 0; i < kDegree; ++i) {
    if (Bit(jump.poly, i))
      for (int j = 0; j < 4; ++j) sum.s[j] ^= power.s[j];
    StepRandomState(power);
  }
  state = sum;
}

void JumpRandomState(RandomState& state, uint64_t n) {
  ApplyRandomJump(state, MakeRandomJump(n));
}
