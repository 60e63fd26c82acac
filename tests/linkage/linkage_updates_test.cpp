// The linkage updates: the rate proposal, the joint origin and rate updates, and the
// Metropolis ancestry update, by replay of their random draws and by their stationary
// distributions against exact posteriors computed on a grid.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/model.h"
#include "linkage/forward_backward.h"
#include "linkage/linkage_updates.h"
#include "numeric/random.h"
#include "support/scoped_params.h"
#include "support/support.h"

namespace {

constexpr double kLn10 = 2.30259;

// A phased or unphased data set of a few individuals with two clusters whose frequencies tell
// the origins apart fairly well, simulated along one chromosome with a known rate.
struct Data {
  std::vector<int> geno, Z, ZDraw, phaseModel;
  std::vector<double> P, Q, R, dist, phase;
  std::vector<IndRecord> inds;

  const int* PM() const { return phaseModel.empty() ? nullptr : phaseModel.data(); }
};

Data MakeData(int numinds, int numloci, int lines, bool phased, double trueR, double step,
              uint32_t seed, double sharp = 0.9) {
  PresetValues();
  NUMINDS = numinds;
  NUMLOCI = numloci;
  LINES = lines;
  MAXPOPS = 2;
  MAXALLELES = 2;
  PHASED = phased ? 1 : 0;
  MARKOVPHASE = 0;
  MISSING = -9;
  BURNIN = 0;
  SITEBYSITE = 0;
  Data d;
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> unif(0.0, 1.0);
  d.P.assign(static_cast<size_t>(numloci) * 2 * 2, 0.0);
  for (int l = 0; l < numloci; ++l) {
    // Cluster 0 mostly carries allele 0 and cluster 1 allele 1 (or the reverse).
    const int hi = l % 3 == 0 ? 1 : 0;
    d.P[PIndex(l, 0, hi)] = sharp;
    d.P[PIndex(l, 0, 1 - hi)] = 1 - sharp;
    d.P[PIndex(l, 1, hi)] = 1 - sharp;
    d.P[PIndex(l, 1, 1 - hi)] = sharp;
  }
  d.dist.assign(numloci, step);
  d.dist[0] = -1.0;
  d.Q.resize(static_cast<size_t>(numinds) * 2);
  for (int i = 0; i < numinds; ++i) {
    const double q0 = 0.3 + 0.4 * unif(gen);
    d.Q[QIndex(i, 0)] = q0;
    d.Q[QIndex(i, 1)] = 1 - q0;
  }
  d.geno.assign(static_cast<size_t>(numinds) * lines * numloci, 0);
  const double keep = std::exp(-trueR * step);
  for (int i = 0; i < numinds; ++i)
    for (int j = 0; j < lines; ++j) {
      int z = 0;
      for (int l = 0; l < numloci; ++l) {
        if (l == 0 || unif(gen) >= keep) z = unif(gen) < d.Q[QIndex(i, 0)] ? 0 : 1;
        d.geno[GenoIndex(i, j, l)] = unif(gen) < d.P[PIndex(l, z, 0)] ? 0 : 1;
      }
    }
  d.Z.assign(d.geno.size(), 0);
  d.ZDraw.assign(d.geno.size(), 0);
  d.R.assign(numinds, 0.1);
  d.phase.assign(static_cast<size_t>(numinds) * numloci, 0.5);
  if (!phased) d.phaseModel.assign(numinds, 1);
  d.inds.assign(numinds, IndRecord{});
  return d;
}

double LikeOf(Data& d, int i, const double* q, double r) {
  std::vector<double> table(static_cast<size_t>(ForwardTableSize()));
  return Forward(q, d.P.data(), d.geno.data(), r, i, table.data(), d.dist.data(),
                 d.phase.data(), d.PM());
}

double RunZandR(Data& d, int iter, bool single) {
  auto fn = single ? UpdateZandSingleR : UpdateZandR;
  return fn(d.Z.data(), nullptr, d.Q.data(), d.P.data(), d.geno.data(), d.R.data(),
            d.dist.data(), iter, d.phase.data(), d.ZDraw.data(), d.PM(), nullptr, nullptr,
            nullptr);
}

void RunQMetro(Data& d, int iter, const std::vector<double>& alpha) {
  UpdateQMetroRecombine(d.geno.data(), d.Q.data(), d.P.data(), alpha.data(), iter,
                        d.inds.data(), d.dist.data(), d.R.data(), d.phase.data(), d.PM());
}

TEST(RecombRateProposal, ReflectsOnceOffEachBoundLowerFirst) {
  const ScopedParams params;
  LOG10RMIN = -4;
  LOG10RMAX = 1;
  const struct {
    double y, expected;
  } cases[] = {{-4.5, -3.5}, {1.2, 0.8}, {-3.0, -3.0}, {-4.0, -4.0}, {1.0, 1.0},
               {-10.0, 0.0},  // -10 -> 2 off the lower bound, then 2 -> 0 off the upper
               {7.0, -5.0}};  // off the upper bound only; the lower one is not tried again
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ReflectLog10R(c.y), c.expected) << c.y;
}

