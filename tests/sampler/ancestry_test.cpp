// Ancestry update of the models without linkage: dispatch, the three updates and the
// individual likelihood.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "chain_harness.h"
#include "base/params.h"
#include "numeric/random.h"
#include "sampler/ancestry.h"
#include "sampler/origins.h"
#include "support/scoped_params.h"
#include "support/support.h"

namespace {

// Checks how a row of Q is redrawn without linkage, from the choice of update down to the
// distribution of the draws. The fixture seeds the generator and MakeAncestryCase or MakeModel
// fills a Chain, whose arrays go straight to the updates. Some tests compare exact rows or
// messages after one call with a fixed seed; others repeat an update thousands of times and
// compare frequencies, means and variances with closed forms. The derived posterior fixture first
// computes its truth by quadrature in Build, which has to run before Check compares a series with
// it.
class AncestryTest : public ::testing::Test {
 protected:
  // The presets for every test, and every key put back after it.
  ScopedParams params_;

  // A fixed seed makes the statistical bounds below reproducible: a test sees the same draws in
  // every run, whichever tests ran before it.
  void SetUp() override {
    SeedRandom(27182818);
  }
};

// Three individuals, two lines, four loci, two clusters, two alleles; origins and genotypes
// mixed so that the three updates give different rows.
void MakeAncestryCase(Chain& c) {
  MakeModel(c, 3, 2, 4, 2, 2);
  // Cluster 0 goes from (0.8, 0.2) at locus 0 to (0.5, 0.5) at locus 3 while cluster 1 stays at
  // (0.3, 0.7); each pair sums to 1.
  for (int l = 0; l < 4; ++l) {
    c.Freq(l, 0, 0) = 0.8 - 0.1 * l;
    c.Freq(l, 0, 1) = 0.2 + 0.1 * l;
    c.Freq(l, 1, 0) = 0.3;
    c.Freq(l, 1, 1) = 0.7;
  }
  for (int i = 0; i < 3; ++i) {
    c.Anc(i, 0) = 0.4;
    c.Anc(i, 1) = 0.6;
    for (int j = 0; j < 2; ++j)
      for (int l = 0; l < 4; ++l) {
        c.Geno(i, j, l) = (i + j + l) % 2;
        c.WritableOrigin(i, j, l) = (i * j + l) % 2;
      }
  }
  c.Alpha[0] = c.Alpha[1] = 1.0;
}

// The order matters: the dispatch test uses these values as indices into its array of names.
enum Update { kMetro, kAdmixture, kNoAdmix };

// Gives the rows of Q that one direct call of the chosen update leaves, starting from a new chain.
// The seed is set after the chain is built, so the update starts at the beginning of that random
// stream; only the Metropolis update takes iter.
std::vector<double> RowsAfter(Update which, int iter, uint64_t seed) {
  Chain c;
  MakeAncestryCase(c);
  SeedRandom(seed);
  if (which == kMetro)
    UpdateQMetro(c.Genotype.data(), c.Q.data(), c.P.data(), c.Alpha.data(), iter,
                 c.Individuals.data());
  else if (which == kAdmixture)
    UpdateQAdmixture(c.Q.data(), c.Z.data(), c.Alpha.data(), c.Individuals.data());
  else
    UpdateQNoAdmix(c.Genotype.data(), c.Q.data(), c.P.data(), c.Individuals.data());
  return std::vector<double>(c.Q.begin(), c.Q.end());
}

// Identifies the update that UpdateQ chose by its result: from the same chain and seed, its rows
// must equal those of the expected direct call to the last bit and differ from those of the other
// two.
TEST_F(AncestryTest, DispatchChoosesTheUpdateByModelAndIteration) {
  struct Case {
    int noadmix, admburnin, burnin, metrofreq, iter;
    Update expected;
  };
  // With NOADMIX the admixture update still runs at iteration 500 and gives way at 501; with
  // BURNIN 300 below ADMBURNIN the change has already happened at 301. Without NOADMIX, Metropolis
  // runs at multiples of METROFREQ (0 and 10, not 5 or 21), and a METROFREQ of 0 or -1 turns it
  // off.
  const Case cases[] = {
      {1, 500, 1000, 10, 0, kAdmixture},   {1, 500, 1000, 10, 500, kAdmixture},
      {1, 500, 1000, 10, 501, kNoAdmix},   {1, 500, 1000, 10, 1200, kNoAdmix},
      {1, 500, 300, 10, 301, kNoAdmix},    {0, 500, 1000, 10, 0, kMetro},
      {0, 500, 1000, 10, 10, kMetro},      {0, 500, 1000, 10, 5, kAdmixture},
      {0, 500, 1000, 10, 21, kAdmixture},  {0, 500, 1000, 0, 0, kAdmixture},
      {0, 500, 1000, -1, 20, kAdmixture},  {0, 500, 1000, 1, 7, kMetro},
  };
  const char* names[] = {"Metro", "Admixture", "NoAdmix"};
  for (const Case& t : cases) {
    const ScopedParams params;
    NOADMIX = t.noadmix;
    ADMBURNIN = t.admburnin;
    BURNIN = t.burnin;
    METROFREQ = t.metrofreq;
    Chain c;
    MakeAncestryCase(c);
    // This must be the seed passed to RowsAfter below and be set after the chain is built, or the
    // rows could not match exactly.
    SeedRandom(5);
    UpdateQ(c.Genotype.data(), c.Q.data(), c.P.data(), c.Z.data(), c.Alpha.data(), t.iter,
            c.Individuals.data(), nullptr);
    const std::vector<double> got(c.Q.begin(), c.Q.end());
    int matches = 0;
    for (Update u : {kMetro, kAdmixture, kNoAdmix}) {
      const bool same = RowsAfter(u, t.iter, 5) == got;
      if (same) ++matches;
      EXPECT_EQ(same, u == t.expected)
          << "noadmix " << t.noadmix << " metrofreq " << t.metrofreq << " iter " << t.iter
          << ": " << names[u];
    }
    EXPECT_EQ(matches, 1);
  }
}

TEST_F(AncestryTest, RowsWithAPopulationPriorAreLeftAlone) {
  USEPOPINFO = 1;
  for (Update u : {kMetro, kAdmixture, kNoAdmix}) {
    Chain c;
    MakeAncestryCase(c);
    c.Individuals[1].popflag = 1;
    c.Individuals[1].pop = 1;
    // Values that differ from the usual 0.4 and 0.6, so that a row reset to a default would show
    // as well as a redrawn one.
    c.Anc(1, 0) = 0.123;
    c.Anc(1, 1) = 0.877;
    if (u == kMetro)
      UpdateQMetro(c.Genotype.data(), c.Q.data(), c.P.data(), c.Alpha.data(), 0,
                   c.Individuals.data());
    else if (u == kAdmixture)
      UpdateQAdmixture(c.Q.data(), c.Z.data(), c.Alpha.data(), c.Individuals.data());
    else
      UpdateQNoAdmix(c.Genotype.data(), c.Q.data(), c.P.data(), c.Individuals.data());
    EXPECT_EQ(c.Anc(1, 0), 0.123) << u;
    EXPECT_EQ(c.Anc(1, 1), 0.877) << u;
    // Row 0 has no flag and must move, which proves that the update ran at all. This holds for
    // Metropolis even if the proposal is refused, because iteration 0 starts from 0.5.
    EXPECT_NE(c.Anc(0, 0), 0.4) << u;
  }
}

// The expected iterations are those where iter / UPDATEFREQ exceeds (iter - METROFREQ) /
// UPDATEFREQ in integer division. With 30 and 100, iteration 120 reports because 120 / 100 = 1 and
// 90 / 100 = 0, while 150 does not because 120 / 100 is 1 already.
TEST_F(AncestryTest, AcceptanceRateIsReportedAfterEachMultipleOfUpdateFreq) {
  struct Case {
    int metrofreq, updatefreq, iterations;
    std::vector<int> report_iters;
  };
  const Case cases[] = {
      {10, 100, 351, {100, 200, 300}},
      {30, 100, 351, {120, 210, 300}},
      // METROFREQ above UPDATEFREQ: (0 - 7) / 5 truncates to -1, below 0 / 5.
      {7, 5, 31, {0, 7, 14, 21, 28}},
  };
  for (const Case& t : cases) {
    const ScopedParams params;
    REPORTHITRATE = 1;
    METROFREQ = t.metrofreq;
    UPDATEFREQ = t.updatefreq;
    Chain c;
    MakeAncestryCase(c);
    for (int& g : c.Genotype) g = MISSING;  // every proposal accepted
    std::vector<int> printed;
    for (int iter = 0; iter < t.iterations; ++iter) {
      // Capturing each iteration by itself ties a message to the iteration that printed it; the
      // iterations that run the admixture update must print nothing.
      const std::string out = CaptureMessages([&] {
        UpdateQ(c.Genotype.data(), c.Q.data(), c.P.data(), c.Z.data(), c.Alpha.data(), iter,
                c.Individuals.data(), nullptr);
      });
      if (!out.empty()) {
        EXPECT_EQ(out, "Acceptance rate in UpdateQMetro 1.000\n") << iter;
        printed.push_back(iter);
      }
    }
    EXPECT_EQ(printed, t.report_iters) << "metrofreq " << t.metrofreq;
  }
}

TEST_F(AncestryTest, AcceptanceRateCountsEveryIndividualInTheDenominator) {
  USEPOPINFO = 1;
  REPORTHITRATE = 1;
  METROFREQ = 10;
  UPDATEFREQ = 100;
  Chain c;
  MakeModel(c, 4, 2, 3, 2, 2);
  for (int& g : c.Genotype) g = MISSING;
  for (double& a : c.Alpha) a = 1.0;
  // This individual is skipped under USEPOPINFO. The other three accept, as nothing is observed,
  // so the rate is 3 / 4 = 0.750; dividing by the updated rows alone would print 1.000.
  c.Individuals[2].popflag = 1;
  c.Individuals[2].pop = 2;
  const std::string out = CaptureMessages([&] {
    // Iteration 100 is one that reports: 100 / 100 = 1 exceeds (100 - 10) / 100 = 0.
    UpdateQMetro(c.Genotype.data(), c.Q.data(), c.P.data(), c.Alpha.data(), 100,
                 c.Individuals.data());
  });
  EXPECT_EQ(out, "Acceptance rate in UpdateQMetro 0.750\n");
}

TEST_F(AncestryTest, MetropolisStartsFromTheUniformRowInTheFirstIteration) {
  // Every copy is allele 0, far likelier in cluster 0, and each row starts at (1, 0), the
  // best row there is. In iteration 0 the current row is (0.5, 0.5) instead, so each row
  // ends as that or as an accepted proposal; later the rows mostly stay at (1, 0).
  const int N = 60, L = 200;
  for (int iter : {0, 1}) {
    Chain c;
    MakeModel(c, N, 2, L, 2, 2);
    for (int& g : c.Genotype) g = 0;
    for (int l = 0; l < L; ++l) {
      c.Freq(l, 0, 0) = 0.9;
      c.Freq(l, 0, 1) = 0.1;
      c.Freq(l, 1, 0) = 0.1;
      c.Freq(l, 1, 1) = 0.9;
    }
    for (int i = 0; i < N; ++i) c.Anc(i, 0) = 1.0;
    for (double& a : c.Alpha) a = 1.0;
    UpdateQMetro(c.Genotype.data(), c.Q.data(), c.P.data(), c.Alpha.data(), iter,
                 c.Individuals.data());
    int unchanged = 0, uniform = 0;
    for (int i = 0; i < N; ++i) {
      if (c.Anc(i, 0) == 1.0) ++unchanged;
      if (c.Anc(i, 0) == 0.5 && c.Anc(i, 1) == 0.5) ++uniform;
      EXPECT_NEAR(c.Anc(i, 0) + c.Anc(i, 1), 1.0, 1e-12);
    }
    if (iter == 0) {
      EXPECT_EQ(unchanged, 0);
      // With 400 copies favouring cluster 0, a proposal is accepted almost exactly when its first
      // share exceeds 0.5. Under Alpha (1, 1) that is about half of the 60 rows, so both outcomes
      // must be well represented.
      EXPECT_GT(uniform, 10);
      EXPECT_LT(uniform, N - 10);
    } else {
      // Leaving (1, 0) for a first share of 1 - e multiplies the likelihood by about exp(-356 e),
      // so a uniform proposal is accepted with a chance near 0.3 per cent; at least 54 of the 60
      // rows must stay.
      EXPECT_GE(unchanged, N * 9 / 10);
      EXPECT_EQ(uniform, 0);
    }
  }
}

TEST_F(AncestryTest, IndividualLikelihoodOfSmallCase) {
  Chain c;
  MakeModel(c, 2, 2, 2, 2, 3);
  // Allele 2 has frequency 0 in both clusters at both loci, which the floor check further down
  // relies on.
  const double freqs[2][2][3] = {{{0.2, 0.8, 0}, {0.6, 0.4, 0}}, {{0.5, 0.5, 0}, {0.9, 0.1, 0}}};
  for (int l = 0; l < 2; ++l)
    for (int k = 0; k < 2; ++k)
      for (int a = 0; a < 3; ++a) c.Freq(l, k, a) = freqs[l][k][a];
  for (int& g : c.Genotype) g = 0;  // individual 0 is a neighbour that must not count
  c.Geno(1, 0, 0) = 0;
  c.Geno(1, 0, 1) = 1;
  c.Geno(1, 1, 0) = 1;
  // A missing copy contributes no factor, so the first expectation is the product of three copies:
  // 0.5 * 0.2 * 0.5 = 0.05.
  c.Geno(1, 1, 1) = MISSING;
  const double q[2] = {0.25, 0.75};
  // Copies: 0.25*0.2 + 0.75*0.6 = 0.5; 0.25*0.5 + 0.75*0.1 = 0.2; 0.25*0.8 + 0.75*0.4 = 0.5.
  EXPECT_NEAR(CalcLikeInd(c.Genotype.data(), q, c.P.data(), 1), std::log(0.05), 1e-12);
  // An allele of probability 0 counts as 1e-50 rather than ending at minus infinity.
  c.Geno(1, 1, 1) = 2;
  std::string out;
  double like = 0.0;
  out = CaptureMessages([&] { like = CalcLikeInd(c.Genotype.data(), q, c.P.data(), 1); });
  EXPECT_NEAR(like, std::log(0.05) + std::log(1e-50), 1e-10);
  // The floor has to act before the logarithm is taken, without any message being printed.
  EXPECT_EQ(out, "");
  for (int j = 0; j < 2; ++j)
    for (int l = 0; l < 2; ++l) c.Geno(1, j, l) = MISSING;
  // With nothing observed the product is empty, so the log likelihood is exactly 0 and needs no
  // tolerance.
  EXPECT_EQ(CalcLikeInd(c.Genotype.data(), q, c.P.data(), 1), 0.0);
}

TEST_F(AncestryTest, NoAdmixtureClusterFollowsTheNormalisedLikelihood) {
  // One observed copy with probabilities (0.1, 0.3, 0.6) in the three clusters, and an
  // individual with nothing observed (uniform).
  const int draws = 6000;
  Chain c;
  MakeModel(c, 2, 2, 1, 3, 2);
  // These sum to 1, so with clusters equally likely beforehand they are already the posterior
  // probabilities of the three clusters.
  const double p[3] = {0.1, 0.3, 0.6};
  for (int k = 0; k < 3; ++k) {
    c.Freq(0, k, 0) = p[k];
    c.Freq(0, k, 1) = 1 - p[k];
  }
  c.Geno(0, 0, 0) = 0;
  c.Geno(0, 1, 0) = MISSING;
  c.Geno(1, 0, 0) = MISSING;
  c.Geno(1, 1, 0) = MISSING;
  int counts[2][3] = {{0, 0, 0}, {0, 0, 0}};
  for (int rep = 0; rep < draws; ++rep) {
    UpdateQNoAdmix(c.Genotype.data(), c.Q.data(), c.P.data(), c.Individuals.data());
    for (int i = 0; i < 2; ++i) {
      int ones = 0;
      for (int k = 0; k < 3; ++k) {
        if (c.Anc(i, k) == 1.0) {
          ++ones;
          ++counts[i][k];
        } else {
          EXPECT_EQ(c.Anc(i, k), 0.0);
        }
      }
      // A row without admixture is an indicator: one entry is 1 and the others are exactly 0.
      EXPECT_EQ(ones, 1);
    }
  }
  for (int k = 0; k < 3; ++k) {
    const double probs[2] = {p[k], 1.0 / 3};
    for (int i = 0; i < 2; ++i)
      EXPECT_NEAR(counts[i][k] / double(draws), probs[i],
                  4.5 * std::sqrt(probs[i] * (1 - probs[i]) / draws))
          << i << " " << k;
  }
}

TEST_F(AncestryTest, NoAdmixtureLikelihoodSurvivesProductsBeyondDoubleRange) {
  // 600 copies of probability 0.01 in cluster 0 and 0.02 in cluster 1: the likelihoods are
  // around 1e-1200 and 1e-1020, and cluster 1 is 2^600 times likelier.
  const int L = 300;
  Chain c;
  MakeModel(c, 1, 2, L, 2, 2);
  for (int l = 0; l < L; ++l) {
    c.Freq(l, 0, 0) = 0.01;
    c.Freq(l, 0, 1) = 0.99;
    c.Freq(l, 1, 0) = 0.02;
    c.Freq(l, 1, 1) = 0.98;
  }
  for (int& g : c.Genotype) g = 0;
  for (int rep = 0; rep < 200; ++rep) {
    UpdateQNoAdmix(c.Genotype.data(), c.Q.data(), c.P.data(), c.Individuals.data());
    // Cluster 0 has a chance of about 2^-600, so a single draw of it is a failure. Plain products
    // would both underflow to 0 and lose the ratio between the clusters.
    ASSERT_EQ(c.Anc(0, 1), 1.0) << rep;
  }
}

TEST_F(AncestryTest, AdmixtureRowsFollowDirichletOfAlphaPlusOriginCounts) {
  // Individual 0: origins (0, 0, 0, 2, 2, 2, 2, 2) and missing ones; individual 1: none.
  const int draws = 6000;
  Chain c;
  MakeModel(c, 2, 2, 6, 3, 2);
  for (int& z : c.Z) z = ORIGIN_MISSING;
  // Over both lines individual 0 has three origins in cluster 0, none in cluster 1 and seven in
  // cluster 2; the two missing ones must not be counted.
  const int z0[2][6] = {{0, 0, 2, 2, ORIGIN_MISSING, 2}, {0, 2, ORIGIN_MISSING, 2, 2, 2}};
  for (int j = 0; j < 2; ++j)
    for (int l = 0; l < 6; ++l) c.WritableOrigin(0, j, l) = z0[j][l];
  const double alpha[3] = {0.5, 1.0, 2.0};
  for (int k = 0; k < 3; ++k) c.Alpha[k] = alpha[k];
  std::vector<double> rows[2][3];
  for (int rep = 0; rep < draws; ++rep) {
    // The origins stay fixed throughout, so the draws are independent and the plain standard error
    // sqrt(var / draws) applies below.
    UpdateQAdmixture(c.Q.data(), c.Z.data(), c.Alpha.data(), c.Individuals.data());
    for (int i = 0; i < 2; ++i)
      for (int k = 0; k < 3; ++k) rows[i][k].push_back(c.Anc(i, k));
  }
  const double counts[2][3] = {{3, 0, 7}, {0, 0, 0}};
  for (int i = 0; i < 2; ++i) {
    double W = 0.0;
    for (int k = 0; k < 3; ++k) W += alpha[k] + counts[i][k];
    for (int k = 0; k < 3; ++k) {
      // Mean and variance of one Dirichlet share. For individual 0, W = 3.5 + 10 = 13.5 and the
      // first mean is 3.5 / 13.5, about 0.259; individual 1 has no counts and follows the prior,
      // with 0.5 / 3.5, about 0.143.
      const double m = (alpha[k] + counts[i][k]) / W;
      const double var = m * (1 - m) / (W + 1);
      EXPECT_NEAR(Mean(rows[i][k]), m, 4.5 * std::sqrt(var / draws)) << i << " " << k;
      EXPECT_NEAR(Variance(rows[i][k]), var, 0.12 * var) << i << " " << k;
    }
  }
}

// One individual, two clusters, twelve observed copies with fixed frequencies: the posterior
// of q = Q[0][0] is Beta(q; a, a) times the product over copies of q p0 + (1 - q) p1, whose
// mean and variance are found by quadrature. Both ways of sampling Q (the Metropolis
// independence step alone, and the Gibbs pair of origin and admixture updates) must match.
class AncestryPosteriorTest : public AncestryTest {
 protected:
  static constexpr int kLoci = 6;
  double p0_[2][kLoci], p1_[2][kLoci];
  double alpha_ = 2.0;
  double truth_mean_ = 0, truth_var_ = 0;

