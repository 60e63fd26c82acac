// The marginal ancestry move on its own: its Dirichlet density, the posterior of one
// individual's ancestry given fixed frequencies (worked out by numerical integration), the
// guard against vanishing components, the burn-in tuning, and independence of the order and
// the threads the individuals run on.
#include "sampler/marginal_q.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "chain_harness.h"
#include "base/params.h"
#include "base/thread_pool.h"
#include "numeric/random.h"
#include "report/sums.h"

namespace {

class MarginalQTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PresetValues();
    RANDOMIZE = 0;
    MARGINALQ = 1;
    MISSING = -999;
  }
};

TEST_F(MarginalQTest, DirichletDensityMatchesHandValues) {
  MAXPOPS = 2;
  // Beta(2, 3) at 0.4: 12 * 0.4 * 0.6^2 = 1.728.
  const double beta2[] = {2.0, 3.0}, x2[] = {0.4, 0.6};
  EXPECT_NEAR(LogDirichletDensity(beta2, x2), std::log(1.728), 1e-12);
  MAXPOPS = 3;
  // Dirichlet(1, 1, 1) is uniform on the simplex, of density Gamma(3) = 2.
  const double beta3[] = {1.0, 1.0, 1.0}, x3[] = {0.2, 0.5, 0.3};
  EXPECT_NEAR(LogDirichletDensity(beta3, x3), std::log(2.0), 1e-12);
  // Dirichlet(0.5, 2, 1) at (0.25, 0.25, 0.5): Gamma(3.5) / (Gamma(0.5) Gamma(2) Gamma(1))
  // * 0.25^-0.5 * 0.25 = (15 sqrt(pi) / 8) / sqrt(pi) * 2 * 0.25 = 0.9375.
  const double beta4[] = {0.5, 2.0, 1.0}, x4[] = {0.25, 0.25, 0.5};
  EXPECT_NEAR(LogDirichletDensity(beta4, x4), std::log(0.9375), 1e-12);
}

// E[f(q)] under the density prop. to like(q) q^(a-1) (1-q)^(a-1) on (0, 1), by the midpoint
// rule after the substitution q = s^(1/a) / 2 near 0 (and its mirror near 1), which removes
// the singularity of the prior at the ends when a < 1.
double PosteriorExpectation(double a, const std::function<double(double)>& like,
                            const std::function<double(double)>& f) {
  auto half = [&](const std::function<double(double)>& g) {
    // Integral over (0, 1/2) of g(q) q^(a-1) (1-q)^(a-1) dq.
    auto h = [&](double s) {
      const double q = 0.5 * std::pow(s, 1.0 / a);
      return g(q) * std::pow(1.0 - q, a - 1.0);
    };
    return std::pow(0.5, a) / a * Integrate(h, 0.0, 1.0, 200000);
  };
  auto mirror = [](const std::function<double(double)>& g) {
    return [g](double q) { return g(1.0 - q); };
  };
  auto fl = [&](double q) { return f(q) * like(q); };
  const double num = half(fl) + half(mirror(fl));
  const double den = half(like) + half(mirror(like));
  return num / den;
}