TEST(RecombRateProposal, NormalStepOnTheDecimalLogarithm) {
  const ScopedParams params;
  LOG10RMIN = -3;
  LOG10RMAX = 0.5;
  LOG10RPROPSD = 0.4;
  for (double x : {1e-3, 0.01, 0.3, 3.0}) {
    for (uint64_t seed : {1u, 2u, 3u}) {
      SeedRandom(seed);
      const double y = ReflectLog10R(RNormal(std::log(x) / kLn10, LOG10RPROPSD));
      const double expected = std::exp(y * kLn10);
      const int32_t next = NextRandom();
      SeedRandom(seed);
      bool inBounds;
      EXPECT_EQ(ProposeRecombRate(x, &inBounds), expected);
      EXPECT_EQ(inBounds, y >= LOG10RMIN && y <= LOG10RMAX);
      EXPECT_EQ(NextRandom(), next);
    }
  }
  // A step that leaves the range after both reflections is flagged. From log10 x = -2 in
  // [-3, 0.5], the raw values that end inside are [-10, 4] (inside as is; [-6.5, -3) and
  // (0.5, 4] by one reflection; [-10, -6.5) by both), so a step of sd 20 ends outside with
  // probability 1 - (Phi(0.3) - Phi(-0.4)) = 0.727.
  LOG10RPROPSD = 20;
  SeedRandom(9);
  int outside = 0;
  for (int n = 0; n < 1000; ++n) {
    bool inBounds;
    const double y = std::log(ProposeRecombRate(0.01, &inBounds)) / kLn10;
    EXPECT_EQ(inBounds, y >= LOG10RMIN - 1e-9 && y <= LOG10RMAX + 1e-9) << y;
    if (!inBounds) ++outside;
  }
  EXPECT_NEAR(outside, 727, 60);
}

