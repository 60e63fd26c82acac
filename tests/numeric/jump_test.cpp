// Jumps of the uniform source agree with stepping it draw by draw.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "numeric/jump.h"
#include "numeric/random.h"

namespace {

bool SameState(const RandomState& a, const RandomState& b) {
  return a.s[0] == b.s[0] && a.s[1] == b.s[1] && a.s[2] == b.s[2] && a.s[3] == b.s[3];
}

TEST(RandomJump, EqualsSteppingTheSource) {
  // Around the word and degree boundaries of the polynomials, and counts far beyond them.
  const uint64_t counts[] = {0, 1, 2, 3, 63, 64, 65, 255, 256, 257, 511, 512, 1000, 65537, 300001};
  for (uint64_t n : counts) {
    SeedRandom(4242);
    RandomState jumped = CurrentRandomState();
    JumpRandomState(jumped, n);
    RandomState stepped = CurrentRandomState();
    for (uint64_t m = 0; m < n; ++m) StepRandomState(stepped);
    EXPECT_TRUE(SameState(jumped, stepped)) << n;
  }
}

TEST(RandomJump, ContinuesTheStreamOfTheSource) {
  // The draws after a jump by n are draws n, n + 1, ... of the process-wide source, and a
  // stream of its own leaves its state where the source stands after as many draws.
  const int64_t n = 12345, k = 100;
  SeedRandom(77);
  ForceRandomValues(nullptr, 0);
  RandomState start = CurrentRandomState();
  std::vector<double> whole(n + k);
  UniformBlock(whole.data(), n + k);
  const RandomState end = CurrentRandomState();

  RandomState part = start;
  ApplyRandomJump(part, MakeRandomJump(n));
  std::vector<double> tail(k);
  UniformBlockFrom(part, tail.data(), k);
  for (int64_t c = 0; c < k; ++c) EXPECT_EQ(tail[c], whole[n + c]) << c;
  EXPECT_TRUE(SameState(part, end));
}

TEST(RandomJump, JumpsAddUp) {
  // Counts too large to step: a jump by a + b is a jump by a then by b, in either order.
  struct Case {
    uint64_t a, b;
  };
  const Case cases[] = {{1ULL << 40, 7}, {3000000000ULL, 123456789ULL}, {(1ULL << 63) - 1, 1},
                        {0xdeadbeefcafeULL, 0x1234567ULL}};
  for (const Case& c : cases) {
    SeedRandom(9);
    const RandomState start = CurrentRandomState();
    RandomState ab = start, ba = start, sum = start;
    ApplyRandomJump(ab, MakeRandomJump(c.a));
    ApplyRandomJump(ab, MakeRandomJump(c.b));
    ApplyRandomJump(ba, MakeRandomJump(c.b));
    ApplyRandomJump(ba, MakeRandomJump(c.a));
    ApplyRandomJump(sum, MakeRandomJump(c.a + c.b));
    EXPECT_TRUE(SameState(ab, sum)) << c.a << " + " << c.b;
    EXPECT_TRUE(SameState(ba, sum)) << c.a << " + " << c.b;
    EXPECT_FALSE(SameState(sum, start));
  }
}

TEST(RandomJump, SetStateResumesTheSource) {
  SeedRandom(31);
  RandomState later = CurrentRandomState();
  JumpRandomState(later, 10);
  for (int m = 0; m < 10; ++m) NextRandom();
  const int32_t expected = NextRandom();
  SeedRandom(31);
  SetRandomState(later);
  EXPECT_EQ(NextRandom(), expected);
}

}  // namespace