// One individual, two clusters, fixed frequencies: the chain of the move alone (tuned in its
// burn-in, then fixed) has the posterior mean and variance of q_1 found by integration. The
// cases cover weak data with Alpha below 1 (mass piled at both ends), stronger data, every
// copy missing (the Beta(a, a) prior itself, down to a = 0.05 where proposals reach 1e-30 and
// below), and Alpha per cluster.
TEST_F(MarginalQTest, OneIndividualSamplesItsExactPosterior) {
  struct Case {
    double alpha1, alpha2;
    int loci;
    bool all_missing;
  };
  const Case cases[] = {
      {0.4, 0.4, 3, false}, {1.0, 1.0, 12, false}, {2.0, 2.0, 40, false},
      {0.05, 0.05, 4, true}, {0.4, 0.4, 1, true},   {0.7, 1.6, 6, false},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(testing::Message() << "alpha " << cs.alpha1 << "," << cs.alpha2 << " loci "
                                    << cs.loci);
    Chain c;
    MakeModel(c, 1, 2, cs.loci, 2, 2);
    BURNIN = 500;
    // Frequencies of allele 0 in the two clusters differ from locus to locus; the genotypes
    // are fixed, one copy in seven missing.
    for (int l = 0; l < cs.loci; ++l) {
      const double f0 = 0.15 + 0.7 * ((l * 37) % 11) / 10.0;
      const double f1 = 0.85 - 0.6 * ((l * 53) % 7) / 6.0;
      c.Freq(l, 0, 0) = f0;
      c.Freq(l, 0, 1) = 1.0 - f0;
      c.Freq(l, 1, 0) = f1;
      c.Freq(l, 1, 1) = 1.0 - f1;
      for (int j = 0; j < 2; ++j)
        c.Geno(0, j, l) = cs.all_missing || (l * 2 + j) % 7 == 3 ? MISSING : (l + j * l / 2) % 2;
    }
    c.Alpha[0] = cs.alpha1;
    c.Alpha[1] = cs.alpha2;
    c.Anc(0, 0) = 0.5;
    c.Anc(0, 1) = 0.5;
    StartMarginalQ(c.marginal, c.Genotype.data(), 12345);

    auto like = [&](double q) {
      double s = 0.0;
      for (int j = 0; j < 2; ++j)
        for (int l = 0; l < cs.loci; ++l) {
          const int g = c.Geno(0, j, l);
          if (g == MISSING) continue;
          s += std::log(q * c.Freq(l, 0, g) + (1.0 - q) * c.Freq(l, 1, g));
        }
      return std::exp(s);
    };
    // The two clusters' Alphas differ: the prior of q_1 is then Beta(alpha1, alpha2); fold the
    // difference into the likelihood so that the substitution uses alpha1 at both ends.
    const double a = cs.alpha1;
    auto like_prior = [&](double q) { return like(q) * std::pow(1.0 - q, cs.alpha2 - a); };
    const double mean =
        PosteriorExpectation(a, like_prior, [](double q) { return q; });
    const double second =
        PosteriorExpectation(a, like_prior, [](double q) { return q * q; });
    const double variance = second - mean * mean;

    const int steps = 120000;
    std::vector<double> draws, squares;
    for (int it = 0; it < BURNIN + steps; ++it) {
      MarginalQStep(0, it, c.Genotype.data(), c.Q.data(), c.P.data(), c.Alpha.data(),
                    c.marginal, c.work.marginal.data());
      ASSERT_NEAR(c.Anc(0, 0) + c.Anc(0, 1), 1.0, 1e-12);
      if (it < BURNIN) continue;
      draws.push_back(c.Anc(0, 0));
      squares.push_back((c.Anc(0, 0) - mean) * (c.Anc(0, 0) - mean));
    }
    EXPECT_NEAR(Mean(draws), mean, 4.0 * BatchMeanSE(draws));
    EXPECT_NEAR(Mean(squares), variance, 4.0 * BatchMeanSE(squares));
    // The tuning has brought the acceptance near its aim (without data the widest proposal,
    // c_i at its least, is still accepted more often).
    const double rate = static_cast<double>(c.marginal.accepted[0]) / c.marginal.proposed[0];
    EXPECT_GT(rate, 0.15);
    if (!cs.all_missing) {
      EXPECT_LT(rate, 0.5);
    }
  }
}