  // Fills the chain and computes the true mean and variance from the same frequencies and
  // genotypes, so the two cannot drift apart.
  void Build(Chain& c) {
    MakeModel(c, 1, 2, kLoci, 2, 2);
    const double a[kLoci] = {0.9, 0.7, 0.2, 0.6, 0.05, 0.5};
    const double b[kLoci] = {0.2, 0.4, 0.6, 0.1, 0.3, 0.5};
    for (int l = 0; l < kLoci; ++l) {
      c.Freq(l, 0, 0) = a[l];
      c.Freq(l, 0, 1) = 1 - a[l];
      c.Freq(l, 1, 0) = b[l];
      c.Freq(l, 1, 1) = 1 - b[l];
    }
    const int geno[2][kLoci] = {{0, 0, 1, 0, 1, 0}, {0, 1, 1, 0, 0, 1}};
    for (int j = 0; j < 2; ++j)
      for (int l = 0; l < kLoci; ++l) {
        c.Geno(0, j, l) = geno[j][l];
        p0_[j][l] = c.Freq(l, 0, geno[j][l]);
        p1_[j][l] = c.Freq(l, 1, geno[j][l]);
        // All origins start in cluster 0, a valid state for the Gibbs test, whose first step reads
        // them before UpdateZ has drawn any.
        c.WritableOrigin(0, j, l) = 0;
      }
    c.Alpha[0] = c.Alpha[1] = alpha_;
    c.Anc(0, 0) = c.Anc(0, 1) = 0.5;
    // Unnormalised posterior density of q; the constant of the Beta prior is left out because
    // dividing by norm cancels it.
    auto density = [&](double q) {
      double d = std::pow(q * (1 - q), alpha_ - 1);
      for (int j = 0; j < 2; ++j)
        for (int l = 0; l < kLoci; ++l) d *= q * p0_[j][l] + (1 - q) * p1_[j][l];
      return d;
    };
    const double norm = Integrate(density, 0, 1, 20000);
    truth_mean_ = Integrate([&](double q) { return q * density(q); }, 0, 1, 20000) / norm;
    const double second =
        Integrate([&](double q) { return q * q * density(q); }, 0, 1, 20000) / norm;
    truth_var_ = second - truth_mean_ * truth_mean_;
  }

