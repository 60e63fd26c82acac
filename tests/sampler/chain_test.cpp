// Whole chains run in-process: sampling the prior, recovering simulated structure, population
// priors, Alpha and Lambda inference, model choice and repeatability.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "chain_harness.h"
#include "base/params.h"
#include "init/em_start.h"
#include "numeric/random.h"
#include "report/sums.h"
#include "simulate/simulate.h"
#include "support/scoped_params.h"

namespace {

class ChainTest : public ::testing::Test {
 protected:
  // The presets for every test, and every key put back after it.
  ScopedParams params_;

  void SetUp() override {
    RANDOMIZE = 0;
    UPDATEFREQ = 100;
  }
};

SimData SimulateData(int numinds, int numloci, int K, bool admixture, double alpha,
                     uint64_t seed, int numalleles = 10, double lambda = 1.0) {
  SimOptions o;
  o.numinds = numinds;
  o.numloci = numloci;
  o.K = K;
  o.admixture = admixture;
  o.alpha = alpha;
  o.numalleles = numalleles;
  o.lambda = lambda;
  o.seed = seed;
  return Simulate(o);
}

// Regularised incomplete beta function by integration of the density (a, b >= 1).
double BetaCdf(double x, double a, double b) {
  auto density = [&](double t) { return std::pow(t, a - 1) * std::pow(1 - t, b - 1); };
  return Integrate(density, 0, x, 4000) / Integrate(density, 0, 1, 4000);
}

// With no genotype observed every update draws from its prior: Q rows are Dirichlet(ALPHA)
// draws (both the Gibbs and the Metropolis update), P vectors Dirichlet(LAMBDA). Successive
// draws are independent, so plain standard errors apply.
TEST_F(ChainTest, WithoutDataTheChainSamplesThePriors) {
  const int K = 3;
  MAXPOPS = K;
  ALPHA = 1.5;
  LAMBDA = 0.5;
  INFERALPHA = 0;
  INFERLAMBDA = 0;
  METROFREQ = 10;
  BURNIN = 10;
  NUMREPS = 800;
  ANCESTDIST = 1;
  NUMBOXES = 10;
  PRINTQSD = 1;
  Chain c;
  LoadSimulated(c, SimulateData(40, 12, K, true, 1.0, 5, 5), false);
  InitializeChain(c);
  // The alleles are known (NumAlleles), but no copy is observed any more.
  for (int& g : c.Genotype) g = MISSING;
  for (int& z : c.Z) z = ORIGIN_MISSING;
  SeedRandom(77);

  std::vector<double> q_draws[K], p_draws[5];
  RunChain(c, [&](int iter) {
    if (iter < BURNIN) return;
    for (int i = 0; i < NUMINDS; ++i)
      for (int k = 0; k < K; ++k) q_draws[k].push_back(c.Anc(i, k));
    for (int l = 0; l < NUMLOCI; ++l) {
      if (c.NumAlleles[l] != 5) continue;  // an allele may be absent from the simulated data
      for (int k = 0; k < K; ++k)
        for (int a = 0; a < 5; ++a) p_draws[a].push_back(c.Freq(l, k, a));
    }
  });

  const double n_q = q_draws[0].size();
  const double m_q = 1.0 / K, var_q = m_q * (1 - m_q) / (K * ALPHA + 1);
  for (int k = 0; k < K; ++k) {
    EXPECT_NEAR(Mean(q_draws[k]), m_q, 4.5 * std::sqrt(var_q / n_q)) << k;
    EXPECT_NEAR(Variance(q_draws[k]), var_q, 0.04 * var_q) << k;
  }
  const double A = 5, m_p = 1.0 / A, var_p = m_p * (1 - m_p) / (A * LAMBDA + 1);
  ASSERT_GT(p_draws[0].size(), 0.5 * NUMLOCI * K * NUMREPS);
  for (int a = 0; a < 5; ++a) {
    EXPECT_NEAR(Mean(p_draws[a]), m_p, 4.5 * std::sqrt(var_p / p_draws[a].size())) << a;
    EXPECT_NEAR(Variance(p_draws[a]), var_p, 0.06 * var_p) << a;
  }

  // The sums: QSum / NUMREPS averages to 1/K; the histogram of every Q[i][k] follows the
  // Beta(ALPHA, (K - 1) ALPHA) marginal (chi-square over the ten boxes, 9 degrees of freedom;
  // 45 is far beyond its 1e-5 quantile of about 37.7).
  double qsum = 0.0;
  for (int i = 0; i < NUMINDS; ++i) qsum += c.QSum[QIndex(i, 1)];
  EXPECT_NEAR(qsum / (NUMINDS * NUMREPS), m_q, 4.5 * std::sqrt(var_q / n_q));
  for (int k = 0; k < K; ++k) {
    double chi2 = 0.0;
    const double total = double(NUMINDS) * NUMREPS;
    for (int b = 0; b < NUMBOXES; ++b) {
      double observed = 0.0;
      for (int i = 0; i < NUMINDS; ++i) observed += c.AncestDistCounts[AncestDistIndex(i, k, b)];
      const double expected = total * (BetaCdf((b + 1.0) / NUMBOXES, ALPHA, (K - 1) * ALPHA) -
                                       BetaCdf(double(b) / NUMBOXES, ALPHA, (K - 1) * ALPHA));
      chi2 += (observed - expected) * (observed - expected) / expected;
    }
    EXPECT_LT(chi2, 45.0) << "cluster " << k;
  }

  // The squares of the draws after the burn-in and of no others (PRINTQSD): each individual's
  // posterior variance from them is the prior's, averaged over the individuals.
  ASSERT_EQ(c.QSqSum.size(), c.QSum.size());
  for (int k = 0; k < K; ++k) {
    double variance = 0.0;
    for (int i = 0; i < NUMINDS; ++i) {
      double squares = 0.0;
      for (int t = 0; t < NUMREPS; ++t) {
        const double q = q_draws[k][static_cast<size_t>(t) * NUMINDS + i];
        squares += q * q;
      }
      EXPECT_NEAR(c.QSqSum[QIndex(i, k)], squares, 1e-9 * squares) << i << " " << k;
      const double mean = c.QSum[QIndex(i, k)] / NUMREPS;
      variance += (c.QSqSum[QIndex(i, k)] / NUMREPS - mean * mean) / NUMINDS;
    }
    EXPECT_NEAR(variance, var_q, 0.04 * var_q) << k;
  }
}

// Mean absolute difference between the true ancestry and the posterior mean, after the best
// matching of cluster labels.
std::vector<double> PosteriorMeanQ(const Chain& c, int n) {
  std::vector<double> mean(c.QSum.begin(), c.QSum.end());
  for (double& v : mean) v /= n;
  return mean;
}

double AncestryError(const SimData& sim, const Chain& c, int n) {
  const int K = sim.options.K;
  const std::vector<double> mean = PosteriorMeanQ(c, n);
  const std::vector<int> perm = BestLabelMatch(sim.q, mean.data(), NUMINDS, K, MAXPOPS);
  double err = 0.0;
  for (int i = 0; i < NUMINDS; ++i)
    for (int k = 0; k < K; ++k) err += std::fabs(sim.q[i * K + k] - mean[i * MAXPOPS + perm[k]]);
  return err / (NUMINDS * K);
}

// Admixture model, K = 3, 250 individuals with Dirichlet(1) ancestry, 50 loci of 10 alleles
// (100 allele copies per individual). The bound of 0.095 on the mean absolute error of the
// posterior mean comes from the posterior itself: on these data the exact posterior mean of
// each individual's ancestry given the true frequencies and Alpha (found by weighting 40000
// prior draws by their likelihood) is off by 0.067 to 0.070 on average over three simulated
// data sets, and not knowing the frequencies adds about 0.01. A sampler that ignores the
// data (every row near 1/3) scores about 0.20, and one that confuses clusters far more.
TEST_F(ChainTest, AdmixtureModelRecoversSimulatedAncestry) {
  MAXPOPS = 3;
  BURNIN = 300;
  NUMREPS = 400;
  const SimData sim = SimulateData(250, 50, 3, true, 1.0, 12);
  Chain c;
  LoadSimulated(c, sim, false);
  SeedRandom(2);
  InitializeChain(c);
  RunChain(c);
  const double err = AncestryError(sim, c, NUMREPS);
  EXPECT_LT(err, 0.095);
  // Alpha was inferred: the data were made with 1.
  double alpha = c.AlphaSum[0] / NUMREPS;
  EXPECT_GT(alpha, 0.7);
  EXPECT_LT(alpha, 1.4);
}

TEST_F(ChainTest, NoAdmixtureModelAssignsIndividualsToTheirSources) {
  MAXPOPS = 3;
  NOADMIX = 1;
  ADMBURNIN = 50;
  BURNIN = 150;
  NUMREPS = 200;
  const SimData sim = SimulateData(150, 25, 3, false, 1.0, 21);
  Chain c;
  LoadSimulated(c, sim, false);
  SeedRandom(3);
  InitializeChain(c);
  RunChain(c);
  const std::vector<int> perm =
      BestLabelMatch(sim.q, PosteriorMeanQ(c, NUMREPS).data(), NUMINDS, 3, 3);
  int correct = 0;
  for (int i = 0; i < NUMINDS; ++i) {
    int best = 0;
    for (int k = 1; k < 3; ++k)
      if (c.QSum[QIndex(i, k)] > c.QSum[QIndex(i, best)]) best = k;
    if (best == perm[sim.true_pop[i] - 1]) ++correct;
    // Rows of the no-admixture model are indicators after ADMBURNIN.
    double ones = 0;
    for (int k = 0; k < 3; ++k) ones += (c.Anc(i, k) == 1.0);
    EXPECT_EQ(ones, 1) << i;
  }
  EXPECT_GE(correct, NUMINDS * 95 / 100);
}

// Individuals wholly from one of three populations, each labelled with its population but
// one, labelled with another. With MIGRPRIOR = 0.05 that one must come out as an immigrant
// from its true population (and as the most likely migrant of all), while the others keep
// their labels on the whole.
TEST_F(ChainTest, PopulationPriorFlagsAMislabelledIndividualAsAMigrant) {
  MAXPOPS = 3;
  USEPOPINFO = 1;
  MIGRPRIOR = 0.05;
  GENSBACK = 2;
  BURNIN = 100;
  NUMREPS = 200;
  SimData sim = SimulateData(90, 40, 3, false, 1.0, 31);
  const int wrong = 7;
  const int true_label = sim.true_pop[wrong];
  sim.pop = sim.true_pop;
  sim.pop[wrong] = true_label % 3 + 1;  // labelled with another population
  Chain c;
  LoadSimulated(c, sim, true);
  SeedRandom(4);
  InitializeChain(c);
  EXPECT_EQ(INFERALPHA, 0) << "every individual carries a prior";
  RunChain(c);
  const int G1 = GENSBACK + 1;
  auto prob = [&](int i, int k, int g) {
    return c.PopInfoProbs[PopInfoIndex(i, k, g)] / NUMREPS;
  };
  EXPECT_GT(prob(wrong, true_label - 1, 0), 0.8);
  EXPECT_LT(prob(wrong, sim.pop[wrong] - 1, 0), 0.05);
  double labelled_mean = 0.0, largest_other_migrant = 0.0;
  for (int i = 0; i < NUMINDS; ++i) {
    double total = 0.0;
    for (int k = 0; k < 3; ++k)
      for (int g = 0; g < G1; ++g) total += prob(i, k, g);
    EXPECT_NEAR(total, 1.0, 1e-9) << i;
    if (i == wrong) continue;
    const double stays = prob(i, sim.pop[i] - 1, 0);
    labelled_mean += stays / (NUMINDS - 1);
    largest_other_migrant = std::max(largest_other_migrant, 1.0 - stays);
  }
  EXPECT_GT(labelled_mean, 0.9);
  EXPECT_LT(largest_other_migrant, 1.0 - prob(wrong, sim.pop[wrong] - 1, 0));
  // The ancestry of the flagged individuals follows the drawn hypotheses: the mislabelled
  // one spends most iterations wholly in its true population.
  EXPECT_GT(c.QSum[QIndex(wrong, true_label - 1)] / NUMREPS, 0.8);
}

// Alpha per cluster with data made from Alpha = (0.3, 1, 3). The three values mix slowly
// through Q and Z, so the chain is long enough for the posterior means to settle: on eight
// simulated data sets of this design they came to 0.21 .. 0.50, 0.72 .. 1.56 and 2.2 .. 4.4
// (the smallest lies above 0.3 in short chains, as tiny ancestry shares are uncertain). The
// bounds catch a chain that leaves the values at their start of 1 or mixes the clusters up.
// Frequencies from Dirichlet(0.5) keep the populations apart enough for every chain of this
// length to find them (ancestry error about 0.045).
TEST_F(ChainTest, ClusterAlphasMoveTowardsTheSimulatedValues) {
  MAXPOPS = 3;
  POPALPHAS = 1;
  ALPHA = 1.0;
  ALPHAPROPSD = 0.2;
  BURNIN = 1200;
  NUMREPS = 600;
  SimOptions o;
  o.numinds = 250;
  o.numloci = 60;
  o.K = 3;
  o.alphas = {0.3, 1.0, 3.0};
  o.lambda = 0.5;
  o.seed = 44;
  const SimData sim = Simulate(o);
  Chain c;
  LoadSimulated(c, sim, false);
  SeedRandom(2);
  InitializeChain(c);
  RunChain(c);
  EXPECT_LT(AncestryError(sim, c, NUMREPS), 0.07);
  const std::vector<int> perm =
      BestLabelMatch(sim.q, PosteriorMeanQ(c, NUMREPS).data(), NUMINDS, 3, 3);
  double alpha[3];
  for (int k = 0; k < 3; ++k) alpha[k] = c.AlphaSum[perm[k]] / NUMREPS;
  EXPECT_GT(alpha[0], 0.1);
  EXPECT_LT(alpha[0], 0.8);
  EXPECT_GT(alpha[1], 0.5);
  EXPECT_LT(alpha[1], 2.0);
  EXPECT_GT(alpha[2], 1.8);
  EXPECT_LT(alpha[2], 6.0);
}

// Frequencies drawn by hand with a different Lambda per population, individuals wholly from
// one population and labelled with it (MIGRPRIOR = 0 keeps them there), so that the chain
// infers the three Lambda values from the frequencies it samples.
TEST_F(ChainTest, ClusterLambdasMoveTowardsTheSimulatedValues) {
  const int K = 3, L = 40, A = 8, per_pop = 50;
  const double true_lambda[K] = {0.3, 1.0, 3.0};
  MAXPOPS = K;
  USEPOPINFO = 1;
  MIGRPRIOR = 0.0;
  POPSPECIFICLAMBDA = 1;
  INFERLAMBDA = 1;
  LAMBDA = 1.0;
  BURNIN = 200;
  NUMREPS = 400;
  NUMINDS = K * per_pop;
  NUMLOCI = L;
  LINES = 2;
  POPDATA = 1;
  POPFLAG = 1;
  Chain c;
  AllocateData(c);
  SeedRandom(61);
  std::vector<double> freqs(L * K * A), params(A);
  for (int l = 0; l < L; ++l)
    for (int k = 0; k < K; ++k) {
      std::fill(params.begin(), params.end(), true_lambda[k]);
      RDirichlet(params.data(), A, &freqs[(l * K + k) * A]);
    }
  for (int i = 0; i < NUMINDS; ++i) {
    const int k = i / per_pop;
    c.Individuals[i].pop = k + 1;
    c.Individuals[i].popflag = 1;
    for (int j = 0; j < 2; ++j)
      for (int l = 0; l < L; ++l) {
        const double u = rnd();
        double cum = 0.0;
        int a = 0;
        for (; a < A - 1; ++a) {
          cum += freqs[(l * K + k) * A + a];
          if (u < cum) break;
        }
        c.Geno(i, j, l) = 100 + a;
      }
  }
  InitializeChain(c);
  RunChain(c);
  for (int k = 0; k < K; ++k) {
    const double mean = c.LambdaSum[k] / NUMREPS;
    EXPECT_NEAR(mean, true_lambda[k], 0.4 * true_lambda[k]) << k;
  }
  EXPECT_LT(c.LambdaSum[0], c.LambdaSum[1]);
  EXPECT_LT(c.LambdaSum[1], c.LambdaSum[2]);
}

TEST_F(ChainTest, EstimatedLogProbabilityRanksTheTrueNumberOfClustersFirst) {
  const SimData sim = SimulateData(120, 20, 3, true, 0.5, 71, 10, 0.5);
  double logprob[4] = {0, 0, 0, 0};
  for (int K = 1; K <= 3; ++K) {
    const ScopedParams params;
    RANDOMIZE = 0;
    MAXPOPS = K;
    BURNIN = 300;
    NUMREPS = 400;
    Chain c;
    LoadSimulated(c, sim, false);
    SeedRandom(100 + K);
    InitializeChain(c);
    RunChain(c);
    logprob[K] = EstLogProb(Settled(c).LikeSum, Settled(c).LikeSqSum, NUMREPS);
  }
  EXPECT_GT(logprob[3], logprob[2]);
  EXPECT_GT(logprob[2], logprob[1]);
}

// The start near the best mode hands its Q to the chain: the Metropolis ancestry step of
// iteration 0, which otherwise starts every individual from the even vector, keeps it, so the
// first iteration stays near the EM fit (the frequencies drawn given the origins cost a little
// likelihood). Starting from the even vector instead loses most of what the fit gained over it.
TEST_F(ChainTest, TheFirstIterationKeepsTheAncestryOfTheEmStart) {
  struct Case {
    const char* name;
    bool converter_moves;  // FREQSCORR, MARGINALQ and TUNEDRIFT as the converter writes them
  };
  const Case cases[] = {{"preset moves", false}, {"converter moves", true}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    const ScopedParams params;
    MAXPOPS = 3;
    BURNIN = 10;
    NUMREPS = 0;
    EMSTARTS = 3;
    EMSTEPS = 40;
    if (t.converter_moves) {
      FREQSCORR = 1;
      INFERLAMBDA = 0;
      MARGINALQ = 1;
      TUNEDRIFT = 1;
    }
    ASSERT_EQ(METROFREQ > 0 ? 0 % METROFREQ : 1, 0) << "iteration 0 is a Metropolis step";
    const SimData sim = SimulateData(80, 400, 3, true, 0.5, 33, 2);
    Chain c;
    LoadSimulated(c, sim, false);
    SeedRandom(5);
    InitializeChain(c);
    const std::vector<double> start(c.Q.begin(), c.Q.end());
    const double like_start = EmLikelihood(c.Genotype.data(), c.Q.data(), c.P.data());
    std::vector<double> even(start.size(), 1.0 / MAXPOPS);
    const double like_even = EmLikelihood(c.Genotype.data(), even.data(), c.P.data());
    ASSERT_GT(like_start, like_even + 1000.0);
    RunIteration(c, 0);
    double ss = 0.0;
    for (size_t x = 0; x < start.size(); ++x) ss += (c.Q[x] - start[x]) * (c.Q[x] - start[x]);
    EXPECT_LT(std::sqrt(ss / static_cast<double>(start.size())), 0.05);
    const double like_after = EmLikelihood(c.Genotype.data(), c.Q.data(), c.P.data());
    EXPECT_GT(like_after, like_start - 0.2 * (like_start - like_even));
  }
}

TEST_F(ChainTest, AFixedSeedRepeatsTheRunExactly) {
  MAXPOPS = 2;
  BURNIN = 20;
  NUMREPS = 30;
  METROFREQ = 5;
  INFERLAMBDA = 1;
  const SimData sim = SimulateData(30, 10, 2, true, 1.0, 81);
  std::vector<double> qsum[2], psum[2];
  double like[2];
  for (int run = 0; run < 2; ++run) {
    Chain c;
    LoadSimulated(c, sim, false);
    SeedRandom(9);
    InitializeChain(c);
    RunChain(c);
    qsum[run].assign(c.QSum.begin(), c.QSum.end());
    psum[run].assign(c.PSum.begin(), c.PSum.end());
    like[run] = Settled(c).LikeSum;
  }
  EXPECT_EQ(qsum[0], qsum[1]);
  EXPECT_EQ(psum[0], psum[1]);
  EXPECT_EQ(like[0], like[1]);
}

}  // namespace
