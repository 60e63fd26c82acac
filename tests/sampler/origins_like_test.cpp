// The origin update that also gives the likelihood: the same origins and the same draws as
// UpdateZ, and the same value, bit for bit, as CalcLike.
#include <gtest/gtest.h>

#include <vector>

#include "chain_harness.h"
#include "base/params.h"
#include "numeric/random.h"
#include "report/sums.h"
#include "sampler/origins.h"
#include "support/scoped_params.h"

namespace {

// Random frequencies and ancestries with some proportions exactly 0, about a tenth of the
// copies missing; K from 2 to 9 covers every cluster count the update treats on its own.
void MakeCase(Chain& c, int K, int numloci) {
  MakeModel(c, 7, 2, numloci, K, 3);
  SeedRandom(1000 + K);
  for (int i = 0; i < 7; ++i) {
    double total = 0.0;
    for (int k = 0; k < K; ++k) {
      c.Anc(i, k) = ((i + k) % 3 == 0) ? 0.0 : rnd();
      total += c.Anc(i, k);
    }
    for (int k = 0; k < K; ++k) c.Anc(i, k) /= total;
  }
  for (int l = 0; l < numloci; ++l)
    for (int k = 0; k < K; ++k) {
      const double a = rnd(), b = rnd(), d = rnd();
      c.Freq(l, k, 0) = a / (a + b + d);
      c.Freq(l, k, 1) = b / (a + b + d);
      c.Freq(l, k, 2) = d / (a + b + d);
    }
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 2; ++j)
      for (int l = 0; l < numloci; ++l)
        c.Geno(i, j, l) = (rnd() < 0.1) ? MISSING : RandomInteger(0, 2);
}

TEST(UpdateZAndLike, SameOriginsAndDrawsAsUpdateZAndSameValueAsCalcLike) {
  // 200 loci take the running product below its floor several times per individual.
  for (int K = 2; K <= 9; ++K) {
    const ScopedParams params;
    Chain a, b;
    MakeCase(a, K, 200);
    MakeCase(b, K, 200);
    SeedRandom(77);
    UpdateZ(a.Z.data(), a.Q.data(), a.P.data(), a.Genotype.data());
    const double next_a = rnd();
    SeedRandom(77);
    const double like = UpdateZAndLike(b.Z.data(), b.Q.data(), b.P.data(), b.Genotype.data());
    const double next_b = rnd();
    EXPECT_EQ(a.Z, b.Z) << "K = " << K;
    EXPECT_EQ(next_a, next_b) << "K = " << K;
    EXPECT_EQ(like, CalcLike(b.Genotype.data(), b.Q.data(), b.P.data())) << "K = " << K;
    EXPECT_LT(like, -200.0) << "K = " << K;
  }
}

}  // namespace
