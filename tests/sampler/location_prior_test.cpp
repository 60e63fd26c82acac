// The pieces of the location prior: the pair move on a simplex keeps its target (a Dirichlet
// with components far apart in size), the log gamma of a logarithm holds where the argument
// underflows, and the moves of gamma and r given the clusters sample their posterior.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/params.h"
#include "chain_harness.h"
#include "numeric/helpers.h"
#include "numeric/random.h"
#include "sampler/location_prior.h"

namespace {

TEST(SimplexPairMove, KeepsADirichletTarget) {
  PresetValues();
  const std::vector<double> a = {0.05, 0.5, 2.0, 4.0};
  const int K = static_cast<int>(a.size());
  double total = 0.0;
  for (double v : a) total += v;
  auto target = [&](const double* log_x) {
    double s = 0.0;
    for (int k = 0; k < K; ++k) s += (a[k] - 1.0) * log_x[k];
    return s;
  };
  std::vector<double> log_x(K, -std::log(static_cast<double>(K)));
  double current = target(log_x.data());
  SeedRandom(5);
  const int kMoves = 400000;
  std::vector<std::vector<double>> x(K);
  for (int m = 0; m < kMoves; ++m) {
    SimplexPairMove(log_x.data(), K, target, current);
    if (m < 2000) continue;
    double sum = 0.0;
    for (int k = 0; k < K; ++k) sum += std::exp(log_x[k]);
    EXPECT_NEAR(sum, 1.0, 1e-12);
    for (int k = 0; k < K; ++k) x[k].push_back(std::exp(log_x[k]));
    // The value kept for the current point is the target there.
    if (m % 50000 == 0) {
      EXPECT_NEAR(current, target(log_x.data()), 1e-9);
    }
  }
  for (int k = 0; k < K; ++k) {
    SCOPED_TRACE(k);
    const double mean = a[k] / total;
    const double var = a[k] * (total - a[k]) / (total * total * (total + 1.0));
    std::vector<double> dev;
    for (double v : x[k]) dev.push_back((v - mean) * (v - mean));
    EXPECT_NEAR(Mean(x[k]), mean, 5.0 * BatchMeanSE(x[k]));
    EXPECT_NEAR(Mean(dev), var, 5.0 * BatchMeanSE(dev));
  }
}

TEST(SimplexPairMove, LeavesAOnePointSimplexAlone) {
  double log_x = 0.0, current = 0.0;
  EXPECT_FALSE(SimplexPairMove(&log_x, 1, [](const double*) { return 1.0; }, current));
  EXPECT_EQ(log_x, 0.0);
}

TEST(LnGammaOfLog, AgreesWithTheLogGammaAndHoldsBelowTheSmallestDouble) {
  PresetValues();
  MAXPOPS = 4;
  for (double c : {1e-300, 1e-20, 0.3, 1.0, 2.5, 40.0})
    EXPECT_NEAR(LnGammaOfLog(std::log(c)), mylgamma(c), 1e-9 * std::fabs(mylgamma(c)) + 1e-9);
  // Gamma(c) = 1 / c - 0.577... for tiny c: ln Gamma(c) = -ln c to double precision.
  EXPECT_DOUBLE_EQ(LnGammaOfLog(-2000.0), 2000.0);
  EXPECT_TRUE(std::isfinite(LogDirichletOfLogs(-1500.0, std::vector<double>(4, -std::log(4.0)).data(),
                                               std::vector<double>(4, -std::log(4.0)).data())));
}

// Under USEPOPINFO an individual with a population prior keeps it: with MIGRPRIOR 0 its
// ancestry is its population's indicator in every iteration, whatever its location says, and
// it is not one of its location's individuals; the others follow the location model.
TEST(LocationPrior, IndividualsWithAPopulationPriorKeepIt) {
  for (int noadmix : {0, 1}) {
    SCOPED_TRACE(noadmix);
    PresetValues();
    RANDOMIZE = 0;
    UPDATEFREQ = 100000;
    MAXPOPS = 2;
    USEPOPINFO = 1;
    MIGRPRIOR = 0.0;
    NOADMIX = noadmix;
    ADMBURNIN = 20;
    BURNIN = 50;
    NUMREPS = 200;
    LOCPRIOR = 1;
    SimOptions o;
    o.numinds = 16;
    o.numloci = 8;
    o.K = 2;
    o.seed = 9;
    Chain c;
    LoadSimulated(c, Simulate(o), true);
    for (int i = 0; i < NUMINDS; ++i) {
      c.Individuals[i].popflag = i % 2;
      // Locations that cut across the populations.
      c.Individuals[i].location = 1 + (i / 2) % 3;
    }
    SeedRandom(3);
    InitializeChain(c);
    ASSERT_EQ(c.location.locations, 3);
    int counted = 0;
    for (int l = 0; l < 3; ++l) counted += c.location.members[l];
    EXPECT_EQ(counted, NUMINDS / 2);
    for (int i = 0; i < NUMINDS; ++i) EXPECT_EQ(c.location.of[i] < 0, i % 2 == 1) << i;
    int rows_checked = 0;
    RunChain(c, [&](int) {
      for (int i = 1; i < NUMINDS; i += 2)
        for (int k = 0; k < MAXPOPS; ++k) {
          EXPECT_EQ(c.Anc(i, k), k == c.Individuals[i].pop - 1 ? 1.0 : 0.0) << i;
          ++rows_checked;
        }
    });
    EXPECT_EQ(rows_checked, (BURNIN + NUMREPS) * NUMINDS);
    EXPECT_EQ(c.location.draws, NUMREPS);
  }
}

// Under no admixture, with the clusters held fixed, the moves of gamma and r sample
// p(gamma, r | z). With every individual in one cluster c (three locations of 50) that is
// p(ln r | z) proportional to the integral over gamma_c ~ Beta(1, K - 1) (the marginal of
// Dirichlet(1, ..., 1)) of prod_l Gamma(r) Gamma(r gamma_c + 50) / (Gamma(r + 50)
// Gamma(r gamma_c)), uniform in ln r on its range: computed here by quadrature, its mean is
// -4.10, the low r the page derives. The chain's mean of ln r must match it.
TEST(LocationPrior, GammaAndRMovesSampleTheirPosteriorGivenTheClusters) {
  PresetValues();
  MAXPOPS = 3;
  NOADMIX = 1;
  LOCPRIOR = 1;
  NUMINDS = 150;
  const int K = MAXPOPS, n = 50;
  std::vector<IndRecord> inds(static_cast<size_t>(NUMINDS));
  for (int i = 0; i < NUMINDS; ++i) {
    inds[i].popflag = 0;
    inds[i].location = 1 + i / n;
  }
  std::vector<double> Q(static_cast<size_t>(NUMINDS * K), 0.0), alpha(K, 1.0);
  for (int i = 0; i < NUMINDS; ++i) Q[QIndex(i, 1)] = 1.0;
  LocationState s;
  StartLocationPrior(s, inds.data(), alpha.data());
  ASSERT_EQ(s.locations, 3);

  // The quadrature: ln r on a grid over the prior's range, gamma_c by the midpoint rule.
  const double lo = std::log(kLocationRMin), hi = std::log(kLocationRMax);
  const int kR = 801, kG = 4000;
  std::vector<double> log_post(kR);
  for (int a = 0; a < kR; ++a) {
    const double r = std::exp(lo + (hi - lo) * a / (kR - 1));
    std::vector<double> terms(kG);
    double top = -HUGE_VAL;
    for (int b = 0; b < kG; ++b) {
      const double g = (b + 0.5) / kG;
      const double one = std::lgamma(r) - std::lgamma(r + n) + std::lgamma(r * g + n) -
                         std::lgamma(r * g);
      terms[b] = 3.0 * one + std::log((K - 1) * std::pow(1.0 - g, K - 2));
      top = std::max(top, terms[b]);
    }
    double sum = 0.0;
    for (double t : terms) sum += std::exp(t - top);
    log_post[a] = top + std::log(sum / kG);
  }
  const double peak = *std::max_element(log_post.begin(), log_post.end());
  double mass = 0.0, first = 0.0;
  for (int a = 0; a < kR; ++a) {
    // The trapezoid rule in ln r.
    const double w = std::exp(log_post[a] - peak) * (a == 0 || a == kR - 1 ? 0.5 : 1.0);
    mass += w;
    first += w * (lo + (hi - lo) * a / (kR - 1));
  }
  const double exact = first / mass;
  EXPECT_NEAR(exact, -4.10, 0.01);

  SeedRandom(11);
  std::vector<double> draws;
  for (int it = 0; it < 120000; ++it) {
    UpdateLocationPrior(Q.data(), alpha.data(), s);
    if (it >= 2000) draws.push_back(s.log_r);
  }
  EXPECT_NEAR(Mean(draws), exact, 5.0 * BatchMeanSE(draws) + 0.01);
}

}  // namespace
