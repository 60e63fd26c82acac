// The trend check of the second half of the burn-in: series with a known drift are reported,
// stationary ones (even strongly autocorrelated ones) and drifts small beside the spread are
// not.
#include "report/trend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/params.h"
#include "support/support.h"

namespace {

// n values of an AR(1) series with autocorrelation rho and stationary sd 1, plus a linear
// drift of `drift` over the whole series.
std::vector<double> Series(int n, double rho, double drift, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::normal_distribution<double> normal(0.0, std::sqrt(1.0 - rho * rho));
  std::vector<double> x(n);
  double v = normal(gen) / std::sqrt(1.0 - rho * rho);
  for (int t = 0; t < n; ++t) {
    v = rho * v + normal(gen);
    x[t] = 10.0 + v + drift * t / n;
  }
  return x;
}

TEST(Trend, DriftsAreFoundAndStationarySeriesPass) {
  struct Case {
    const char* what;
    int n;
    double rho, drift;
    bool trends;
  };
  const Case cases[] = {
      {"independent, no drift", 400, 0.0, 0.0, false},
      {"autocorrelated, no drift", 2000, 0.95, 0.0, false},
      {"autocorrelated, short, no drift", 200, 0.9, 0.0, false},
      // A drift of 3 sd over the half: the quarters' means differ by 1.5 sd.
      {"independent, drift of 3 sd", 400, 0.0, 3.0, true},
      {"autocorrelated, drift of 6 sd", 4000, 0.9, 6.0, true},
      {"falling", 1000, 0.5, -4.0, true},
      // Clearly significant with many values, but a fifth of the spread: not worth a warning.
      {"independent, tiny drift", 40000, 0.0, 0.4, false},
  };
  for (const Case& c : cases) {
    int reported = 0;
    for (unsigned seed = 1; seed <= 20; ++seed) {
      const std::vector<double> x = Series(c.n, c.rho, c.drift, seed);
      reported += TestTrend(x.data(), c.n).trends;
    }
    // Of 20 series at most one false alarm, at most one missed drift.
    if (c.trends)
      EXPECT_GE(reported, 19) << c.what;
    else
      EXPECT_LE(reported, 1) << c.what;
  }
}

TEST(Trend, QuarterMeansAreThoseOfTheTwoHalves) {
  std::vector<double> x(100);
  for (int t = 0; t < 100; ++t) x[t] = t < 50 ? 1.0 + (t % 5) : 3.0 + (t % 5);
  const TrendTest t = TestTrend(x.data(), 100);
  EXPECT_DOUBLE_EQ(t.early, 3.0);
  EXPECT_DOUBLE_EQ(t.late, 5.0);
  EXPECT_TRUE(t.trends);
}

TEST(Trend, ConstantOrShortSeriesAreNotReported) {
  std::vector<double> constant(400, 2.5);
  EXPECT_FALSE(TestTrend(constant.data(), 400).trends);
  std::vector<double> two_levels(10);
  for (int t = 0; t < 10; ++t) two_levels[t] = t < 5 ? 0.0 : 100.0 + t;
  EXPECT_FALSE(TestTrend(two_levels.data(), 10).trends);
}

TEST(Trend, WarningsNameTheQuantityAndTheQuarterMeans) {
  std::vector<double> like(200), alpha(200), flat(200);
  for (int t = 0; t < 200; ++t) {
    like[t] = t < 100 ? -1000.0 - (t % 4) : -990.0 - (t % 4);  // quarter means -1001.5, -991.5
    alpha[t] = t < 100 ? 2.0 + 0.01 * (t % 2) : 1.0 + 0.01 * (t % 2);  // 2.005, 1.005
    flat[t] = (t % 3);
  }
  const std::string both = CaptureStream(
      [&](FILE* f) { ReportTrends(f, like.data(), alpha.data(), 200); });
  EXPECT_EQ(both,
            "Warning: the ln likelihood still trends over the second half of the burn-in (mean "
            "-1001.50 in the third quarter of the burn-in, -991.50 in the fourth); a longer "
            "BURNIN is advised\n"
            "Warning: alpha still trends over the second half of the burn-in (mean 2.0050 in "
            "the third quarter of the burn-in, 1.0050 in the fourth); a longer BURNIN is "
            "advised\n");
  const std::string none = CaptureStream(
      [&](FILE* f) { ReportTrends(f, flat.data(), nullptr, 200); });
  EXPECT_EQ(none, "");
}

TEST(Trend, TheSecondHalfOfTheBurnInIsChecked) {
  PresetValues();
  BURNIN = 1001;
  EXPECT_EQ(TrendStart(), 500);
  EXPECT_EQ(TrendLength(), 501);
  EXPECT_TRUE(TrendChecked());
  BURNIN = 198;  // a second half of 99 iterations
  EXPECT_FALSE(TrendChecked());
  BURNIN = 199;
  EXPECT_TRUE(TrendChecked());
}

}  // namespace
