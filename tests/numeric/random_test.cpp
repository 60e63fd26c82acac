// The uniform source and the random variates: exact behaviour on forced uniforms worked out by
// hand, and the distributions checked statistically at fixed seeds.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "numeric/random.h"
#include "distributions.h"

namespace {

using testdist::kChi2_19;
using testdist::kChi2_39;
using testdist::kChi2_6;
using testdist::kChi2_63;

constexpr int32_t kMaxRaw = 2147483647;
constexpr int32_t kHalfRaw = 1 << 30;  // maps to exactly 0.5

void Force(std::initializer_list<int32_t> values) {
  std::vector<int32_t> v(values);
  ForceRandomValues(v.data(), static_cast<int>(v.size()));
}

class RandomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ForceRandomValues(nullptr, 0);
    SeedRandom(987654321);
  }
  void TearDown() override { ForceRandomValues(nullptr, 0); }
};

// Sample mean and variance.
void Moments(const std::vector<double>& x, double& mean, double& var) {
  double s = 0.0;
  for (double v : x) s += v;
  mean = s / x.size();
  double ss = 0.0;
  for (double v : x) ss += (v - mean) * (v - mean);
  var = ss / (x.size() - 1);
}

// The inverse of the upper normal tail by bisection, for the table checks.
double UpperTailInverse(double q) {
  double lo = -40.0, hi = 40.0;
  for (int n = 0; n < 200; ++n) {
    const double mid = 0.5 * (lo + hi);
    if (testdist::NormalUpper(mid) > q)
      lo = mid;
    else
      hi = mid;
  }
  return 0.5 * (lo + hi);
}

}  // namespace