// A proposal outside the range is refused before any likelihood is computed: no uniform is
// drawn for it and the rate stays.
TEST(UpdateZandR, OutOfRangeProposalIsRefusedWithoutADraw) {
  for (bool single : {false, true}) {
    SCOPED_TRACE(single ? "single rate" : "one rate each");
    const ScopedParams params;
    NUMINDS = 1;
    NUMLOCI = 3;
    LINES = 1;
    MAXPOPS = 2;
    MAXALLELES = 2;
    PHASED = 1;
    BURNIN = 0;
    SITEBYSITE = 0;
    LOG10RMIN = -1;
    LOG10RMAX = 0;
    LOG10RPROPSD = 1e6;
    std::vector<int> geno = {0, 1, 0}, Z(3, 0), ZDraw(3, 0);
    std::vector<double> P = {0.9, 0.1, 0.2, 0.8, 0.9, 0.1, 0.2, 0.8, 0.9, 0.1, 0.2, 0.8};
    std::vector<double> Q = {0.5, 0.5}, R = {0.3}, dist = {0, 0.5, 0.5}, phase(3, 0.5);
    for (uint64_t seed : {1u, 2u, 3u}) {
      SeedRandom(seed);
      // Replay: three draws for the origins and the proposal's normal variate (drawn first
      // when the rate is shared), then nothing.
      bool inBounds;
      if (single) ProposeRecombRate(0.3, &inBounds);
      for (int n = 0; n < 3; ++n) RandomReal(0, 1);
      if (!single) ProposeRecombRate(0.3, &inBounds);
      ASSERT_FALSE(inBounds);
      const int32_t next = NextRandom();
      SeedRandom(seed);
      auto fn = single ? UpdateZandSingleR : UpdateZandR;
      fn(Z.data(), nullptr, Q.data(), P.data(), geno.data(), R.data(), dist.data(), 1,
         phase.data(), ZDraw.data(), nullptr, nullptr, nullptr, nullptr);
      EXPECT_EQ(R[0], 0.3);
      EXPECT_EQ(NextRandom(), next);
    }
  }
}

// The draws of UpdateZandR, individual by individual: the origins under the current rate,
// the proposal, then one uniform for the acceptance.
TEST(UpdateZandR, ReplaysForwardBackwardThenRateStep) {
  for (bool phased : {true, false}) {
    SCOPED_TRACE(phased ? "phased" : "unphased");
    Data d = MakeData(3, 12, 2, phased, 1.0, 0.2, 42);
    LOG10RPROPSD = 0.5;
    Data expect = d;
    for (uint64_t seed : {5u, 6u, 7u, 8u}) {
      d.R = {0.2, 1.0, 4.0};
      expect.R = d.R;
      SeedRandom(seed);
      const double total = RunZandR(d, 3, false);
      const int32_t next = NextRandom();

      SeedRandom(seed);
      std::vector<double> table(static_cast<size_t>(ForwardTableSize()));
      double expectedTotal = 0.0;
      for (int i = 0; i < NUMINDS; ++i) {
        const double* q = &expect.Q[QIndex(i, 0)];
        const double like = Forward(q, expect.P.data(), expect.geno.data(), expect.R[i], i,
                                    table.data(), expect.dist.data(), expect.phase.data(),
                                    expect.PM());
        Backward(expect.Z.data(), nullptr, q, expect.R[i], i, expect.dist.data(), table.data(),
                 3, expect.ZDraw.data(), expect.phase.data(), expect.P.data(),
                 expect.geno.data(), expect.PM());
        bool inBounds;
        const double x = ProposeRecombRate(expect.R[i], &inBounds);
        ASSERT_TRUE(inBounds);
        const double newLike = Forward(q, expect.P.data(), expect.geno.data(), x, i,
                                       table.data(), expect.dist.data(), expect.phase.data(),
                                       expect.PM());
        if (RandomReal(0, 1) < std::exp(newLike - like)) {
          expect.R[i] = x;
          expectedTotal += newLike;
        } else {
          expectedTotal += like;
        }
      }
      EXPECT_EQ(d.Z, expect.Z);
      EXPECT_EQ(d.R, expect.R);
      EXPECT_DOUBLE_EQ(total, expectedTotal);
      EXPECT_EQ(NextRandom(), next);
      // The total is the likelihood under the rates in force after the update.
      double after = 0.0;
      for (int i = 0; i < NUMINDS; ++i) after += LikeOf(d, i, &d.Q[QIndex(i, 0)], d.R[i]);
      EXPECT_NEAR(total, after, 1e-9);
    }
  }
}

