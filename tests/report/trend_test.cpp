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
#include "chain/burnin.h"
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

// The check of an adaptive burn-in on `checks` checkpoints of six stationary AR(1) series of n
// values (ln L, alpha and four drifts, as SNP data with K = 4 have): how many hold the burn-in.
int HeldCheckpoints(double rho, int n, int checks, unsigned seed) {
  int held = 0;
  for (int c = 0; c < checks; ++c) {
    std::vector<std::vector<double>> x;
    for (unsigned s = 0; s < 6; ++s)
      x.push_back(Traced(n, rho, kFlat, 0.0, seed * 100000 + c * 6 + s));
    std::vector<double> fst;
    for (int s = 2; s < 6; ++s) fst.insert(fst.end(), x[s].begin(), x[s].end());
    TrendSeries series;
    series.like = x[0].data();
    series.alpha = x[1].data();
    series.fst = fst.data();
    series.fst_stride = n;
    series.clusters = 4;
    series.n = n;
    held += UnsettledSeries(series) > 0;
  }
  return held;
}

// Each series of six is tested at a tenth shared among them, two-sided: 0.1 / 12 in each tail,
// 2.394 standard errors (1.645 for one series, 0.05 in each tail).
TEST(Trend, SettledTestSharesItsFalseAlarmsAmongTheSeries) {
  EXPECT_NEAR(SettledZ(6), 2.394, 0.001);
  EXPECT_NEAR(SettledZ(1), 1.645, 0.001);
  EXPECT_NEAR(SettledZ(7), 2.450, 0.001);
}

// The bound on a stationary chain's change: the variance of the difference of the means of
// two adjacent windows of h values of an AR(1) series of variance 1 and coefficient lambda,
// written out from its autocorrelations, is at most kStationaryWander^2 over lambda in [0, 1)
// and comes within 1 % of it (near h (1 - lambda) = 1.9) for every window length checked.
TEST(Trend, StationaryWanderBoundsTheChangeOfAnAutocorrelatedSeries) {
  for (int h : {50, 125, 600}) {
    double largest = 0.0;
    for (int step = 1; step <= 2000; ++step) {
      const double lambda = 1.0 - std::pow(10.0, -5.0 * step / 2000.0);
      // Var(mean of a window) = (h + 2 sum_k (h - k) lambda^k) / h^2; the covariance of the
      // two windows' means: lag d from 1 to 2h - 1 occurs min(d, 2h - d) times.
      double within = h, across = 0.0, power = 1.0;
      for (int d = 1; d < 2 * h; ++d) {
        power *= lambda;
        if (d < h) within += 2.0 * (h - d) * power;
        across += std::min(d, 2 * h - d) * power;
      }
      largest = std::max(largest, 2.0 * (within - across) / (static_cast<double>(h) * h));
    }
    EXPECT_LE(largest, kStationaryWander * kStationaryWander) << h;
    EXPECT_GE(largest, 0.99 * kStationaryWander * kStationaryWander) << h;
  }
}

// False alarms of the adaptive burn-in's check over all six series of a checkpoint, 200
// checkpoints per case. Measured by bench/settle_rates on 500 checkpoints of 250, 500, 1,000 and
// 1,500 values: none at rho 0.5; 0.4 % and none from 500 values on at 0.9; 17.6 %, 0.8 %, 0.2 %
// and none at 0.95; 74 %, 30 %, 3.0 % and 0.2 % at 0.98; 91 %, 69 %, 33 % and 10 % at 0.99; 97 %,
// 88 %, 75 % and 49 % at 0.995 (0.6 to 4 effectively independent values in 250 to 1,500). The
// old test (2 standard errors on each series, 20 effective values) held 87 %, 42 %, 26 % and 15 %
// of the checkpoints at 0.9 and at least 75 % from 0.98 on.
TEST(Trend, StationarySeriesRarelyHoldAnAdaptiveBurnIn) {
  struct Case {
    double rho;
    int n;
    int most;  // of 200 checkpoints
  };
  const Case cases[] = {{0.5, 250, 4}, {0.9, 250, 6}, {0.9, 1000, 4},
                        {0.95, 500, 6}, {0.98, 1500, 6}};
  for (const Case& c : cases)
    EXPECT_LE(HeldCheckpoints(c.rho, c.n, 200, 7), c.most) << c.rho << " " << c.n;
}

// A chain still settling moves by many spreads: decays of 8 standard deviations over the
// segment (16 for the one that slows, half of whose fall comes in its first 15 %) hold the
// burn-in in at least 95 of 100 series; a fall of 2 standard deviations (the windows' means 1
// apart, within what a stationary chain wanders) does not, in at most 2. The warning's test
// finds that one (see above): the settled test asks more of a change than its significance.
TEST(Trend, SettlingSeriesHoldAnAdaptiveBurnIn) {
  struct Case {
    const char* what;
    int n;
    double rho;
    Shape shape;
    double amount;
    bool holds;
  };
  const Case cases[] = {
      {"linear", 500, 0.5, kLinear, 8.0, true},
      {"linear, short", 250, 0.5, kLinear, 8.0, true},
      {"linear, autocorrelated", 500, 0.9, kLinear, 8.0, true},
      {"exponential", 500, 0.5, kExponential, 8.0, true},
      {"exponential, autocorrelated", 500, 0.9, kExponential, 8.0, true},
      {"slowing", 500, 0.5, kSlowing, 16.0, true},
      {"slowing, autocorrelated, long", 2500, 0.9, kSlowing, 16.0, true},
      {"small linear fall", 500, 0.5, kLinear, 2.0, false},
  };
  for (const Case& c : cases) {
    int held = 0;
    for (unsigned seed = 1; seed <= 100; ++seed) {
      const std::vector<double> x = Traced(c.n, c.rho, c.shape, c.amount, seed);
      held += HoldsBurnIn(TestTrend(x.data(), c.n), 6);
    }
    if (c.holds)
      EXPECT_GE(held, 95) << c.what;
    else
      EXPECT_LE(held, 2) << c.what;
  }
}