// A process that never seeds the source starts from the default seed, and the stream is the
// one of the published generator (values from an independent implementation of
// xoshiro256** seeded by splitmix64), so every platform gives the same runs.
TEST(RandomSourceDeathTest, NeverSeededSourceGivesTheDefaultStream) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto child = [] {
    const int32_t expected[5] = {1747942057, 387424529, 235472798, 990187671, 765063469};
    bool same = LastRandomSeed() == 20240101;
    for (int32_t e : expected) same = same && NextRandom() == e;
    SeedRandom(20240101);
    for (int32_t e : expected) same = same && NextRandom() == e;
    std::exit(same ? 0 : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST_F(RandomTest, SeededStreamFollowsThePublishedGenerator) {
  SeedRandom(12345);
  EXPECT_EQ(LastRandomSeed(), 12345u);
  const int32_t expected[5] = {1597315867, 279270659, 2068745071, 103809606, 1192246103};
  for (int32_t e : expected) EXPECT_EQ(NextRandom(), e);
}

TEST_F(RandomTest, RandomizeCallsInQuickSuccessionGiveDifferentRepeatableStreams) {
  Randomize();
  const uint64_t first_seed = LastRandomSeed();
  std::vector<int32_t> first(8);
  for (int32_t& v : first) v = NextRandom();
  Randomize();
  const uint64_t second_seed = LastRandomSeed();
  std::vector<int32_t> second(8);
  for (int32_t& v : second) v = NextRandom();
  EXPECT_NE(first_seed, second_seed);
  EXPECT_NE(first, second);
  // The seed fits a non-negative int, so that it can be given back as a user seed.
  EXPECT_LE(first_seed, 2147483647u);
  EXPECT_LE(second_seed, 2147483647u);
  SeedRandom(first_seed);
  for (int32_t v : first) EXPECT_EQ(NextRandom(), v);
}

TEST_F(RandomTest, SourceIsUniformInItsHighAndLowBitsAndInPairs) {
  const int n = 640000;
  std::vector<double> high(64, 0.0), low(64, 0.0), pairs(64, 0.0);
  const std::vector<double> prob(64, 1.0 / 64);
  int32_t previous = NextRandom();
  for (int m = 0; m < n; ++m) {
    const int32_t v = NextRandom();
    ASSERT_GE(v, 0);
    high[v >> 25] += 1;
    low[v & 63] += 1;
    pairs[(previous >> 28) * 8 + (v >> 28)] += 1;
    previous = v;
  }
  EXPECT_LT(testdist::ChiSquare(high, prob), kChi2_63);
  EXPECT_LT(testdist::ChiSquare(low, prob), kChi2_63);
  EXPECT_LT(testdist::ChiSquare(pairs, prob), kChi2_63);
}

TEST_F(RandomTest, ForcedValuesComeFirstThenTheStreamResumes) {
  SeedRandom(5);
  const int32_t a = NextRandom(), b = NextRandom();
  SeedRandom(5);
  Force({7, 9});
  EXPECT_EQ(NextRandom(), 7);
  EXPECT_EQ(NextRandom(), 9);
  EXPECT_EQ(NextRandom(), a);
  EXPECT_EQ(NextRandom(), b);
}

TEST_F(RandomTest, RndDrawsAgainOnZero) {
  Force({0, 0, kHalfRaw, 77});
  EXPECT_EQ(rnd(), 0.5);
  EXPECT_EQ(NextRandom(), 77);  // exactly three values were used
  Force({kMaxRaw});
  const double top = rnd();
  EXPECT_LT(top, 1.0);
  EXPECT_GT(top, 0.999999999);
}

TEST_F(RandomTest, RandomRealMapsTheRawValueOntoTheInterval) {
  struct Case {
    double lo, hi;
    int32_t raw;
    double expected;
  };
  const Case cases[] = {
      {2.0, 5.0, 0, 2.0},
      {2.0, 5.0, kHalfRaw, 3.5},
      {-1.0, 1.0, kHalfRaw / 2, -0.5},
      {4.0, 4.0, kMaxRaw, 4.0},
      {0.0, 8.0, 3 << 28, 3.0},
  };
  for (const Case& c : cases) {
    Force({c.raw});
    EXPECT_EQ(RandomReal(c.lo, c.hi), c.expected) << c.lo << " " << c.hi << " " << c.raw;
  }
  Force({kMaxRaw});
  EXPECT_LT(RandomReal(2.0, 5.0), 5.0);
  Force({kMaxRaw});
  EXPECT_LT(RandomReal(0.0, 1.0), 1.0);
}

TEST_F(RandomTest, RandomIntegerIncludesBothEnds) {
  struct Case {
    int lo, hi;
    int32_t raw;
    int expected;
  };
  const Case cases[] = {
      {3, 3, 0, 3},
      {3, 3, kMaxRaw, 3},
      {0, 6, 0, 0},
      {0, 6, kHalfRaw, 3},  // 0.5 * 7 = 3.5, cut to 3
      {0, 6, kMaxRaw, 6},
      {-5, 5, 0, -5},
      {-5, 5, kMaxRaw, 5},
      // The width 2^32 does not fit an int; computed in doubles it gives lo + 2 * raw.
      {INT_MIN, INT_MAX, kMaxRaw, INT_MAX - 1},
      {INT_MIN, INT_MAX, 0, INT_MIN},
  };
  for (const Case& c : cases) {
    Force({c.raw});
    EXPECT_EQ(RandomInteger(c.lo, c.hi), c.expected) << c.lo << " " << c.hi << " " << c.raw;
  }
}

TEST_F(RandomTest, RandomIntegerIsUniformOverItsRange) {
  std::vector<double> count(7, 0.0);
  for (int m = 0; m < 70000; ++m) {
    const int v = RandomInteger(0, 6);
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 6);
    count[v] += 1;
  }
  EXPECT_LT(testdist::ChiSquare(count, std::vector<double>(7, 1.0 / 7)), kChi2_6);
}

// Every branch: mean and variance within a few standard errors, and the probability integral
// transform through the gamma distribution function uniform over 20 bins.
TEST_F(RandomTest, GammaDrawsFollowTheGammaDistributionInEveryBranch) {
  const double shapes[] = {0.3, 0.999, 1.0, 1.001, 1.5, 2.6, 50.0};
  const int n = 100000;
  for (double shape : shapes) {
    SCOPED_TRACE(shape);
    std::vector<double> x(n), u(n);
    for (int m = 0; m < n; ++m) {
      x[m] = RGamma(shape, 1.0);
      ASSERT_GT(x[m], 0.0);
      u[m] = testdist::GammaP(shape, x[m]);
    }
    double mean, var;
    Moments(x, mean, var);
    EXPECT_NEAR(mean, shape, 4.5 * std::sqrt(shape / n));
    EXPECT_NEAR(var, shape, 4.5 * std::sqrt((2 * shape * shape + 6 * shape) / n));
    EXPECT_LT(testdist::UniformChiSquare(u, 20), kChi2_19);
  }
}

TEST_F(RandomTest, GammaRateDividesTheDraw) {
  const int n = 100000;
  const double shape = 2.6, rate = 4.0;
  std::vector<double> u(n);
  for (int m = 0; m < n; ++m) u[m] = testdist::GammaP(shape, rate * RGamma(shape, rate));
  EXPECT_LT(testdist::UniformChiSquare(u, 20), kChi2_19);
}

TEST_F(RandomTest, GammaOfShapeZeroIsZero) {
  for (double rate : {1.0, 2.5}) {
    for (int m = 0; m < 1000; ++m) ASSERT_EQ(RGamma(0.0, rate), 0.0) << rate;
  }
}

// The steps of each branch on forced uniforms, worked out by hand.
TEST_F(RandomTest, GammaBranchesFollowTheirSteps) {
  // Comparison method: u0 = 0.5 and g = 0.75 > v = 0.5 give 0.5 at once.
  Force({kHalfRaw, 3 << 29});
  EXPECT_EQ(RGamma(1.0, 1.0), 0.5);
  // u0 = 0.5, g = 0.25 (v = 0.5 not below), v = 0.75 (not below g): k = 1; then
  // u0 = 0.25, g = 0.5: (1 + 0.25) / rate.
  Force({kHalfRaw, 1 << 29, 3 << 29, 1 << 29, kHalfRaw});
  EXPECT_EQ(RGamma(1.0, 2.0), 0.625);

  const double b = (0.5 + 2.71828182) / 2.71828182;
  // Shape 0.5, p = b / 2 <= 1: x = p^2, accepted against -ln(0.5).
  Force({kHalfRaw, kHalfRaw});
  EXPECT_NEAR(RGamma(0.5, 1.0), (b / 2) * (b / 2), 1e-14);
  // Shape 0.5, p = 0.875 b > 1: x = -ln((b - p) / 0.5) = ln(4 / b), accepted since
  // -0.5 ln(x) >= ln(0.5).
  Force({7 << 28, kHalfRaw});
  EXPECT_NEAR(RGamma(0.5, 1.0), std::log(4.0 / b), 1e-14);

  // Shape 2: c1 = 1, c2 = 23/12, c3 = 2, c4 = 4; u1 = 0.5, u2 = 0.25 give w = 23/24 and
  // 2 * 0.5 + w + 1/w < 4.
  Force({kHalfRaw, 1 << 29});
  EXPECT_NEAR(RGamma(2.0, 1.0), 23.0 / 24.0, 1e-14);
  // Shape 3 transforms u1; a first pair with u1 = u2 + c5 (1 - 1.86 u1) >= 1 is drawn again.
  Force({1, kMaxRaw, kHalfRaw, kHalfRaw});
  const double u1 = 0.5 + (1.0 / std::sqrt(3.0)) * (1.0 - 0.93);
  const double w = (53.0 / 36.0) * 0.5 / u1;
  EXPECT_NEAR(RGamma(3.0, 1.0), 2.0 * w, 1e-13);
}

TEST_F(RandomTest, GammaConstantsAreComputedOnlyWhenTheShapeChanges) {
  RGamma(1.5, 1.0);
  int64_t before = GammaConstantsComputed();
  RGamma(3.0, 1.0);
  RGamma(1.5, 1.0);
  RGamma(3.0, 1.0);
  EXPECT_EQ(GammaConstantsComputed(), before + 3);
  before = GammaConstantsComputed();
  RGamma(3.0, 1.0);
  RGamma(3.0, 1.0);
  EXPECT_EQ(GammaConstantsComputed(), before);
  // The other branches leave the kept shape alone.
  RGamma(0.5, 1.0);
  RGamma(1.0, 1.0);
  RGamma(3.0, 1.0);
  EXPECT_EQ(GammaConstantsComputed(), before);
}

// Shapes far above those of a sound run, such as a Dirichlet parameter grown without bound,
// must still end in a draw: (x - shape) / sqrt(shape) has mean 0 and variance 1 within a few
// standard errors. Up to 1e15 the ratio method serves them (its constants are computed for
// each new shape); above it the normal form does, without touching those constants.
TEST_F(RandomTest, GammaOfHugeShapesEndsWithTheRightMoments) {
  const double shapes[] = {1e15, 1e16, 1e18, 1e20, 1e24};
  const int n = 20000;
  for (double shape : shapes) {
    SCOPED_TRACE(shape);
    const int64_t before = GammaConstantsComputed();
    std::vector<double> z(n);
    for (int m = 0; m < n; ++m) z[m] = (RGamma(shape, 1.0) - shape) / std::sqrt(shape);
    EXPECT_EQ(GammaConstantsComputed() - before, shape <= 1e15 ? 1 : 0);
    double mean, var;
    Moments(z, mean, var);
    EXPECT_NEAR(mean, 0.0, 4.5 / std::sqrt(n));
    EXPECT_NEAR(var, 1.0, 4.5 * std::sqrt(2.0 / n));
  }
  // Near the largest double the draw keeps its mean to far better than its spread.
  for (int m = 0; m < 1000; ++m) {
    const double x = RGamma(1e300, 1.0);
    ASSERT_TRUE(std::isfinite(x));
    ASSERT_NEAR(x / 1e300, 1.0, 1e-140);
  }
  EXPECT_NEAR(RGamma(1e20, 4.0) / 2.5e19, 1.0, 1e-8);
}

// Shapes with no gamma distribution end too: infinity gives infinity, a value that is not a
// number gives that back, and a negative shape is read as 0.
TEST_F(RandomTest, GammaOfShapesOutsideTheDistributionEnds) {
  EXPECT_EQ(RGamma(HUGE_VAL, 1.0), HUGE_VAL);
  EXPECT_TRUE(std::isnan(RGamma(std::nan(""), 1.0)));
  for (double shape : {-1e-300, -0.5, -2.71828182, -3.0, -HUGE_VAL})
    EXPECT_EQ(RGamma(shape, 1.0), 0.0) << shape;
}

// Draws whose sum lies beyond the largest double still give a probability vector.
TEST_F(RandomTest, DirichletOfEnormousParametersStaysAProbabilityVector) {
  const double big[3] = {1e308, 1e308, 1e308};
  double out[3];
  for (int m = 0; m < 100; ++m) {
    RDirichlet(big, 3, out);
    for (double v : out) ASSERT_NEAR(v, 1.0 / 3.0, 1e-6);
    ASSERT_NEAR(out[0] + out[1] + out[2], 1.0, 1e-12);
  }
  const double infinite[3] = {HUGE_VAL, 1.0, HUGE_VAL};
  RDirichlet(infinite, 3, out);
  EXPECT_EQ(out[0], 0.5);
  EXPECT_EQ(out[1], 0.0);
  EXPECT_EQ(out[2], 0.5);
}

// Interleaved shapes on both sides of 2.5 must each get their own constants.
TEST_F(RandomTest, InterleavedGammaShapesKeepTheirDistributions) {
  const double shapes[3] = {1.001, 50.0, 2.6};
  const int n = 60000;
  std::vector<std::vector<double>> u(3, std::vector<double>(n));
  for (int m = 0; m < n; ++m)
    for (int s = 0; s < 3; ++s) u[s][m] = testdist::GammaP(shapes[s], RGamma(shapes[s], 1.0));
  for (int s = 0; s < 3; ++s) EXPECT_LT(testdist::UniformChiSquare(u[s], 20), kChi2_19) << s;
}

// Each component of a Dirichlet vector is Beta(a_i, A - a_i); the order of the parameters is
// kept, a zero parameter gives exactly 0 and the vector sums to 1.
TEST_F(RandomTest, DirichletMarginalsFollowTheirBetaDistributions) {
  const double params[5] = {0.3, 1.0, 2.5, 0.0, 4.0};
  const double total = 7.8;
  const int n = 40000;
  std::vector<std::vector<double>> u(5, std::vector<double>(n));
  double out[5];
  for (int m = 0; m < n; ++m) {
    RDirichlet(params, 5, out);
    double sum = 0.0;
    for (int i = 0; i < 5; ++i) sum += out[i];
    ASSERT_NEAR(sum, 1.0, 1e-12);
    ASSERT_EQ(out[3], 0.0);
    for (int i = 0; i < 5; ++i)
      if (params[i] > 0) u[i][m] = testdist::BetaCdf(params[i], total - params[i], out[i]);
  }
  for (int i : {0, 1, 2, 4}) EXPECT_LT(testdist::UniformChiSquare(u[i], 20), kChi2_19) << i;
}

TEST_F(RandomTest, DirichletWithEveryParameterZeroGivesZeros) {
  const double params[3] = {0.0, 0.0, 0.0};
  double out[3] = {0.7, 0.7, 0.7};
  RDirichlet(params, 3, out);
  for (double v : out) EXPECT_EQ(v, 0.0);
}

// Parameters so small that every gamma draw can underflow to 0 must still give a probability
// vector, distributed as the Dirichlet: here the share of draws whose first component exceeds
// one half against the Beta distribution function.
TEST_F(RandomTest, DirichletWithTinyParametersStaysAProbabilityVector) {
  const double params[2] = {1e-3, 3e-3};
  const int n = 20000;
  int first_large = 0;
  double out[2];
  for (int m = 0; m < n; ++m) {
    RDirichlet(params, 2, out);
    ASSERT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1]));
    ASSERT_NEAR(out[0] + out[1], 1.0, 1e-12);
    if (out[0] > 0.5) ++first_large;
  }
  const double expected = 1.0 - testdist::BetaCdf(1e-3, 3e-3, 0.5);
  EXPECT_NEAR(static_cast<double>(first_large) / n, expected,
              5.0 * std::sqrt(expected * (1 - expected) / n));

  // Far below the smallest double every draw underflows; the corners come up in proportion
  // to the parameters.
  const double tiny[3] = {1e-300, 1e-300, 2e-300};
  std::vector<double> corner(3, 0.0);
  double v[3];
  for (int m = 0; m < n; ++m) {
    RDirichlet(tiny, 3, v);
    ASSERT_EQ(v[0] + v[1] + v[2], 1.0);
    for (int i = 0; i < 3; ++i)
      if (v[i] == 1.0) corner[i] += 1;
  }
  EXPECT_LT(testdist::ChiSquare(corner, {0.25, 0.25, 0.5}), 27.63);  // 2 df, 1e-6
}

