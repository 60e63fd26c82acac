// Metropolis update of Alpha and the Dirichlet densities of Q it uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "chain_harness.h"
#include "base/params.h"
#include "numeric/random.h"
#include "sampler/alpha.h"
#include "support/scoped_params.h"
#include "support/support.h"

namespace {

class AlphaTest : public ::testing::Test {
 protected:
  // The presets for every test, and every key put back after it.
  ScopedParams params_;

  void SetUp() override {
    SeedRandom(4242);
  }
};

TEST_F(AlphaTest, GammaPriorRatio) {
  ALPHAPRIORA = 2.0;
  ALPHAPRIORB = 3.0;
  // (2 - 1) ln(2 / 1) - (2 - 1) / 3
  EXPECT_NEAR(AlphaPriorDiff(2.0, 1.0), std::log(2.0) - 1.0 / 3, 1e-14);
  ALPHAPRIORA = 0.5;
  ALPHAPRIORB = 2.0;
  // -0.5 ln(0.5 / 2) - (0.5 - 2) / 2
  EXPECT_NEAR(AlphaPriorDiff(0.5, 2.0), -0.5 * std::log(0.25) + 0.75, 1e-14);
}

// Rows (0.25, 0.75), (0.5, 0.5), (0, 1); the third individual carries a population flag.
void MakeQRows(Chain& c) {
  MakeModel(c, 3, 2, 1, 2, 2);
  const double q[3][2] = {{0.25, 0.75}, {0.5, 0.5}, {0.0, 1.0}};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 2; ++k) c.Anc(i, k) = q[i][k];
  c.Individuals[2].popflag = 1;
  c.Individuals[2].pop = 2;
}

TEST_F(AlphaTest, DirichletDensityOfTheCountedRows) {
  Chain c;
  MakeQRows(c);
  // Under USEPOPINFO only rows 0 and 1 count: 2 (ln G(4) - 2 ln G(2)) + (2 - 1) ln(product).
  USEPOPINFO = 1;
  EXPECT_NEAR(LogProbQ(c.Q.data(), 2.0, c.Individuals.data()),
              2 * std::log(6.0) + std::log(0.25 * 0.75 * 0.5 * 0.5), 1e-10);
  // Only cluster 1 with alphaSum 3: 2 (ln G(3) - ln G(2)) + ln(0.75 * 0.5).
  EXPECT_NEAR(LogProbQonepop(c.Q.data(), 2.0, 3.0, c.Individuals.data(), 1),
              2 * std::log(2.0) + std::log(0.375), 1e-10);
  // Without USEPOPINFO the third row counts too, its 0 as 1e-50.
  USEPOPINFO = 0;
  std::string out = CaptureMessages([&] {
    EXPECT_NEAR(LogProbQ(c.Q.data(), 2.0, c.Individuals.data()),
                3 * std::log(6.0) + std::log(0.25 * 0.75 * 0.5 * 0.5) + std::log(1e-50), 1e-9);
    EXPECT_NEAR(LogProbQonepop(c.Q.data(), 0.5, 3.0, c.Individuals.data(), 0),
                3 * (std::log(2.0) - std::lgamma(0.5)) - 0.5 * std::log(0.25 * 0.5 * 1e-50),
                1e-9);
  });
  EXPECT_EQ(out, "") << "a floored product never reaches 0";
}

TEST_F(AlphaTest, NobodyCountedGivesZero) {
  Chain c;
  MakeQRows(c);
  USEPOPINFO = 1;
  for (int i = 0; i < 3; ++i) c.Individuals[i].popflag = 1;
  EXPECT_EQ(LogProbQ(c.Q.data(), 3.0, c.Individuals.data()), 0.0);
  EXPECT_EQ(LogProbQonepop(c.Q.data(), 3.0, 6.0, c.Individuals.data(), 0), 0.0);
}

