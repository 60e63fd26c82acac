// The vector kernels of the origin update and of the origin counts against the scalar ones:
// the same origins, the same likelihood fold and the same draws, bit for bit. (In a build
// without the vector kernels both sides are the scalar ones.)
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "chain_harness.h"
#include "base/params.h"
#include "numeric/random.h"
#include "sampler/kernels.h"
#include "support/scoped_params.h"

namespace {

// Seven triploid individuals (21 lines: the last has no partner; a pair of lines is of one
// individual or of two), 150 loci of 3 alleles (or 2, the loci whose two lines the likelihood
// fold sums at once),
// ancestries with some proportions exactly 0, about a tenth of the copies missing (so that a
// pair often has one line missing where the other is observed), and with broken set a
// frequency that is not a number, whose copies take the fallback origin.
void MakeCase(Chain& c, int K, bool broken, int alleles = 3) {
  const int inds = 7, lines = 3, loci = 150;
  MakeModel(c, inds, lines, loci, K, alleles);
  SeedRandom(500 + K);
  for (int i = 0; i < inds; ++i) {
    double total = 0.0;
    for (int k = 0; k < K; ++k) {
      c.Anc(i, k) = ((i + k) % 3 == 0) ? 0.0 : rnd();
      total += c.Anc(i, k);
    }
    for (int k = 0; k < K; ++k) c.Anc(i, k) /= total;
  }
  for (int l = 0; l < loci; ++l)
    for (int k = 0; k < K; ++k) {
      const double a = rnd(), b = rnd(), d = alleles == 3 ? rnd() : 0.0;
      c.Freq(l, k, 0) = a / (a + b + d);
      c.Freq(l, k, 1) = b / (a + b + d);
      if (alleles == 3) c.Freq(l, k, 2) = d / (a + b + d);
    }
  if (broken) c.Freq(17, K - 1, 1) = NAN;
  for (int i = 0; i < inds; ++i)
    for (int j = 0; j < lines; ++j)
      for (int l = 0; l < loci; ++l)
        c.Geno(i, j, l) = (rnd() < 0.1) ? MISSING : RandomInteger(0, alleles - 1);
}

struct Drawn {
  ModelArray<int> z;
  double product, logs, next;
};

// The origins of every line from the seed, by the vector kernel as far as it goes and the
// scalar one for the rest (vector), or by the scalar one alone.
Drawn Draw(Chain& c, bool vector, bool like) {
  const int64_t L = NUMLOCI;
  std::vector<double> u(2 * L), totals(4 * L), stash(2 * L), partial(MAXPOPS);
  for (int& z : c.Z) z = 0;
  LikeFold fold;
  SeedRandom(91);
  const int64_t lines = int64_t{NUMINDS} * LINES;
  int64_t first = 0;
  if (vector)
    first = DrawOriginPairs(c.Z.data(), c.Q.data(), c.P.data(), c.Genotype.data(), 0, lines,
                            u.data(), totals.data(), stash.data(), like, fold);
  DrawOriginLines(c.Z.data(), c.Q.data(), c.P.data(), c.Genotype.data(), first, lines,
                  u.data(), partial.data(), like, fold);
  return {c.Z, fold.product, fold.logs, rnd()};
}

TEST(OriginKernels, PairsOfLinesDrawAsLinesOneByOne) {
  // Every cluster count with a kernel of its own and some without (7, 9).
  for (int K = 2; K <= 9; ++K)
    for (int alleles : {3, 2})
      for (bool broken : {false, true})
        for (bool like : {false, true}) {
          SCOPED_TRACE(testing::Message() << "K = " << K << ", " << alleles << " alleles"
                                          << (broken ? ", broken" : "")
                                          << (like ? ", with likelihood" : ""));
          const ScopedParams params;
          Chain c;
          MakeCase(c, K, broken, alleles);
          const Drawn scalar = Draw(c, false, like);
          const Drawn paired = Draw(c, true, like);
          EXPECT_EQ(paired.z, scalar.z);
          EXPECT_EQ(paired.next, scalar.next);  // the same number of draws
          if (like) {
            // NaN compares unequal to itself: the broken case folds it the same way.
            EXPECT_EQ(std::isnan(paired.logs), std::isnan(scalar.logs));
            if (!std::isnan(scalar.logs)) {
              EXPECT_EQ(paired.product, scalar.product);
              EXPECT_EQ(paired.logs, scalar.logs);
              EXPECT_LT(scalar.logs, -50.0);  // the product went below its floor
            }
            // The likelihood alone, by pairs of lines and the last line by itself, is the fold
            // of the draws, bit for bit.
            const double alone = OriginLikelihood(c.Genotype.data(), c.Q.data(), c.P.data());
            const double drawn = scalar.logs + std::log(scalar.product);
            EXPECT_EQ(std::isnan(alone), std::isnan(drawn));
            if (!std::isnan(drawn)) {
              EXPECT_EQ(alone, drawn);
            }
          }
          if (broken) {
            // A copy of allele 1 at locus 17 whose weights hold the NaN takes the last cluster
            // with a positive weight, never a cluster out of range.
            for (int i = 0; i < NUMINDS; ++i)
              for (int j = 0; j < LINES; ++j) {
                const int z = paired.z[GenoIndex(i, j, 17)];
                EXPECT_TRUE(z == ORIGIN_MISSING || (z >= 0 && z < K)) << z;
              }
          }
        }
}

TEST(CountKernels, VectorCountsAsScalar) {
  SeedRandom(3);
  for (int64_t K = 1; K <= 9; ++K)
    for (int64_t n : {0, 1, 3, 4, 5, 8, 37, 64}) {
      std::vector<int> z(n);
      for (int& v : z) v = (rnd() < 0.15) ? ORIGIN_MISSING : RandomInteger(0, K - 1);
      std::vector<int> vector_counts(K, 0), scalar_counts(K, 0), direct(K, 0);
      for (int v : z)
        if (v != ORIGIN_MISSING) ++direct[v];
      for (int64_t k0 = 0; k0 < K; k0 += 4) {
        const int64_t done = CountFourClustersVector(z.data(), n, k0, K, vector_counts.data());
        EXPECT_LE(done, n);
        CountFourClustersScalar(z.data(), done, n, k0, K, vector_counts.data());
        CountFourClustersScalar(z.data(), 0, n, k0, K, scalar_counts.data());
      }
      EXPECT_EQ(vector_counts, direct) << "K = " << K << ", n = " << n;
      EXPECT_EQ(scalar_counts, direct) << "K = " << K << ", n = " << n;
    }
}

}  // namespace