TEST(UpdateZandSingleR, OneRateForAllAndLikelihoodBeforeTheStep) {
  Data d = MakeData(4, 15, 2, true, 1.0, 0.2, 7);
  LOG10RPROPSD = 0.6;
  int accepted = 0;
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    d.R = {0.5, 0.8, 1.5, 3.0};  // unequal on entry: each individual's pass uses its own
    double before = 0.0;
    for (int i = 0; i < NUMINDS; ++i) before += LikeOf(d, i, &d.Q[QIndex(i, 0)], d.R[i]);
    // Replay: the proposal first, then each individual's origins under its own entry rate.
    Data expect = d;
    SeedRandom(seed);
    bool inBounds;
    const double x = ProposeRecombRate(d.R[0], &inBounds);
    std::vector<double> table(static_cast<size_t>(ForwardTableSize()));
    for (int i = 0; i < NUMINDS; ++i) {
      const double* q = &expect.Q[QIndex(i, 0)];
      Forward(q, expect.P.data(), expect.geno.data(), expect.R[i], i, table.data(),
              expect.dist.data(), expect.phase.data(), expect.PM());
      Backward(expect.Z.data(), nullptr, q, expect.R[i], i, expect.dist.data(), table.data(),
               2, expect.ZDraw.data(), expect.phase.data(), expect.P.data(),
               expect.geno.data(), expect.PM());
    }
    const bool accept = inBounds && RandomReal(0, 1) < std::exp([&] {
                          double s = 0.0;
                          for (int i = 0; i < NUMINDS; ++i)
                            s += LikeOf(d, i, &d.Q[QIndex(i, 0)], x) -
                                 LikeOf(d, i, &d.Q[QIndex(i, 0)], d.R[i]);
                          return s;
                        }());
    const int32_t next = NextRandom();
    SeedRandom(seed);
    const double total = RunZandR(d, 2, true);
    EXPECT_EQ(d.Z, expect.Z);
    EXPECT_EQ(d.R[0], accept ? x : 0.5);
    EXPECT_EQ(NextRandom(), next);
    EXPECT_NEAR(total, before, 1e-9);
    for (int i = 1; i < NUMINDS; ++i) EXPECT_EQ(d.R[i], d.R[0]);
    if (d.R[0] != 0.5) ++accepted;
  }
  EXPECT_GT(accepted, 0);  // the return value was checked after accepted steps too
}

// Grid posterior of log10 r (flat prior on [LOG10RMIN, LOG10RMAX]) given the individuals'
// likelihoods with the origins summed out: mean and standard deviation.
void ExactLog10RPosterior(Data& d, const std::vector<int>& inds, double* mean, double* sd) {
  const int n = 2000;
  std::vector<double> logw(n);
  double top = -1e300;
  for (int g = 0; g < n; ++g) {
    const double y = LOG10RMIN + (g + 0.5) * (LOG10RMAX - LOG10RMIN) / n;
    double s = 0.0;
    for (int i : inds) s += LikeOf(d, i, &d.Q[QIndex(i, 0)], std::exp(y * kLn10));
    logw[g] = s;
    top = std::max(top, s);
  }
  double w = 0, m1 = 0, m2 = 0;
  for (int g = 0; g < n; ++g) {
    const double y = LOG10RMIN + (g + 0.5) * (LOG10RMAX - LOG10RMIN) / n;
    const double p = std::exp(logw[g] - top);
    w += p;
    m1 += p * y;
    m2 += p * y * y;
  }
  *mean = m1 / w;
  *sd = std::sqrt(m2 / w - *mean * *mean);
}

struct Moments {
  double mean, sd;
};

Moments ChainLog10R(Data& d, bool single, int iters, int individual) {
  double s = 0, s2 = 0;
  for (int t = 0; t < iters; ++t) {
    RunZandR(d, 1, single);
    const double y = std::log(d.R[individual]) / kLn10;
    s += y;
    s2 += y * y;
  }
  const double m = s / iters;
  return {m, std::sqrt(s2 / iters - m * m)};
}