// Names what holds the burn-in: white noise has settled, a decay has not.
TEST(Trend, UnsettledSeriesAreNamed) {
  const std::vector<double> white = Traced(400, 0.0, kFlat, 0.0, 5);
  const std::vector<double> decay = Traced(400, 0.5, kExponential, 8.0, 5);
  std::vector<double> fst(white);
  fst.insert(fst.end(), decay.begin(), decay.end());
  TrendSeries s;
  s.n = 400;
  s.like = white.data();
  EXPECT_EQ(UnsettledSeries(s), 0);
  s.alpha = decay.data();
  s.fst = fst.data();
  s.fst_stride = 400;
  s.clusters = 2;
  std::string names;
  EXPECT_EQ(UnsettledSeries(s, &names), 2);
  EXPECT_EQ(names, "alpha trends, Fst of cluster 2 trends");
  s.clusters = 1;  // one drift for every cluster
  names.clear();
  EXPECT_EQ(UnsettledSeries(s, &names), 1);
  EXPECT_EQ(names, "alpha trends");
}

// A trace recorded from a run: per line the iteration, ln L, alpha and the drifts of four
// clusters, from the first iteration recorded on.
struct RunTrace {
  int first = 0;
  std::vector<double> like, alpha, fst[4];
};

RunTrace ReadTrace(const std::string& name) {
  RunTrace trace;
  FILE* file = std::fopen(
      (std::string(QUORVEN_SOURCE_DIR) + "/tests/report/traces/" + name).c_str(), "r");
  EXPECT_NE(file, nullptr) << name;
  if (file == nullptr) return trace;
  int iteration = 0;
  double v[6];
  bool first = true;
  while (std::fscanf(file, "%d %lf %lf %lf %lf %lf %lf", &iteration, v, v + 1, v + 2, v + 3,
                     v + 4, v + 5) == 7) {
    if (first) trace.first = iteration;
    first = false;
    trace.like.push_back(v[0]);
    trace.alpha.push_back(v[1]);
    for (int k = 0; k < 4; ++k) trace.fst[k].push_back(v[2 + k]);
  }
  std::fclose(file);
  return trace;
}

// The checkpoints of an adaptive burn-in of at least `least` iterations over a recorded trace,
// as the chain takes them: '+' where the burn-in goes on, '-' where it would end.
std::string Checkpoints(const RunTrace& trace, int least) {
  const int last = trace.first + static_cast<int>(trace.like.size());
  std::string marks;
  for (int rep = least; rep <= last; rep += BurnInStep(least)) {
    const int begin = rep / 2 - trace.first;
    const int n = rep - rep / 2;
    std::vector<double> fst;
    for (int k = 0; k < 4; ++k)
      fst.insert(fst.end(), trace.fst[k].begin() + begin, trace.fst[k].begin() + begin + n);
    TrendSeries s;
    s.like = trace.like.data() + begin;
    s.alpha = trace.alpha.data() + begin;
    s.fst = fst.data();
    s.fst_stride = n;
    s.clusters = 4;
    s.n = n;
    marks += UnsettledSeries(s) > 0 ? '+' : '-';
  }
  return marks;
}

// Two runs of the converter's settings on simulated SNP data (1,000 x 10,000 SNPs, K = 4,
// alpha 0.5, Fst 0.1), their ln L, alpha and Fst recorded during a long burn-in.
// - With the EM start the chain has settled by iteration 200 (alpha 0.50 to 0.51, every Fst
//   0.097 to 0.100 from there on), but alpha and Fst wander slowly (about 60 iterations between
//   effectively independent values). Over iterations 250 to 1,249 no checkpoint of a burn-in of
//   at least 500 holds it; the old test (2 standard errors, 20 effective values) held six of
//   the seven, and the run's burn-in went on to 1,250.
// - Without it, from the preset start, alpha falls from 0.73 (iterations 100 to 149) to 0.55
//   (250 to 299) and 0.51 (500 to 549), Fst from 0.119 to 0.100: a burn-in of at least 200
//   goes on at every checkpoint up to 500 and ends by 600.
TEST(Trend, RecordedRunsEndTheirBurnInOnceSettled) {
  const RunTrace settled = ReadTrace("converted_settled.txt");
  ASSERT_EQ(settled.first, 250);
  ASSERT_EQ(settled.like.size(), 1000u);
  EXPECT_EQ(Checkpoints(settled, 500), "-------");
  const RunTrace settling = ReadTrace("converted_settling.txt");
  ASSERT_EQ(settling.first, 100);
  ASSERT_EQ(settling.like.size(), 600u);
  const std::string marks = Checkpoints(settling, 200);  // 200, 250, ..., 700
  EXPECT_EQ(marks.substr(0, 7), "+++++++") << marks;
  EXPECT_NE(marks.find('-'), std::string::npos) << marks;
  EXPECT_LE(marks.find('-'), 8u) << marks;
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