TEST_F(RandomTest, NormalTablesHoldTheirDefinitionsToSevenDigits) {
  EXPECT_EQ(SnormA[0], 0.0);
  EXPECT_EQ(SnormA[1], 0.03917609);
  EXPECT_EQ(SnormA[16], 0.6744898);
  EXPECT_EQ(SnormA[31], 2.153875);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(SnormD[i], 0.0) << i;
  EXPECT_EQ(SnormD[5], 0.2636843);
  EXPECT_EQ(SnormD[30], 0.1095039);
  EXPECT_EQ(SnormT[0], 0.0007673828);
  EXPECT_EQ(SnormT[30], 0.5847031);
  EXPECT_EQ(SnormH[0], 0.03920617);
  EXPECT_EQ(SnormH[30], 0.7010474);

  auto near7 = [](double table, double exact) {
    return std::fabs(table - exact) <= 6e-7 * std::fabs(exact);
  };
  double a[32];
  a[0] = 0.0;
  for (int i = 1; i < 32; ++i) {
    a[i] = UpperTailInverse(0.5 - i / 64.0);
    EXPECT_TRUE(near7(SnormA[i], a[i])) << "a " << i;
  }
  for (int i = 0; i < 31; ++i) {
    const double t = (a[i + 1] * a[i + 1] - a[i] * a[i]) / 2;
    EXPECT_TRUE(near7(SnormT[i], t)) << "t " << i;
    EXPECT_TRUE(near7(SnormH[i], (a[i + 1] - a[i]) / (1 - t))) << "h " << i;
  }
  for (int i = 5; i < 31; ++i) {
    const double d = UpperTailInverse(std::ldexp(1.0, -(i + 2))) -
                     UpperTailInverse(std::ldexp(1.0, -(i + 1)));
    EXPECT_TRUE(near7(SnormD[i], d)) << "d " << i;
  }
}