// Repeats one UpdateAlpha from many seeds and checks every outcome against the proposal,
// redrawn from the same seed: refused proposals leave Alpha and draw no uniform number.
TEST_F(AlphaTest, ProposalsOutsideTheBoundsAreRefusedWithoutAUniformDraw) {
  struct Case {
    int uniform_prior;
    double start;
    bool expect_above_max;  // some accepted value lies above ALPHAMAX
  };
  const Case cases[] = {{1, 0.95, false}, {0, 0.4, true}, {1, 0.05, false}};
  for (const Case& t : cases) {
    const ScopedParams params;
    UNIFPRIORALPHA = t.uniform_prior;
    ALPHAMAX = 1.0;
    ALPHAPROPSD = 0.3;
    ALPHAPRIORA = 1.0;
    ALPHAPRIORB = 100.0;
    Chain c;
    MakeModel(c, 2, 2, 1, 3, 2);
    for (int i = 0; i < 2; ++i)
      for (int k = 0; k < 3; ++k) c.Anc(i, k) = 1.0 / 3;
    int refused = 0, accepted = 0, above = 0;
    for (uint64_t seed = 1; seed <= 300; ++seed) {
      for (double& a : c.Alpha) a = t.start;
      SeedRandom(seed);
      const double proposal = RNormal(t.start, ALPHAPROPSD);
      const int32_t after_proposal = NextRandom();
      SeedRandom(seed);
      UpdateAlpha(c.Q.data(), c.Alpha.data(), c.Individuals.data(), 0);
      const int32_t after_update = NextRandom();
      const bool out_of_bounds = proposal <= 0.0 || (t.uniform_prior && proposal >= ALPHAMAX);
      if (out_of_bounds) {
        ++refused;
        EXPECT_EQ(c.Alpha[0], t.start) << seed;
        EXPECT_EQ(after_update, after_proposal) << "no uniform drawn, seed " << seed;
      } else {
        EXPECT_NE(after_update, after_proposal) << "a uniform drawn, seed " << seed;
        if (c.Alpha[0] == proposal) {
          ++accepted;
          if (proposal > ALPHAMAX) ++above;
        } else {
          EXPECT_EQ(c.Alpha[0], t.start);
        }
      }
      for (int k = 1; k < 3; ++k) EXPECT_EQ(c.Alpha[k], c.Alpha[0]) << "entries stay equal";
    }
    SCOPED_TRACE(testing::Message() << "uniform " << t.uniform_prior << " start " << t.start);
    EXPECT_GT(refused, 20);
    EXPECT_GT(accepted, 20);
    EXPECT_EQ(above > 0, t.expect_above_max);
  }
}

TEST_F(AlphaTest, NoAdmixtureUpdatesAlphaOnlyInItsFirstIterations) {
  struct Case {
    int admburnin, burnin;
    int last_updated;  // iterations 0 .. last_updated consume random numbers
  };
  const Case cases[] = {{5, 10, 4}, {20, 10, 10}};
  for (const Case& t : cases) {
    const ScopedParams params;
    NOADMIX = 1;
    ADMBURNIN = t.admburnin;
    BURNIN = t.burnin;
    Chain c;
    MakeModel(c, 2, 2, 1, 2, 2);
    for (double& q : c.Q) q = 0.5;
    for (double& a : c.Alpha) a = 1.0;
    for (int iter = 0; iter < 25; ++iter) {
      SeedRandom(iter + 1);
      const int32_t untouched = NextRandom();
      SeedRandom(iter + 1);
      UpdateAlpha(c.Q.data(), c.Alpha.data(), c.Individuals.data(), iter);
      EXPECT_EQ(NextRandom() != untouched, iter <= t.last_updated)
          << "admburnin " << t.admburnin << " iter " << iter;
    }
  }
}

// Log posterior density of a shared alpha given the rows of Q: uniform or gamma prior times
// the symmetric Dirichlet densities, with every entry floored at 1e-50 as the update does.
double LogPosteriorAlpha(const Chain& c, double alpha) {
  const int K = MAXPOPS;
  double d = UNIFPRIORALPHA ? 0.0 : (ALPHAPRIORA - 1) * std::log(alpha) - alpha / ALPHAPRIORB;
  for (int i = 0; i < NUMINDS; ++i) {
    d += std::lgamma(K * alpha) - K * std::lgamma(alpha);
    for (int k = 0; k < K; ++k) d += (alpha - 1) * std::log(std::max(c.Q[QIndex(i, k)], 1e-50));
  }
  return d;
}

