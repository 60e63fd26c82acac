// Origin update of the models without linkage.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "chain_harness.h"
#include "numeric/helpers.h"
#include "numeric/random.h"
#include "run/params.h"
#include "sampler/origins.h"

namespace {

class OriginsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PresetValues();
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
        c.Origin(i, j, l) = 1;  // a stale origin, also on the missing copies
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