TEST_F(RandomTest, NormalDrawsFollowTheNormalDistribution) {
  const int n = 400000;
  const double a31 = 2.153875;
  std::vector<double> u(n), tail;
  int negative = 0;
  double sum = 0.0, sumsq = 0.0;
  for (int m = 0; m < n; ++m) {
    const double x = snorm();
    ASSERT_TRUE(std::isfinite(x));
    sum += x;
    sumsq += x * x;
    if (x < 0) ++negative;
    u[m] = 1.0 - testdist::NormalUpper(x);
    if (std::fabs(x) > a31) tail.push_back(testdist::NormalUpper(std::fabs(x)) /
                                           testdist::NormalUpper(a31));
  }
  EXPECT_NEAR(sum / n, 0.0, 4.5 / std::sqrt(n));
  EXPECT_NEAR(sumsq / n, 1.0, 4.5 * std::sqrt(2.0 / n));
  EXPECT_NEAR(static_cast<double>(negative) / n, 0.5, 4.5 * 0.5 / std::sqrt(n));
  EXPECT_LT(testdist::UniformChiSquare(u, 40), kChi2_39);
  // The tail branch: its share (1/32) and its shape beyond a[31].
  const double share = 1.0 / 32;
  EXPECT_NEAR(static_cast<double>(tail.size()) / n, share,
              4.5 * std::sqrt(share * (1 - share) / n));
  EXPECT_LT(testdist::UniformChiSquare(tail, 20), kChi2_19);
}

