// Keyed streams: repeatable per key, unrelated across keys, and gamma variates drawn in log
// space with the right distribution down to shapes whose variates underflow a double.
#include "numeric/keyed_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

TEST(KeyedStream, SameKeySameNumbersOtherKeysOthers) {
  KeyedStream a = StartKeyedStream(7, 3, 11);
  KeyedStream b = StartKeyedStream(7, 3, 11);
  for (int n = 0; n < 100; ++n) ASSERT_EQ(KeyedNext(a), KeyedNext(b));
  // A change in any part of the key gives another first number.
  std::set<uint64_t> firsts;
  const uint64_t keys[][3] = {{7, 3, 11}, {8, 3, 11}, {7, 4, 11}, {7, 3, 12}, {7, 11, 3},
                              {0, 0, 0},  {0, 0, 1},  {0, 1, 0},  {1, 0, 0}};
  for (const auto& k : keys) {
    KeyedStream s = StartKeyedStream(k[0], k[1], k[2]);
    firsts.insert(KeyedNext(s));
  }
  EXPECT_EQ(firsts.size(), sizeof(keys) / sizeof(keys[0]));
}

TEST(KeyedStream, UniformsLieInsideTheOpenIntervalWithMeanOneHalf) {
  KeyedStream s = StartKeyedStream(1, 2, 3);
  const int n = 200000;
  double sum = 0.0, lo = 1.0, hi = 0.0;
  for (int t = 0; t < n; ++t) {
    const double u = KeyedUniform(s);
    sum += u;
    lo = std::min(lo, u);
    hi = std::max(hi, u);
  }
  EXPECT_GT(lo, 0.0);
  EXPECT_LT(hi, 1.0);
  // sd of a uniform is 1/sqrt(12).
  EXPECT_NEAR(sum / n, 0.5, 4.0 * std::sqrt(1.0 / 12.0 / n));
}

TEST(KeyedStream, NormalsHaveMeanZeroAndVarianceOne) {
  KeyedStream s = StartKeyedStream(5, 0, 0);
  const int n = 200000;
  double sum = 0.0, sq = 0.0;
  for (int t = 0; t < n; ++t) {
    const double x = KeyedNormal(s);
    sum += x;
    sq += x * x;
  }
  EXPECT_NEAR(sum / n, 0.0, 4.0 / std::sqrt(n));
  // The variance of x^2 is 2.
  EXPECT_NEAR(sq / n, 1.0, 4.0 * std::sqrt(2.0 / n));
}

// A gamma(a) variate G has mean a and variance a, and E[ln G] = digamma(a), Var[ln G] =
// trigamma(a). The digamma values are worked out from the recurrence and the asymptotic
// series; for a = 0.001 the variates are about exp(-1000), far below the smallest double, so
// only a draw in log space gets their logs right.
TEST(KeyedStream, LogGammaVariatesHaveTheirDistribution) {
  struct Case {
    double shape, digamma, trigamma;
  };
  const Case cases[] = {
      {1e-3, -1000.5755719318191, 1000001.6425},
      {0.3, -3.502524222205054, 12.245},
      {1.0, -0.577215664910292, 1.6449},
      {2.5, 0.703156640641844, 0.4904},
      {40.0, 3.6763273740348428, 0.025315},
  };
  for (const Case& c : cases) {
    KeyedStream s = StartKeyedStream(99, static_cast<uint64_t>(c.shape * 1000), 1);
    const int n = 100000;
    double sum_log = 0.0, sum = 0.0;
    for (int t = 0; t < n; ++t) {
      const double lg = KeyedLogGamma(s, c.shape);
      ASSERT_TRUE(std::isfinite(lg)) << c.shape;
      sum_log += lg;
      sum += std::exp(lg);
    }
    EXPECT_NEAR(sum_log / n, c.digamma, 4.0 * std::sqrt(c.trigamma / n)) << c.shape;
    EXPECT_NEAR(sum / n, c.shape, 4.0 * std::sqrt(c.shape / n)) << c.shape;
  }
}

}  // namespace
