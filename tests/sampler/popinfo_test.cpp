// Ancestry update of individuals with a population prior (immigrant hypotheses).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "chain_harness.h"
#include "base/params.h"
#include "numeric/random.h"
#include "sampler/popinfo.h"
#include "support/scoped_params.h"

namespace {

class PopInfoTest : public ::testing::Test {
 protected:
  // The presets for every test, and every key put back after it.
  ScopedParams params_;

  void SetUp() override {
    SeedRandom(1618);
    USEPOPINFO = 1;
    BURNIN = 10;
  }
};

// Two clusters, two loci; individual 0 is flagged with population 1 (h = 0), individual 1 is
// not flagged.
//   locus 0: alleles (0, 1); P[0][0] = (0.8, 0.2), P[0][1] = (0.3, 0.7)
//   locus 1: alleles (missing, 1); P[1][0] = (0.5, 0.5), P[1][1] = (0.1, 0.9)
// Emissions by hypothesis (k, g), worked out by hand:
//   (0, g): 0.8 * 0.2 = 0.16 and 0.5                     (the labelled cluster)
//   (1, 0): 0.3 * 0.7 = 0.21 and 0.9
//   (1, 1): r = 1: (0.3 * 0.2 + 0.8 * 0.7) / 2 = 0.31 and 0.9
//   (1, 2): r = 1/2: 0.5 * 0.16 + 0.25 * 0.62 = 0.235 and 0.5 * 0.9 + 0.5 * 0.5 = 0.7
// Priors with MIGRPRIOR = 0.1, GENSBACK = 2: 0.9 for (0, 0), 0.1 * (1, 2, 4) / 7 for (1, g).
void MakePopCase(Chain& c) {
  MakeModel(c, 2, 2, 2, 2, 2);
  const double freqs[2][2][2] = {{{0.8, 0.2}, {0.3, 0.7}}, {{0.5, 0.5}, {0.1, 0.9}}};
  for (int l = 0; l < 2; ++l)
    for (int k = 0; k < 2; ++k)
      for (int a = 0; a < 2; ++a) c.Freq(l, k, a) = freqs[l][k][a];
  c.Geno(0, 0, 0) = 0;
  c.Geno(0, 1, 0) = 1;
  c.Geno(0, 0, 1) = MISSING;
  c.Geno(0, 1, 1) = 1;
  for (int j = 0; j < 2; ++j)
    for (int l = 0; l < 2; ++l) c.Geno(1, j, l) = 0;
  c.Individuals[0].pop = 1;
  c.Individuals[0].popflag = 1;
  c.Individuals[1].pop = 2;
  c.Individuals[1].popflag = 0;
  c.Anc(1, 0) = 0.3;
  c.Anc(1, 1) = 0.7;
}

// Posterior of the hand-worked case, hypotheses (0,0), (1,0), (1,1), (1,2).
std::vector<double> HandPosterior() {
  const double w[4] = {0.16 * 0.5 * 0.9, 0.21 * 0.9 * 0.1 / 7, 0.31 * 0.9 * 0.2 / 7,
                       0.235 * 0.7 * 0.4 / 7};
  const double total = w[0] + w[1] + w[2] + w[3];
  return {w[0] / total, w[1] / total, w[2] / total, w[3] / total};
}

TEST_F(PopInfoTest, PosteriorOfTheHypothesesIsAddedAfterBurnIn) {
  MIGRPRIOR = 0.1;
  GENSBACK = 2;
  Chain c;
  MakePopCase(c);
  const std::vector<double> post = HandPosterior();
  UpdateQWithPops(c.Genotype.data(), c.Q.data(), c.P.data(), 9, c.Individuals.data(),
                  c.PopInfoProbs.data());
  for (double v : c.PopInfoProbs) EXPECT_EQ(v, 0.0) << "nothing is added during burn-in";
  for (int rep = 0; rep < 2; ++rep)
    UpdateQWithPops(c.Genotype.data(), c.Q.data(), c.P.data(), 10 + rep, c.Individuals.data(),
                    c.PopInfoProbs.data());
  auto probs = [&](int i, int k, int g) { return c.PopInfoProbs[PopInfoIndex(i, k, g)]; };
  EXPECT_NEAR(probs(0, 0, 0), 2 * post[0], 1e-12);
  EXPECT_EQ(probs(0, 0, 1), 0.0);
  EXPECT_EQ(probs(0, 0, 2), 0.0);
  for (int g = 0; g < 3; ++g) EXPECT_NEAR(probs(0, 1, g), 2 * post[1 + g], 1e-12) << g;
  for (int k = 0; k < 2; ++k)
    for (int g = 0; g < 3; ++g) EXPECT_EQ(probs(1, k, g), 0.0);
  EXPECT_EQ(c.Anc(1, 0), 0.3);
  EXPECT_EQ(c.Anc(1, 1), 0.7);
}

TEST_F(PopInfoTest, DrawnHypothesisSetsTheAncestryRow) {
  MIGRPRIOR = 0.1;
  GENSBACK = 2;
  Chain c;
  MakePopCase(c);
  const std::vector<double> post = HandPosterior();
  // Rows of the hypotheses (0,0), (1,0), (1,1), (1,2): Q[0][0] = 1, 0, 1/2, 3/4.
  const double q0[4] = {1.0, 0.0, 0.5, 0.75};
  const int draws = 20000;
  int counts[4] = {0, 0, 0, 0};
  for (int rep = 0; rep < draws; ++rep) {
    UpdateQWithPops(c.Genotype.data(), c.Q.data(), c.P.data(), 0, c.Individuals.data(),
                    c.PopInfoProbs.data());
    int found = -1;
    for (int h = 0; h < 4; ++h)
      if (c.Anc(0, 0) == q0[h] && c.Anc(0, 1) == 1.0 - q0[h]) found = h;
    ASSERT_GE(found, 0) << c.Anc(0, 0) << " " << c.Anc(0, 1);
    ++counts[found];
  }
  for (int h = 0; h < 4; ++h)
    EXPECT_NEAR(counts[h] / double(draws), post[h],
                4.5 * std::sqrt(post[h] * (1 - post[h]) / draws))
        << h;
}

TEST_F(PopInfoTest, AnIndividualWithoutDataGetsThePriorOfTheHypotheses) {
  struct Case {
    int K, gensback;
    double migrprior;
  };
  const Case cases[] = {{3, 2, 0.05}, {3, 0, 0.3}, {4, 1, 1.0}};
  for (const Case& t : cases) {
    const ScopedParams params;
    USEPOPINFO = 1;
    BURNIN = 0;
    GENSBACK = t.gensback;
    MIGRPRIOR = t.migrprior;
    Chain c;
    MakeModel(c, 1, 2, 3, t.K, 2);
    for (int& g : c.Genotype) g = MISSING;
    c.Individuals[0].pop = 2;  // h = 1
    c.Individuals[0].popflag = 1;
    UpdateQWithPops(c.Genotype.data(), c.Q.data(), c.P.data(), 0, c.Individuals.data(),
                    c.PopInfoProbs.data());
    // The immigrant priors, worked out: with K = 3 and GENSBACK = 2 they are MIGRPRIOR times
    // 1/14, 2/14, 4/14; with GENSBACK = 0, MIGRPRIOR / (K - 1); with K = 4 and GENSBACK = 1,
    // MIGRPRIOR times 1/9 and 2/9.
    const double shares[3][3] = {{1.0 / 14, 2.0 / 14, 4.0 / 14}, {0.5, 0, 0}, {1.0 / 9, 2.0 / 9, 0}};
    const int which = (&t - cases);
    for (int k = 0; k < t.K; ++k)
      for (int g = 0; g <= t.gensback; ++g) {
        const double expected =
            (k == 1) ? (g == 0 ? 1.0 - t.migrprior : 0.0) : t.migrprior * shares[which][g];
        EXPECT_NEAR(c.PopInfoProbs[PopInfoIndex(0, k, g)], expected, 1e-12)
            << "K " << t.K << " k " << k << " g " << g;
      }
  }
}

TEST_F(PopInfoTest, WithoutMigrationEveryFlaggedIndividualStaysInItsCluster) {
  // MIGRPRIOR = 0, and individual 1's data fit cluster 0 overwhelmingly while it is labelled
  // 2: the labelled hypothesis is then some 1e-400 times less likely than the best one, yet
  // it is the only possible one.
  MIGRPRIOR = 0.0;
  GENSBACK = 1;
  BURNIN = 0;
  const int L = 200;
  Chain c;
  MakeModel(c, 2, 2, L, 2, 2);
  for (int l = 0; l < L; ++l) {
    c.Freq(l, 0, 0) = 0.99;
    c.Freq(l, 0, 1) = 0.01;
    c.Freq(l, 1, 0) = 0.01;
    c.Freq(l, 1, 1) = 0.99;
  }
  for (int& g : c.Genotype) g = 0;
  c.Individuals[0].pop = 1;
  c.Individuals[1].pop = 2;
  c.Individuals[0].popflag = c.Individuals[1].popflag = 1;
  for (int rep = 0; rep < 3; ++rep)
    UpdateQWithPops(c.Genotype.data(), c.Q.data(), c.P.data(), rep, c.Individuals.data(),
                    c.PopInfoProbs.data());
  for (int i = 0; i < 2; ++i) {
    const int h = i;
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(c.Anc(i, k), k == h ? 1.0 : 0.0) << i;
      for (int g = 0; g < 2; ++g)
        EXPECT_EQ(c.PopInfoProbs[PopInfoIndex(i, k, g)], (k == h && g == 0) ? 3.0 : 0.0)
            << i << " " << k << " " << g;
    }
  }
}