// A vector with a component below the smallest one the move works on is left as it is, and
// draws near the floor never store a component below it. The second individual starts inside
// the simplex; at Alpha 0.02 the prior drives its components down by many orders of magnitude.
TEST_F(MarginalQTest, VanishingComponentsAreNeitherProposedNorMovedFrom) {
  Chain c;
  MakeModel(c, 2, 2, 5, 3, 2);
  BURNIN = 0;
  for (int l = 0; l < 5; ++l)
    for (int k = 0; k < 3; ++k) {
      c.Freq(l, k, 0) = 0.2 + 0.3 * k;
      c.Freq(l, k, 1) = 0.8 - 0.3 * k;
    }
  for (int& g : c.Genotype) g = 0;
  for (int k = 0; k < 3; ++k) c.Alpha[k] = 0.02;
  StartMarginalQ(c.marginal, c.Genotype.data(), 1);
  c.Anc(0, 0) = 1e-320;  // a subnormal, as a Gibbs draw with a tiny Alpha can leave
  c.Anc(0, 1) = 0.5;
  c.Anc(0, 2) = 0.5;
  c.Anc(1, 0) = 0.2;
  c.Anc(1, 1) = 0.3;
  c.Anc(1, 2) = 0.5;
  double smallest = 1.0;
  for (int it = 0; it < 2000; ++it) {
    EXPECT_FALSE(MarginalQStep(0, it, c.Genotype.data(), c.Q.data(), c.P.data(),
                               c.Alpha.data(), c.marginal, c.work.marginal.data()));
    MarginalQStep(1, it, c.Genotype.data(), c.Q.data(), c.P.data(), c.Alpha.data(), c.marginal,
                  c.work.marginal.data());
    double sum = 0.0;
    for (int k = 0; k < 3; ++k) {
      ASSERT_GE(c.Anc(1, k), kMarginalQTiny);
      sum += c.Anc(1, k);
      smallest = std::min(smallest, c.Anc(1, k));
    }
    ASSERT_NEAR(sum, 1.0, 1e-12);
  }
  EXPECT_EQ(c.Anc(0, 0), 1e-320);
  EXPECT_EQ(c.Anc(0, 1), 0.5);
  // The second individual did move, far toward the floor.
  EXPECT_GT(c.marginal.accepted[1], 0);
  EXPECT_LT(smallest, 1e-20);
}

// The sweep gives the same vectors whatever the number of threads, and each individual's
// step the same result in any order: its random numbers are its own.
TEST_F(MarginalQTest, ResultsDoNotDependOnThreadsOrOrder) {
  SimOptions o;
  o.numinds = 37;
  o.numloci = 60;
  o.K = 3;
  o.numalleles = 2;
  o.alpha = 0.5;
  o.missing = 0.02;
  o.seed = 4;
  BURNIN = 5;
  NUMREPS = 5;
  MAXPOPS = 3;
  Chain base;
  LoadSimulated(base, Simulate(o), false);
  InitializeChain(base);
  RunChain(base);  // a state of the whole chain to start from

  auto sweeps = [&](int threads, bool reverse) {
    ModelArray<double> Q = base.Q;
    MarginalQState state = base.marginal;
    ThreadPool pool(threads);
    ModelArray<double> scratch(MarginalQScratchSize() * threads);
    for (int it = 0; it < 20; ++it) {
      if (reverse) {
        for (int64_t i = NUMINDS - 1; i >= 0; --i)
          MarginalQStep(i, it, base.Genotype.data(), Q.data(), base.P.data(),
                        base.Alpha.data(), state, scratch.data());
      } else {
        UpdateQMarginal(base.Genotype.data(), Q.data(), base.P.data(), base.Alpha.data(), it,
                        base.Individuals.data(), state, scratch.data(), &pool);
      }
    }
    return std::vector<double>(Q.begin(), Q.end());
  };
  const std::vector<double> one = sweeps(1, false);
  EXPECT_EQ(sweeps(4, false), one);
  EXPECT_EQ(sweeps(3, false), one);
  EXPECT_EQ(sweeps(1, true), one);
  EXPECT_NE(std::vector<double>(base.Q.begin(), base.Q.end()), one);
}

// The tuning of c_i runs in the burn-in only: afterwards the concentrations stay as they are
// and the acceptances are counted instead.
TEST_F(MarginalQTest, TuningEndsWithTheBurnIn) {
  SimOptions o;
  o.numinds = 12;
  o.numloci = 40;
  o.K = 2;
  o.numalleles = 2;
  o.seed = 9;
  MAXPOPS = 2;
  BURNIN = 30;
  NUMREPS = 40;
  Chain c;
  LoadSimulated(c, Simulate(o), false);
  InitializeChain(c);
  std::vector<double> at_start(c.marginal.log_conc.begin(), c.marginal.log_conc.end());
  std::vector<double> at_end_of_burnin;
  RunChain(c, [&](int iter) {
    if (iter == BURNIN - 1)
      at_end_of_burnin.assign(c.marginal.log_conc.begin(), c.marginal.log_conc.end());
    if (iter < BURNIN) {
      for (int64_t i = 0; i < NUMINDS; ++i) ASSERT_EQ(c.marginal.proposed[i], 0);
    }
  });
  EXPECT_NE(at_end_of_burnin, at_start);
  EXPECT_EQ(std::vector<double>(c.marginal.log_conc.begin(), c.marginal.log_conc.end()),
            at_end_of_burnin);
  for (int64_t i = 0; i < NUMINDS; ++i) EXPECT_EQ(c.marginal.proposed[i], NUMREPS);
}