TEST_F(RandomTest, NormalStepsOnForcedUniforms) {
  // A first uniform of exactly 0.5 maps to 32 and is clamped to the last centre interval; its
  // ustar = 1 is above t[30], so w = (1 - t[30]) h[30] and the value is a[30] + w = a[31].
  Force({kHalfRaw});
  EXPECT_NEAR(snorm(), 2.153875, 2e-6);
  // 16.5 / 64: interval 16 with ustar = 0.5 > t[15], accepted at once:
  // a[15] + (0.5 - 0.03146822) * 0.04996298.
  Force({553648128});
  EXPECT_NEAR(snorm(), 0.6495082, 1e-6);
  // The smallest uniform, 2^-31, goes 24 intervals out along the tail and stops at its start
  // (w = 0): a[31] plus the widths d[5] .. d[28], the normal quantile of 1 - 2^-30.
  Force({1, 5});
  EXPECT_NEAR(snorm(), 6.009354, 1e-5);
  // Just above one half: the same on the negative side.
  Force({kHalfRaw + 1, 5});
  EXPECT_NEAR(snorm(), -6.009354, 1e-5);
  // RNormal scales and shifts.
  Force({kHalfRaw});
  EXPECT_NEAR(RNormal(1.0, 2.0), 1.0 + 2.0 * 2.153875, 4e-6);
}

TEST_F(RandomTest, RNormalHasItsMeanAndSd) {
  const int n = 100000;
  std::vector<double> x(n);
  for (double& v : x) v = RNormal(3.0, 0.5);
  double mean, var;
  Moments(x, mean, var);
  EXPECT_NEAR(mean, 3.0, 4.5 * 0.5 / std::sqrt(n));
  EXPECT_NEAR(var, 0.25, 4.5 * 0.25 * std::sqrt(2.0 / n));
}