TEST_F(PopInfoTest, CertainMigrationStillDrawsAnImmigrantWhenTheLabelFitsFarBetter) {
  // MIGRPRIOR = 1 leaves only the immigrant hypotheses, all far less likely than the label.
  MIGRPRIOR = 1.0;
  GENSBACK = 0;
  BURNIN = 0;
  const int L = 200;
  Chain c;
  MakeModel(c, 1, 2, L, 2, 2);
  for (int l = 0; l < L; ++l) {
    c.Freq(l, 0, 0) = 0.99;
    c.Freq(l, 0, 1) = 0.01;
    c.Freq(l, 1, 0) = 0.01;
    c.Freq(l, 1, 1) = 0.99;
  }
  for (int& g : c.Genotype) g = 0;
  c.Individuals[0].pop = 1;
  c.Individuals[0].popflag = 1;
  UpdateQWithPops(c.Genotype.data(), c.Q.data(), c.P.data(), 0, c.Individuals.data(),
                  c.PopInfoProbs.data());
  EXPECT_EQ(c.Anc(0, 1), 1.0);
  EXPECT_EQ(c.PopInfoProbs[PopInfoIndex(0, 1, 0)], 1.0);
  EXPECT_EQ(c.PopInfoProbs[PopInfoIndex(0, 0, 0)], 0.0);
}