TEST(UpdateZandR, RateChainSamplesItsExactPosterior) {
  for (bool phased : {true, false}) {
    SCOPED_TRACE(phased ? "phased" : "unphased");
    Data d = MakeData(2, 40, 2, phased, 2.0, 0.1, 11);
    LOG10RMIN = -2;
    LOG10RMAX = 1.5;
    LOG10RPROPSD = 0.2;
    double mean0, sd0, mean1, sd1;
    ExactLog10RPosterior(d, {0}, &mean0, &sd0);
    ExactLog10RPosterior(d, {1}, &mean1, &sd1);
    d.R = {0.05, 5.0};
    SeedRandom(2718);
    for (int t = 0; t < 300; ++t) RunZandR(d, 1, false);
    double s0 = 0, s1 = 0, q0 = 0;
    const int iters = 6000;
    for (int t = 0; t < iters; ++t) {
      RunZandR(d, 1, false);
      const double y0 = std::log(d.R[0]) / kLn10, y1 = std::log(d.R[1]) / kLn10;
      s0 += y0;
      s1 += y1;
      q0 += y0 * y0;
    }
    const double m0 = s0 / iters, m1 = s1 / iters;
    // Bounds of about four Monte Carlo standard errors of a random-walk chain.
    EXPECT_NEAR(m0, mean0, 0.25 * sd0) << "exact sd " << sd0;
    EXPECT_NEAR(m1, mean1, 0.25 * sd1) << "exact sd " << sd1;
    EXPECT_NEAR(std::sqrt(q0 / iters - m0 * m0), sd0, 0.25 * sd0);
  }
}

TEST(UpdateZandSingleR, SharedRateSamplesItsExactPosterior) {
  Data d = MakeData(3, 30, 2, true, 1.0, 0.15, 12);
  LOG10RMIN = -2;
  LOG10RMAX = 1.5;
  LOG10RPROPSD = 0.15;
  double mean, sd;
  ExactLog10RPosterior(d, {0, 1, 2}, &mean, &sd);
  d.R.assign(3, 10.0);
  SeedRandom(31);
  for (int t = 0; t < 300; ++t) RunZandR(d, 1, true);
  const Moments m = ChainLog10R(d, true, 6000, 2);
  EXPECT_NEAR(m.mean, mean, 0.25 * sd) << "exact sd " << sd;
  EXPECT_NEAR(m.sd, sd, 0.25 * sd);
}

// With no data every proposal is accepted, so the rate performs the reflected random walk,
// whose stationary law is uniform on [LOG10RMIN, LOG10RMAX] only if the reflection keeps the
// proposal symmetric.
TEST(UpdateZandSingleR, WithoutDataTheRateIsUniformOnItsRange) {
  Data d = MakeData(1, 5, 1, true, 1.0, 0.2, 3);
  d.geno.assign(d.geno.size(), MISSING);
  LOG10RMIN = -1;
  LOG10RMAX = 0;
  LOG10RPROPSD = 0.3;
  d.R = {0.5};
  SeedRandom(4);
  const int iters = 40000;
  std::vector<int> bins(10, 0);
  double s = 0;
  for (int t = 0; t < iters; ++t) {
    RunZandR(d, 1, true);
    const double y = std::log(d.R[0]) / kLn10;
    ASSERT_GE(y, LOG10RMIN - 1e-12);
    ASSERT_LE(y, LOG10RMAX + 1e-12);
    s += y;
    ++bins[std::min(9, static_cast<int>((y - LOG10RMIN) * 10))];
  }
  EXPECT_NEAR(s / iters, -0.5, 0.02);
  for (int b = 0; b < 10; ++b) EXPECT_NEAR(bins[b] / double(iters), 0.1, 0.02) << "bin " << b;
}

TEST(UpdateZandR, EveryCopyGetsAnOriginMissingOrNot) {
  Data d = MakeData(3, 10, 2, false, 1.0, 0.2, 5);
  for (int l = 0; l < 10; l += 3) d.geno[GenoIndex(1, 0, l)] = MISSING;
  for (int l = 0; l < 10; ++l) d.geno[GenoIndex(2, 1, l)] = MISSING;
  d.Z.assign(d.Z.size(), ORIGIN_MISSING);
  SeedRandom(8);
  RunZandR(d, 1, false);
  for (int z : d.Z) EXPECT_TRUE(z == 0 || z == 1) << z;
}