TEST_F(AlphaTest, SharedAlphaSamplesItsPosteriorGivenQ) {
  struct Case {
    int uniform_prior;
    double a, b;  // gamma prior
  };
  const Case cases[] = {{1, 0, 0}, {0, 3.0, 0.1}};
  for (const Case& t : cases) {
    const ScopedParams params;
    SeedRandom(2024 + t.uniform_prior);
    UNIFPRIORALPHA = t.uniform_prior;
    ALPHAPRIORA = t.a;
    ALPHAPRIORB = t.b;
    ALPHAPROPSD = 0.1;
    Chain c;
    MakeModel(c, 60, 2, 1, 3, 2);
    const double true_alpha[3] = {0.6, 0.6, 0.6};
    for (int i = 0; i < 60; ++i) RDirichlet(true_alpha, 3, c.Q.data() + QIndex(i, 0));
    for (double& a : c.Alpha) a = 1.0;
    // The truth by quadrature over (0, 10), relative to the density at a reference point.
    const double ref = LogPosteriorAlpha(c, 0.6);
    auto density = [&](double a) { return std::exp(LogPosteriorAlpha(c, a) - ref); };
    const double norm = Integrate(density, 1e-6, 10, 20000);
    const double mean =
        Integrate([&](double a) { return a * density(a); }, 1e-6, 10, 20000) / norm;
    const double second =
        Integrate([&](double a) { return a * a * density(a); }, 1e-6, 10, 20000) / norm;
    const double var = second - mean * mean;

    std::vector<double> series;
    for (int iter = 0; iter < 30000; ++iter) {
      UpdateAlpha(c.Q.data(), c.Alpha.data(), c.Individuals.data(), iter);
      if (iter >= 1000) series.push_back(c.Alpha[0]);
      ASSERT_EQ(c.Alpha[2], c.Alpha[0]);
    }
    const double se = BatchMeanSE(series);
    SCOPED_TRACE(testing::Message() << "uniform prior " << t.uniform_prior << " mean " << mean
                                    << " sd " << std::sqrt(var));
    ASSERT_LT(se, 0.1 * std::sqrt(var));
    EXPECT_NEAR(Mean(series), mean, 4.5 * se);
    EXPECT_NEAR(Variance(series), var, 0.2 * var);
  }
}

TEST_F(AlphaTest, ClusterAlphasMoveTowardsTheValuesThatMadeQ) {
  POPALPHAS = 1;
  ALPHAPROPSD = 0.1;
  const int N = 400;
  Chain c;
  MakeModel(c, N, 2, 1, 3, 2);
  const double true_alpha[3] = {0.4, 1.5, 4.0};
  for (int i = 0; i < N; ++i) RDirichlet(true_alpha, 3, c.Q.data() + QIndex(i, 0));
  for (double& a : c.Alpha) a = 1.0;
  std::vector<double> series[3];
  for (int iter = 0; iter < 8000; ++iter) {
    UpdateAlpha(c.Q.data(), c.Alpha.data(), c.Individuals.data(), iter);
    if (iter >= 2000)
      for (int k = 0; k < 3; ++k) series[k].push_back(c.Alpha[k]);
  }
  // With 400 rows the posterior of each alpha has a relative spread of roughly 5 to 8 per
  // cent; a bound of 20 per cent catches an update that ignores Q or mixes up clusters.
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(Mean(series[k]), true_alpha[k], 0.2 * true_alpha[k]) << k;
  EXPECT_LT(Mean(series[0]), Mean(series[1]));
  EXPECT_LT(Mean(series[1]), Mean(series[2]));
}