  // Successive draws are correlated, so the error of the mean comes from batch means. With se
  // below 0.01 the tolerance stays under 0.045, less than the shift of at least 0.1 from the prior
  // mean, so a sampler that ignored the genotypes would fail.
  void Check(const std::vector<double>& series) {
    const double se = BatchMeanSE(series);
    ASSERT_LT(se, 0.01) << "too few draws to tell a broken sampler";
    EXPECT_NEAR(Mean(series), truth_mean_, 4.5 * se);
    EXPECT_NEAR(Variance(series), truth_var_, 0.1 * truth_var_);
    // The prior alone would give mean 0.5 and variance 0.05: the data must have moved it.
    EXPECT_GT(std::fabs(truth_mean_ - 0.5), 0.1);
  }
};

TEST_F(AncestryPosteriorTest, MetropolisSamplesThePosteriorOfQ) {
  Chain c;
  Build(c);
  std::vector<double> series;
  // Starts at 1 because iteration 0 replaces the current row by the uniform one. A refused
  // proposal still adds its unchanged row to the series, as a Metropolis average requires.
  for (int iter = 1; iter <= 40000; ++iter) {
    UpdateQMetro(c.Genotype.data(), c.Q.data(), c.P.data(), c.Alpha.data(), iter,
                 c.Individuals.data());
    series.push_back(c.Anc(0, 0));
  }
  Check(series);
}

TEST_F(AncestryPosteriorTest, GibbsWithOriginsSamplesThePosteriorOfQ) {
  Chain c;
  Build(c);
  std::vector<double> series;
  for (int iter = 0; iter < 40000; ++iter) {
    // One Gibbs sweep: Q given the origins, then the origins given the new Q. The first draw comes
    // from Dirichlet(2 + 12, 2) because of the starting origins; it stays in the series, where
    // 40000 sweeps outweigh it.
    UpdateQAdmixture(c.Q.data(), c.Z.data(), c.Alpha.data(), c.Individuals.data());
    UpdateZ(c.Z.data(), c.Q.data(), c.P.data(), c.Genotype.data());
    series.push_back(c.Anc(0, 0));
  }
  Check(series);
}

}  // namespace