// Grid posterior mean of q[0] for one individual with two clusters: Beta(alpha) prior times
// the linkage likelihood.
double ExactQPosteriorMean(Data& d, int i, const std::vector<double>& alpha, double* sd) {
  const int n = 4000;
  double w = 0, m1 = 0, m2 = 0;
  std::vector<double> logs(n);
  double top = -1e300;
  for (int g = 0; g < n; ++g) {
    const double x = (g + 0.5) / n;
    const double q[2] = {x, 1 - x};
    logs[g] = (alpha[0] - 1) * std::log(x) + (alpha[1] - 1) * std::log(1 - x) +
              LikeOf(d, i, q, d.R[i]);
    top = std::max(top, logs[g]);
  }
  for (int g = 0; g < n; ++g) {
    const double x = (g + 0.5) / n;
    const double p = std::exp(logs[g] - top);
    w += p;
    m1 += p * x;
    m2 += p * x * x;
  }
  *sd = std::sqrt(m2 / w - (m1 / w) * (m1 / w));
  return m1 / w;
}

TEST(UpdateQMetroRecombine, AncestryChainSamplesItsExactPosterior) {
  for (bool phased : {true, false}) {
    SCOPED_TRACE(phased ? "phased" : "unphased");
    Data d = MakeData(2, 8, 2, phased, 1.0, 0.3, 21, 0.8);
    d.R = {1.0, 0.3};
    const std::vector<double> alpha = {0.7, 2.0};
    double sd0, sd1;
    const double mean0 = ExactQPosteriorMean(d, 0, alpha, &sd0);
    const double mean1 = ExactQPosteriorMean(d, 1, alpha, &sd1);
    SeedRandom(99);
    RunQMetro(d, 0, alpha);
    const int iters = 8000;
    double s0 = 0, s1 = 0, ss0 = 0;
    for (int t = 1; t <= iters; ++t) {
      RunQMetro(d, t, alpha);
      s0 += d.Q[QIndex(0, 0)];
      s1 += d.Q[QIndex(1, 0)];
      ss0 += d.Q[QIndex(0, 0)] * d.Q[QIndex(0, 0)];
      ASSERT_NEAR(d.Q[QIndex(0, 0)] + d.Q[QIndex(0, 1)], 1.0, 1e-12);
    }
    const double m0 = s0 / iters;
    EXPECT_NEAR(m0, mean0, 0.15 * sd0) << "exact sd " << sd0;
    EXPECT_NEAR(s1 / iters, mean1, 0.15 * sd1) << "exact sd " << sd1;
    EXPECT_NEAR(std::sqrt(ss0 / iters - m0 * m0), sd0, 0.15 * sd0);
  }
}

// The draws of one call: a Dirichlet proposal per individual not held by its population, then
// one uniform; at the first iteration the current row is the uniform vector.
TEST(UpdateQMetroRecombine, ReplaysProposalAndAcceptance) {
  for (int iter : {0, 1}) {
    SCOPED_TRACE(iter);
    Data d = MakeData(5, 10, 2, true, 1.0, 0.2, 17, 0.95);
    const std::vector<double> alpha = {0.5, 0.5};
    USEPOPINFO = 1;
    d.inds[2].popflag = 1;
    d.inds[2].pop = 2;
    if (iter == 0) d.Q.assign(d.Q.size(), 0.0);  // Q is zero before the first update
    Data expect = d;
    SeedRandom(123);
    RunQMetro(d, iter, alpha);
    const int32_t next = NextRandom();
    SeedRandom(123);
    int accepted = 0, rejected = 0;
    for (int i = 0; i < NUMINDS; ++i) {
      double* row = &expect.Q[QIndex(i, 0)];
      if (i == 2) {
        row[0] = 0;
        row[1] = 1;
        continue;
      }
      double prop[2];
      RDirichlet(alpha.data(), 2, prop);
      if (iter == 0) row[0] = row[1] = 0.5;
      const double newLike = LikeOf(expect, i, prop, expect.R[i]);
      const double like = LikeOf(expect, i, row, expect.R[i]);
      if (RandomReal(0, 1) < std::exp(newLike - like)) {
        row[0] = prop[0];
        row[1] = prop[1];
        ++accepted;
      } else {
        ++rejected;
      }
    }
    EXPECT_EQ(d.Q, expect.Q);
    EXPECT_EQ(NextRandom(), next);
    EXPECT_GT(rejected, 0);  // so that the kept (uniform at iter 0) rows were checked
  }
}

