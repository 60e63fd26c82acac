// Log gamma, the weighted draw of a category and the sample variance.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "distributions.h"
#include "base/message.h"
#include "numeric/helpers.h"
#include "numeric/random.h"
#include "support/support.h"

namespace {

constexpr int32_t kMaxRaw = 2147483647;

void Force(std::initializer_list<int32_t> values) {
  std::vector<int32_t> v(values);
  ForceRandomValues(v.data(), static_cast<int>(v.size()));
}

class HelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ForceRandomValues(nullptr, 0);
    SeedRandom(424242);
  }
  void TearDown() override { ForceRandomValues(nullptr, 0); }
};

}  // namespace

TEST(LogGammaTest, KnownValues) {
  struct Case {
    double x, expected, tolerance;
  };
  const Case cases[] = {
      {1.0, 0.0, 5e-15},
      {2.0, 0.0, 5e-15},
      {0.5, 0.5 * std::log(M_PI), 5e-15},  // ln sqrt(pi)
      {3.0, std::log(2.0), 5e-15},
      {10.0, std::log(362880.0), 1e-13},
      {100.0, 359.13420536957539878, 1e-12},  // ln 99!
  };
  for (const Case& c : cases) EXPECT_NEAR(mylgamma(c.x), c.expected, c.tolerance) << c.x;
}

// Against the standard library's log gamma over a wide range of arguments.
TEST(LogGammaTest, AgreesWithAnIndependentLogGamma) {
  for (double x = 1e-4; x < 500.0; x *= 1.37) {
    const double reference = std::lgamma(x);
    EXPECT_NEAR(mylgamma(x), reference, 1e-12 * std::max(1.0, std::fabs(reference))) << x;
  }
}

// Down to the smallest double above 0, where the series alone would overflow to inf: a finite
// value, that of the standard library's log gamma, on both sides of the switch.
TEST(LogGammaTest, TinyArgumentsAgreeWithAnIndependentLogGamma) {
  for (double x : {1e-290, 1e-300, 1e-305, 4e-306, 3e-306, 1e-306, 1e-310, 1e-320, 4.9e-324}) {
    const double reference = std::lgamma(x);
    ASSERT_TRUE(std::isfinite(mylgamma(x))) << x;
    EXPECT_NEAR(mylgamma(x), reference, 1e-12 * std::fabs(reference)) << x;
  }
}

TEST(LogGammaTest, NotANumberPassesThrough) { EXPECT_TRUE(std::isnan(mylgamma(NAN))); }

// The message on the standard error stream, then a fatal error whose status, -1, the program
// ends with (exit status 255).
TEST(LogGammaTest, ArgumentNotAboveZeroStopsTheRunWithStatusMinusOne) {
  const struct {
    double x;
    const char* message;
  } cases[] = {
      {0.0, "lgamma function failed with wrong input (0.000000)\n"},
      {-1.0, "lgamma function failed with wrong input (-1.000000)\n"},
  };
  for (const auto& c : cases) {
    int status = 0;
    ::testing::internal::CaptureStderr();
    try {
      mylgamma(c.x);
    } catch (const FatalRunError& error) {
      status = error.status;
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(status, -1) << c.x;
  }
}

// Draws on the grid x = total * raw / 2^31; with total 8, raw = m * 2^28 gives x = m exactly.
TEST_F(HelpersTest, PickAnOptionTakesTheFirstPartialSumReachingTheDraw) {
  struct Case {
    std::vector<double> weights;
    double total;
    int32_t raw;
    int expected;
  };
  const Case cases[] = {
      {{1, 2, 5}, 8, 0, 0},
      {{1, 2, 5}, 8, 1 << 28, 0},            // x = 1: up to the first sum
      {{1, 2, 5}, 8, (1 << 28) + 1, 1},      // just above 1
      {{1, 2, 5}, 8, 3 << 28, 1},            // x = 3
      {{1, 2, 5}, 8, (3 << 28) + 1, 2},
      {{1, 2, 5}, 8, kMaxRaw, 2},
      {{1, 2, 3}, 6, 300000000, 0},          // x = 0.84
      {{1, 2, 3}, 6, 700000000, 1},          // x = 1.96
      {{1, 2, 3}, 6, 1100000000, 2},         // x = 3.07
      // Zero weights are never chosen, but the first place takes a draw of exactly 0.
      {{0, 3, 0, 5}, 8, 0, 0},
      {{0, 3, 0, 5}, 8, 1, 1},
      {{0, 3, 0, 5}, 8, 3 << 28, 1},
      {{0, 3, 0, 5}, 8, (3 << 28) + 1, 3},
      // Weights falling short of total: the last index with a positive weight.
      {{1, 2, 0}, 8, kMaxRaw, 1},
  };
  for (const Case& c : cases) {
    Force({c.raw});
    EXPECT_EQ(PickAnOption(static_cast<int>(c.weights.size()), c.total, c.weights.data()),
              c.expected)
        << "raw " << c.raw << " total " << c.total;
  }
}

TEST_F(HelpersTest, PickAnOptionWithNoOptionsGivesZeroAndUsesOneDraw) {
  Force({123, 456});
  const double weights[1] = {1.0};
  EXPECT_EQ(PickAnOption(0, 1.0, weights), 0);
  EXPECT_EQ(NextRandom(), 456);
}

// Weights that are not numbers reach no partial sum; the result is still a valid index.
TEST_F(HelpersTest, PickAnOptionStaysInRangeOnBrokenWeights) {
  const double weights[3] = {NAN, NAN, NAN};
  for (int m = 0; m < 10; ++m) {
    const int k = PickAnOption(3, NAN, weights);
    EXPECT_GE(k, 0);
    EXPECT_LT(k, 3);
  }
}

TEST_F(HelpersTest, PickAnOptionFrequenciesFollowTheWeights) {
  const std::vector<double> weights = {0.5, 1.5, 3.0, 0.0, 5.0};
  double total = 0.0;
  for (double w : weights) total += w;
  std::vector<double> count(5, 0.0), prob(5);
  for (int i = 0; i < 5; ++i) prob[i] = weights[i] / total;
  for (int m = 0; m < 100000; ++m) count[PickAnOption(5, total, weights.data())] += 1;
  EXPECT_EQ(count[3], 0.0);
  EXPECT_LT(testdist::ChiSquare(count, prob), testdist::kChi2_3);
}

TEST(SampleVarTest, VarianceFromSums) {
  struct Case {
    double sumsq, sum;
    int n;
    double expected;
  };
  const Case cases[] = {
      {14, 6, 3, 1.0},             // 1, 2, 3
      {232, 40, 8, 32.0 / 7.0},    // 2, 4, 4, 4, 5, 5, 7, 9
      {50, 10, 2, 0.0},            // 5, 5
      {49, 7, 1, 0.0},             // one value has no spread
  };
  for (const Case& c : cases) {
    std::string text;
    double v = 0.0;
    text = CaptureMessages([&] { v = SampleVar(c.sumsq, c.sum, c.n); });
    EXPECT_DOUBLE_EQ(v, c.expected) << c.n;
    EXPECT_EQ(text, "") << c.n;
  }
}

TEST(SampleVarTest, NoValuesReportsTheDivisionAndGivesZero) {
  double v = 1.0;
  const std::string text = CaptureMessages([&] { v = SampleVar(3.0, 1.0, 0); });
  EXPECT_EQ(text, "Division by zero in variance calculation.\n");
  EXPECT_EQ(v, 0.0);
}
