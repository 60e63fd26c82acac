// Origin update of the models without linkage.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "chain_harness.h"
#include "base/params.h"
#include "numeric/helpers.h"
#include "numeric/random.h"
#include "sampler/origins.h"
#include "support/scoped_params.h"

namespace {

class OriginsTest : public ::testing::Test {
 protected:
  // The presets for every test, and every key put back after it.
  ScopedParams params_;

  void SetUp() override {
    SeedRandom(314159);
  }
};

// Two individuals, two lines, three loci, three clusters, two alleles; some copies missing.
void MakeOriginCase(Chain& c) {
  MakeModel(c, 2, 2, 3, 3, 2);
  const double q[2][3] = {{0.2, 0.3, 0.5}, {0.6, 0.0, 0.4}};
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 3; ++k) c.Anc(i, k) = q[i][k];
  for (int l = 0; l < 3; ++l)
    for (int k = 0; k < 3; ++k) {
      c.Freq(l, k, 0) = 0.1 + 0.1 * k + 0.2 * l;
      c.Freq(l, k, 1) = 1.0 - c.Freq(l, k, 0);
    }
  const int geno[2][2][3] = {{{0, 1, MISSING}, {1, 1, 0}}, {{MISSING, MISSING, 1}, {0, 1, 0}}};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int l = 0; l < 3; ++l) {
        c.Geno(i, j, l) = geno[i][j][l];
        c.WritableOrigin(i, j, l) = 1;  // a stale origin, also on the missing copies
      }
}

TEST_F(OriginsTest, EachObservedCopyDrawsOnceInOrderAndMissingCopiesGetNoOrigin) {
  Chain c;
  MakeOriginCase(c);
  SeedRandom(11);
  UpdateZ(c.Z.data(), c.Q.data(), c.P.data(), c.Genotype.data());
  SeedRandom(11);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int l = 0; l < 3; ++l) {
        const int g = c.Geno(i, j, l);
        if (g == MISSING) {
          EXPECT_EQ(c.Origin(i, j, l), ORIGIN_MISSING);
          continue;
        }
        double w[3], total = 0.0;
        for (int k = 0; k < 3; ++k) {
          w[k] = c.Anc(i, k) * c.Freq(l, k, g);
          total += w[k];
        }
        EXPECT_EQ(c.Origin(i, j, l), PickAnOption(3, total, w)) << i << " " << j << " " << l;
      }
}

TEST_F(OriginsTest, EveryClusterCountAndPloidyDrawsAsOneCopyAtATime) {
  // Each observed copy, in the order individual, line, locus, takes one PickAnOption draw over
  // its weights Q[i][k] P[l][k][allele]. Cluster counts with and without a version of their
  // own; one, two and three lines, so that lines also pair across individuals and one line
  // is left over; some ancestries exactly 0; about a fifth of the copies missing, in one
  // line of a locus or in both.
  struct Case {
    int inds, lines, loci, K;
  };
  const Case cases[] = {{3, 2, 40, 2}, {2, 2, 33, 3}, {3, 2, 50, 4}, {3, 1, 41, 4},
                        {3, 3, 25, 5}, {2, 2, 20, 6}, {2, 2, 20, 7}, {3, 2, 20, 8},
                        {2, 2, 15, 9}, {1, 1, 30, 1}};
  for (const Case& t : cases) {
    Chain c;
    MakeModel(c, t.inds, t.lines, t.loci, t.K, 3);
    for (int i = 0; i < t.inds; ++i) {
      double total = 0.0;
      for (int k = 0; k < t.K; ++k) {
        c.Anc(i, k) = ((i + k) % 4 == 1) ? 0.0 : rnd();
        total += c.Anc(i, k);
      }
      if (total == 0.0) c.Anc(i, 0) = total = 1.0;
      for (int k = 0; k < t.K; ++k) c.Anc(i, k) /= total;
    }
    for (int l = 0; l < t.loci; ++l)
      for (int k = 0; k < t.K; ++k) {
        const double a = rnd(), b = rnd(), d = rnd();
        c.Freq(l, k, 0) = a / (a + b + d);
        c.Freq(l, k, 1) = b / (a + b + d);
        c.Freq(l, k, 2) = d / (a + b + d);
      }
    for (int i = 0; i < t.inds; ++i)
      for (int j = 0; j < t.lines; ++j)
        for (int l = 0; l < t.loci; ++l)
          c.Geno(i, j, l) = (rnd() < 0.2) ? MISSING : RandomInteger(0, 2);
    SeedRandom(900 + t.K);
    UpdateZ(c.Z.data(), c.Q.data(), c.P.data(), c.Genotype.data());
    const double next = rnd();
    SeedRandom(900 + t.K);
    std::vector<double> w(t.K);
    for (int i = 0; i < t.inds; ++i)
      for (int j = 0; j < t.lines; ++j)
        for (int l = 0; l < t.loci; ++l) {
          const int g = c.Geno(i, j, l);
          if (g == MISSING) {
            ASSERT_EQ(c.Origin(i, j, l), ORIGIN_MISSING);
            continue;
          }
          double total = 0.0;
          for (int k = 0; k < t.K; ++k) {
            w[k] = c.Anc(i, k) * c.Freq(l, k, g);
            total += w[k];
          }
          ASSERT_EQ(c.Origin(i, j, l), PickAnOption(t.K, total, w.data()))
              << "K = " << t.K << ", lines " << t.lines << ": " << i << " " << j << " " << l;
        }
    EXPECT_EQ(rnd(), next) << "K = " << t.K << ": the update took another number of draws";
  }
}

TEST_F(OriginsTest, IndicatorAncestryAssignsEveryCopyToItsCluster) {
  Chain c;
  MakeOriginCase(c);
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 3; ++k) c.Anc(i, k) = (k == 2 - i) ? 1.0 : 0.0;
  for (int rep = 0; rep < 50; ++rep) {
    UpdateZ(c.Z.data(), c.Q.data(), c.P.data(), c.Genotype.data());
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j)
        for (int l = 0; l < 3; ++l)
          EXPECT_EQ(c.Origin(i, j, l), c.Geno(i, j, l) == MISSING ? ORIGIN_MISSING : 2 - i);
  }
}

TEST_F(OriginsTest, OriginsFollowTheirConditionalDistribution) {
  // One individual, 3000 loci with the same allele: each copy is an independent draw with
  // P(k) = Q[k] P[k][a] / sum; here (0.2*0.1, 0.3*0.5, 0.5*0.2) / 0.27.
  const int L = 3000;
  Chain c;
  MakeModel(c, 1, 1, L, 3, 2);
  const double q[3] = {0.2, 0.3, 0.5}, p[3] = {0.1, 0.5, 0.2};
  for (int k = 0; k < 3; ++k) c.Anc(0, k) = q[k];
  for (int l = 0; l < L; ++l)
    for (int k = 0; k < 3; ++k) {
      c.Freq(l, k, 1) = p[k];
      c.Freq(l, k, 0) = 1 - p[k];
    }
  for (int l = 0; l < L; ++l) c.Geno(0, 0, l) = 1;
  UpdateZ(c.Z.data(), c.Q.data(), c.P.data(), c.Genotype.data());
  int counts[3] = {0, 0, 0};
  for (int l = 0; l < L; ++l) ++counts[c.Origin(0, 0, l)];
  for (int k = 0; k < 3; ++k) {
    const double prob = q[k] * p[k] / 0.27;
    EXPECT_NEAR(counts[k] / double(L), prob, 4.5 * std::sqrt(prob * (1 - prob) / L)) << k;
  }
}

}  // namespace