TEST_F(PopInfoTest, UnflaggedIndividualsConsumeNoRandomNumbers) {
  MIGRPRIOR = 0.1;
  Chain c;
  MakePopCase(c);
  c.Individuals[0].popflag = 0;
  SeedRandom(77);
  const int32_t first = NextRandom();
  SeedRandom(77);
  UpdateQWithPops(c.Genotype.data(), c.Q.data(), c.P.data(), 20, c.Individuals.data(),
                  c.PopInfoProbs.data());
  EXPECT_EQ(NextRandom(), first);
  for (double v : c.PopInfoProbs) EXPECT_EQ(v, 0.0);
}

TEST_F(PopInfoTest, OneLineCountsTheSecondAlleleAsMissing) {
  // One line: locus 0 carries allele 0 only; emissions (0, 0): 0.8, (1, 0): 0.3, (1, 1):
  // r = 1, the copy is the immigrant's: 0.3. GENSBACK = 1, MIGRPRIOR = 0.3, K = 2.
  LINES = 1;
  MIGRPRIOR = 0.3;
  GENSBACK = 1;
  BURNIN = 0;
  Chain c;
  MakeModel(c, 1, 1, 1, 2, 2);
  c.Freq(0, 0, 0) = 0.8;
  c.Freq(0, 0, 1) = 0.2;
  c.Freq(0, 1, 0) = 0.3;
  c.Freq(0, 1, 1) = 0.7;
  c.Geno(0, 0, 0) = 0;
  c.Individuals[0].pop = 1;
  c.Individuals[0].popflag = 1;
  UpdateQWithPops(c.Genotype.data(), c.Q.data(), c.P.data(), 0, c.Individuals.data(),
                  c.PopInfoProbs.data());
  const double w[3] = {0.8 * 0.7, 0.3 * 0.3 / 3, 0.3 * 0.3 * 2 / 3};
  const double total = w[0] + w[1] + w[2];
  EXPECT_NEAR(c.PopInfoProbs[PopInfoIndex(0, 0, 0)], w[0] / total, 1e-12);
  EXPECT_NEAR(c.PopInfoProbs[PopInfoIndex(0, 1, 0)], w[1] / total, 1e-12);
  EXPECT_NEAR(c.PopInfoProbs[PopInfoIndex(0, 1, 1)], w[2] / total, 1e-12);
}

}  // namespace