TEST(UpdateQMetroRecombine, PopulationRowsAreFixedWithoutDraws) {
  Data d = MakeData(3, 6, 2, false, 1.0, 0.2, 2);
  MAXPOPS = 2;
  USEPOPINFO = 1;
  const int pops[3] = {2, 1, 2};
  for (int i = 0; i < 3; ++i) {
    d.inds[i].popflag = 1;
    d.inds[i].pop = pops[i];
  }
  const std::vector<double> alpha = {1.0, 1.0};
  for (int iter : {0, 5, 50}) {
    SeedRandom(6);
    const int32_t first = NextRandom();
    SeedRandom(6);
    RunQMetro(d, iter, alpha);
    EXPECT_EQ(NextRandom(), first) << "a random number was drawn";
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(d.Q[QIndex(i, pops[i] - 1)], 1.0);
      EXPECT_EQ(d.Q[QIndex(i, 2 - pops[i])], 0.0);
    }
  }
  // Without USEPOPINFO the flags are ignored and the rows are updated.
  USEPOPINFO = 0;
  SeedRandom(6);
  const int32_t first = NextRandom();
  SeedRandom(6);
  RunQMetro(d, 5, alpha);
  EXPECT_NE(NextRandom(), first);
  // A flag whose population is out of range holds nothing: that row is updated normally.
  USEPOPINFO = 1;
  d.inds[1].pop = 3;
  for (int t = 0; t < 20; ++t) RunQMetro(d, 5 + t, alpha);
  EXPECT_NEAR(d.Q[QIndex(1, 0)] + d.Q[QIndex(1, 1)], 1.0, 1e-12);
  EXPECT_GT(d.Q[QIndex(1, 1)], 0.0);
  EXPECT_EQ(d.Q[QIndex(2, 1)], 1.0);
}

TEST(UpdateQMetroRecombine, AcceptanceRateReportSchedule) {
  Data d = MakeData(4, 6, 2, true, 1.0, 0.2, 2);
  d.geno.assign(d.geno.size(), MISSING);  // no data: every proposal is accepted
  USEPOPINFO = 1;
  d.inds[0].popflag = 1;
  d.inds[0].pop = 1;
  REPORTHITRATE = 1;
  METROFREQ = 10;
  UPDATEFREQ = 100;
  const std::string line = "Acceptance rate in UpdateQMetro 0.750\n";
  const struct {
    int iter;
    bool printed;
  } cases[] = {{0, false}, {99, false}, {100, true}, {105, true}, {109, true},
               {110, false}, {199, false}, {200, true}, {209, true}, {210, false}};
  const std::vector<double> alpha = {1.0, 1.0};
  for (const auto& c : cases) {
    const std::string out = CaptureMessages([&] { RunQMetro(d, c.iter, alpha); });
    EXPECT_EQ(out, c.printed ? line : "") << "iter " << c.iter;
  }
  METROFREQ = 0;
  EXPECT_EQ(CaptureMessages([&] { RunQMetro(d, 100, alpha); }), "");
  METROFREQ = 10;
  REPORTHITRATE = 0;
  EXPECT_EQ(CaptureMessages([&] { RunQMetro(d, 100, alpha); }), "");
}

}  // namespace