// Individuals whose ancestry their population prior sets are not touched.
TEST_F(MarginalQTest, PopulationPriorIndividualsAreLeftAlone) {
  Chain c;
  MakeModel(c, 3, 2, 4, 2, 2);
  USEPOPINFO = 1;
  for (int l = 0; l < 4; ++l)
    for (int k = 0; k < 2; ++k) {
      c.Freq(l, k, 0) = 0.3 + 0.4 * k;
      c.Freq(l, k, 1) = 0.7 - 0.4 * k;
    }
  for (int& g : c.Genotype) g = 1;
  for (int i = 0; i < 3; ++i) {
    c.Individuals[i].popflag = i == 1;
    c.Anc(i, 0) = 0.5;
    c.Anc(i, 1) = 0.5;
  }
  c.Alpha[0] = c.Alpha[1] = 1.0;
  StartMarginalQ(c.marginal, c.Genotype.data(), 3);
  for (int it = 0; it < 50; ++it)
    UpdateQMarginal(c.Genotype.data(), c.Q.data(), c.P.data(), c.Alpha.data(), it,
                    c.Individuals.data(), c.marginal, c.work.marginal.data());
  EXPECT_EQ(c.Anc(1, 0), 0.5);
  EXPECT_NE(c.Anc(0, 0), 0.5);
  EXPECT_NE(c.Anc(2, 0), 0.5);
}

// With the move on, the ln likelihood of every iteration after the burn-in and of the second
// half of the burn-in is the sum of the move's values of the individuals (those with a
// population prior, which the move leaves alone, included): the likelihood of the data given
// the iteration's Q and P to rounding, and the same bits on any number of threads.
TEST_F(MarginalQTest, LikelihoodOfTheIterationsIsTheSumOfTheMovesValues) {
  SimOptions o;
  o.numinds = 24;
  o.numloci = 50;
  o.K = 3;
  o.numalleles = 2;
  o.alpha = 0.5;
  o.missing = 0.03;
  o.seed = 6;
  MAXPOPS = 3;
  BURNIN = 200;  // long enough for the trend check, which takes the likelihood of its half
  NUMREPS = 10;
  LABEL = 1;
  POPDATA = 1;
  POPFLAG = PHENOTYPE = EXTRACOLS = 0;
  const SimData sim = Simulate(o);
  std::vector<double> one;
  for (int threads : {1, 2, 3, 5}) {
    THREADS = threads;
    Chain c;
    LoadSimulated(c, sim, false);
    // One individual's ancestry set by its population, so that the move passes it over.
    USEPOPINFO = 1;
    c.Individuals[4].popflag = 1;
    c.Individuals[4].pop = 2;
    SeedRandom(8);
    InitializeChain(c);
    c.overlap_like = true;
    std::vector<double> likes;
    int checked = 0;
    EXPECT_TRUE(c.trend_has_like);
    RunChain(c, [&](int iter) {
      if (iter < c.trend_start) return;
      const double like = Settled(c).OriginLike;
      likes.push_back(like);
      const double direct = CalcLike(c.Genotype.data(), c.Q.data(), c.P.data());
      EXPECT_NEAR(like, direct, 1e-10 * std::fabs(direct)) << iter;
      ++checked;
    });
    USEPOPINFO = 0;
    EXPECT_EQ(checked, BURNIN / 2 + NUMREPS);
    if (threads == 1)
      one = likes;
    else
      EXPECT_EQ(likes, one) << threads << " threads";
  }
}

}  // namespace
