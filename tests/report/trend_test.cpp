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

// n values of a stationary AR(1) series with autocorrelation rho and sd 1, plus a trend of
// the given shape falling by `amount` over the series.
enum Shape { kFlat, kLinear, kExponential, kSlowing };

std::vector<double> Traced(int n, double rho, Shape shape, double amount, unsigned seed) {
  std::vector<double> x = Series(n, rho, 0.0, seed);
  for (int t = 0; t < n; ++t) {
    const double u = static_cast<double>(t) / n;
    double fall = 0.0;  // from 1 at the start
    if (shape == kLinear) fall = 1.0 - u;
    // Most of the fall in the first third, as a chain settling at a steady rate.
    if (shape == kExponential) fall = std::exp(-3.0 * u) / (1.0 - std::exp(-3.0));
    // A decay that slows down: half of its fall in the first 15 % of the series and a tail
    // still falling at the end, as alpha does on real SNP data.
    if (shape == kSlowing) fall = 1.0 / std::sqrt(1.0 + 20.0 * u);
    x[t] += amount * fall;
  }
  return x;
}

// False alarms on stationary series of n = 500 (the check of a burn-in of 1,000), 400 series
// per case. The rates measured on 1,000 series: none at rho 0 and 0.5, 0.2 % at 0.9, 0.9 % at
// 0.95 (effectively 13 independent values), 5 % at 0.98 (5 values). The bound is 2 %.
TEST(Trend, StationarySeriesRarelyWarn) {
  for (double rho : {0.0, 0.5, 0.9, 0.95}) {
    int reported = 0;
    for (unsigned seed = 1; seed <= 400; ++seed) {
      const std::vector<double> x = Traced(500, rho, kFlat, 0.0, seed);
      reported += TestTrend(x.data(), 500).trends;
    }
    EXPECT_LE(reported, 8) << "rho " << rho;
  }
}

// Decays in amounts of the stationary sd, at least 95 of 100 found in each case. Batch means
// within each window (a trend then inflates its own standard error) find 82 to 90 of the
// linear ones, about 20 of the exponential ones and 1 of the slowing ones.
TEST(Trend, LinearExponentialAndSlowingDecaysAreFound) {
  struct Case {
    const char* what;
    int n;
    double rho;
    Shape shape;
    double amount;
  };
  const Case cases[] = {
      {"linear", 500, 0.5, kLinear, 4.0},
      {"linear, autocorrelated", 500, 0.9, kLinear, 8.0},
      {"exponential", 500, 0.5, kExponential, 4.0},
      {"exponential, autocorrelated", 500, 0.9, kExponential, 8.0},
      {"slowing", 500, 0.5, kSlowing, 8.0},
      {"slowing, autocorrelated, long", 2500, 0.9, kSlowing, 8.0},
  };
  for (const Case& c : cases) {
    int reported = 0;
    for (unsigned seed = 1; seed <= 100; ++seed) {
      const std::vector<double> x = Traced(c.n, c.rho, c.shape, c.amount, seed);
      reported += TestTrend(x.data(), c.n).trends;
    }
    EXPECT_GE(reported, 95) << c.what;
  }
}

// Without noise every trend is found, whatever its shape; a straight one leaves nothing about
// the windows' lines but rounding to measure it against.
TEST(Trend, NoiseFreeTrendsAreFound) {
  for (Shape shape : {kLinear, kExponential, kSlowing}) {
    std::vector<double> x(400);
    for (int t = 0; t < 400; ++t) {
      const double u = t / 400.0;
      x[t] = shape == kLinear ? 1.0 - u
             : shape == kExponential ? std::exp(-3.0 * u)
                                     : 1.0 / std::sqrt(1.0 + 20.0 * u);
    }
    const TrendTest t = TestTrend(x.data(), 400);
    EXPECT_TRUE(t.trends) << shape;
    if (shape == kLinear) {
      EXPECT_LT(t.z, -1e6);
    }
  }
}

// The long-run variance of an AR(1) series is (1 + rho) / (1 - rho) times its variance: 19 at
// rho 0.9; long series are averaged in blocks first, which keeps that value. The mean of 8
// estimates from 4,000 values each (formed directly) lies within 15 % of it, one from 80,000
// values (in blocks of 20) too.
TEST(Trend, LongRunVarianceOfAutocorrelatedSeries) {
  auto centred = [](std::vector<double> x) {
    double mean = 0.0;
    for (double v : x) mean += v / static_cast<double>(x.size());
    for (double& v : x) v -= mean;
    return x;
  };
  double sum = 0.0;
  for (unsigned seed = 1; seed <= 8; ++seed)
    sum += LongRunVariance(centred(Series(4000, 0.9, 0.0, seed)).data(), 4000);
  EXPECT_NEAR(sum / 8.0, 19.0, 2.85);
  EXPECT_NEAR(LongRunVariance(centred(Series(80000, 0.9, 0.0, 9)).data(), 80000), 19.0, 2.85);
  EXPECT_NEAR(LongRunVariance(centred(Series(20000, 0.0, 0.0, 4)).data(), 20000), 1.0, 0.1);
}

// An adaptive burn-in goes on while any series trends by 2 standard errors or has fewer than
// 20 effectively independent values: white noise has settled, a slow AR(1) of 200 values
// (about 1 effectively independent value) and a mild decay have not.
TEST(Trend, SettledOnlyWithoutTrendAndWithEnoughValues) {
  const std::vector<double> white = Traced(200, 0.0, kFlat, 0.0, 5);
  const std::vector<double> slow = Traced(200, 0.99, kFlat, 0.0, 5);
  const std::vector<double> decay = Traced(400, 0.5, kLinear, 2.0, 5);
  TrendSeries s;
  s.n = 200;
  s.like = white.data();
  EXPECT_EQ(UnsettledSeries(s), 0);
  s.alpha = slow.data();
  EXPECT_EQ(UnsettledSeries(s), 1);
  std::string names;
  UnsettledSeries(s, &names);
  // Named alone (white noise has settled), as trending or as having too few values.
  EXPECT_TRUE(names == "alpha trends" || names.rfind("alpha has ", 0) == 0) << names;
  EXPECT_LT(TestTrend(slow.data(), 200).effective, 20.0);
  // A fall of 2 sd over the series, autocorrelated: beyond 2 standard errors, within 4.
  s.alpha = nullptr;
  s.like = decay.data();
  s.n = 400;
  const TrendTest t = TestTrend(decay.data(), 400);
  EXPECT_FALSE(t.trends);
  EXPECT_EQ(UnsettledSeries(s), 1) << t.z;
  names.clear();
  UnsettledSeries(s, &names);
  EXPECT_EQ(names, "ln L trends");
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