// The tuned move on ln alpha (TUNEALPHA) against the posterior of the Alpha given fixed rows of
// Q from an independent reference, alpha_reference.py (quadrature in numpy, written from the
// model): the means within their standard errors (batch means) and the variances within 10 %.
// The cases: a small shared alpha (where the plain step of 0.025 is hardly ever accepted), a
// gamma prior, a broad posterior of a few rows (a move without the Jacobian of the log scale
// samples the density divided by alpha, a mean some 30 standard errors too low), and one
// alpha per cluster. The tuning brings the acceptance near its target.
TEST_F(AlphaTest, TunedMoveSamplesThePosteriorOfAnIndependentReference) {
  const char kPython[] = "/usr/bin/python3";
  if (RunProgram("/", {"-c", "import numpy"}, kPython, 60).status != 0) {
    if (std::getenv("CI")) FAIL() << "python3-numpy must be installed in CI (.ci/run installs it)";
    GTEST_SKIP() << "no numpy for " << kPython << " (Debian package python3-numpy)";
  }
  struct Case {
    const char* name;
    int popalphas, uniform_prior;
    double a, b;  // gamma prior
    int rows, clusters;
    std::vector<double> truth;  // the Dirichlet parameters the rows are drawn from
  };
  const Case cases[] = {
      {"small shared alpha", 0, 1, 0, 0, 50, 3, {0.08, 0.08, 0.08}},
      {"gamma prior", 0, 0, 2.0, 0.5, 30, 4, {1.5, 1.5, 1.5, 1.5}},
      {"few rows", 0, 0, 1.0, 1.0, 4, 2, {0.7, 0.7}},
      {"one per cluster", 1, 1, 0, 0, 40, 2, {0.3, 2.0}},
  };
  const std::string dir = MakeTempDir();
  const std::string script =
      std::string(QUORVEN_SOURCE_DIR) + "/tests/sampler/alpha_reference.py";
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    const ScopedParams params;
    SeedRandom(77);
    TUNEALPHA = 1;
    POPALPHAS = t.popalphas;
    UNIFPRIORALPHA = t.uniform_prior;
    ALPHAMAX = 10.0;
    ALPHAPRIORA = t.a;
    ALPHAPRIORB = t.b;
    BURNIN = 2000;
    Chain c;
    MakeModel(c, t.rows, 2, 1, t.clusters, 2);
    std::ostringstream rows;
    rows.precision(17);
    rows << t.rows << " " << t.clusters << "\n";
    for (int i = 0; i < t.rows; ++i) {
      double* q = c.Q.data() + QIndex(i, 0);
      RDirichlet(t.truth.data(), t.clusters, q);
      // Shares far above the floor of the densities, so that both sides take the same rows.
      double sum = 0.0;
      for (int k = 0; k < t.clusters; ++k) sum += (q[k] = std::max(q[k], 1e-12));
      for (int k = 0; k < t.clusters; ++k) rows << (k ? " " : "") << (q[k] /= sum);
      rows << "\n";
    }
    WriteFile(dir + "/q.txt", rows.str());
    const RunResult r = RunProgram(
        dir,
        {script, "q.txt", t.popalphas ? "0" : "1", t.uniform_prior ? "1" : "0", "10",
         std::to_string(t.a), std::to_string(t.b)},
        kPython, 120);
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::pair<double, double>> reference;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string name;
      std::getline(fields, name, '\t');
      fields >> reference[name].first >> reference[name].second;
    }
    const int n = t.popalphas ? t.clusters : 1;
    ASSERT_EQ(reference.size(), static_cast<size_t>(n)) << r.out;

    Chain tuned;
    tuned.alpha_tuning.log_step.assign(static_cast<size_t>(MAXPOPS), 0.0);
    StartAlphaTuning(tuned.alpha_tuning);
    for (double& a : c.Alpha) a = 1.0;
    std::vector<std::vector<double>> series(static_cast<size_t>(n));
    for (int iter = 0; iter < BURNIN + 40000; ++iter) {
      UpdateAlphaLog(c.Q.data(), c.Alpha.data(), c.Individuals.data(), iter,
                     tuned.alpha_tuning);
      if (iter >= BURNIN)
        for (int k = 0; k < n; ++k) series[k].push_back(c.Alpha[k]);
      if (!t.popalphas) {
        ASSERT_EQ(c.Alpha[t.clusters - 1], c.Alpha[0]);
      }
    }
    for (int k = 0; k < n; ++k) {
      const std::string name = t.popalphas ? "alpha_" + std::to_string(k + 1) : "alpha";
      const double mean = reference[name].first, var = reference[name].second;
      const double se = BatchMeanSE(series[k]);
      SCOPED_TRACE(testing::Message() << name << " mean " << mean << " sd " << std::sqrt(var));
      ASSERT_LT(se, 0.05 * std::sqrt(var));
      EXPECT_NEAR(Mean(series[k]), mean, 4.5 * se);
      EXPECT_NEAR(Variance(series[k]), var, 0.1 * var);
    }
    const double rate = static_cast<double>(tuned.alpha_tuning.accepted) /
                        static_cast<double>(tuned.alpha_tuning.proposed);
    EXPECT_EQ(tuned.alpha_tuning.proposed, int64_t{40000} * kAlphaProposals * n);
    EXPECT_GT(rate, 0.3);
    EXPECT_LT(rate, 0.5);
  }
}

}  // namespace
