// The vector kernels of the origin update and of the origin counts against the scalar ones:
// the same origins, the same likelihood fold and the same draws, bit for bit. (In a build
// without the vector kernels both sides are the scalar ones.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "chain_harness.h"
#include "numeric/random.h"
#include "run/params.h"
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
// With compact, the vector kernel reads the one-byte copy of the genotypes.
Drawn Draw(Chain& c, bool vector, bool like, bool compact = false) {
  const int64_t L = NUMLOCI;
  std::vector<double> u(2 * L), totals(4 * L), stash(2 * L), partial(MAXPOPS);
  for (int& z : c.Z) z = 0;
  LikeFold fold;
  SeedRandom(91);
  const int64_t lines = int64_t{NUMINDS} * LINES;
  std::vector<uint8_t> bytes(static_cast<size_t>(lines * L));
  if (compact) {
    EXPECT_TRUE(CompactGenotypes(c.Genotype.data(), 0, lines, bytes.data()));
  }
  int64_t first = 0;
  if (vector)
    first = DrawOriginPairs(c.Z.data(), c.Q.data(), c.P.data(), c.Genotype.data(), 0, lines,
                            u.data(), totals.data(), stash.data(), like, fold, nullptr,
                            nullptr, nullptr, compact ? bytes.data() : nullptr);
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
          for (bool compact : {false, true}) {
            SCOPED_TRACE(compact ? "one-byte genotypes" : "genotypes as read");
            const Drawn paired = Draw(c, true, like, compact);
            EXPECT_EQ(paired.z, scalar.z);
            EXPECT_EQ(paired.next, scalar.next);  // the same number of draws
            if (broken) {
              // A copy of allele 1 at locus 17 whose weights hold the NaN takes the last
              // cluster with a positive weight, never a cluster out of range.
              for (int i = 0; i < NUMINDS; ++i)
                for (int j = 0; j < LINES; ++j) {
                  const int z = paired.z[GenoIndex(i, j, 17)];
                  EXPECT_TRUE(z == ORIGIN_MISSING || (z >= 0 && z < K)) << z;
                }
            }
            if (!like) continue;
            // NaN compares unequal to itself: the broken case folds it the same way.
            EXPECT_EQ(std::isnan(paired.logs), std::isnan(scalar.logs));
            if (!std::isnan(scalar.logs)) {
              EXPECT_EQ(paired.product, scalar.product);
              EXPECT_EQ(paired.logs, scalar.logs);
              EXPECT_LT(scalar.logs, -50.0);  // the product went below its floor
            }
            // The likelihood alone, by pairs of lines and the last line by itself, is the fold
            // of the draws, bit for bit.
            std::vector<uint8_t> bytes(c.Genotype.size());
            ASSERT_TRUE(CompactGenotypes(c.Genotype.data(), 0, int64_t{NUMINDS} * LINES,
                                         bytes.data()));
            const double alone = OriginLikelihood(c.Genotype.data(), c.Q.data(), c.P.data(),
                                                  compact ? bytes.data() : nullptr);
            const double drawn = scalar.logs + std::log(scalar.product);
            EXPECT_EQ(std::isnan(alone), std::isnan(drawn));
            if (!std::isnan(drawn)) {
              EXPECT_EQ(alone, drawn);
            }
          }
        }
}

// The one-byte copy holds every allele index below 255 and marks missing copies with 255; a
// line with a larger index leaves the copy as it was and says so.
TEST(OriginKernels, OneByteGenotypesOnlyWhenEveryAlleleFits) {
  const ScopedParams params;
  NUMLOCI = 4;
  MISSING = -9;
  struct Case {
    std::vector<int> genotypes;  // two lines
    bool fits;
    std::vector<int> bytes;
  };
  const Case cases[] = {
      {{0, 1, -9, 254, 3, -9, -9, 0}, true, {0, 1, 255, 254, 3, 255, 255, 0}},
      {{0, 1, 2, 3, 255, 0, 0, 0}, false, {7, 7, 7, 7, 7, 7, 7, 7}},
      {{0, 1, 2, 3, 0, 0, 0, 1000}, false, {7, 7, 7, 7, 7, 7, 7, 7}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(8, 7);
    EXPECT_EQ(CompactGenotypes(c.genotypes.data(), 0, 2, bytes.data()), c.fits);
    EXPECT_EQ(std::vector<int>(bytes.begin(), bytes.end()), c.bytes);
  }
  // A missing value that is not negative, as the recoding may leave it, is marked as well.
  MISSING = 300;
  std::vector<int> line = {300, 2, 300, 0};
  std::vector<uint8_t> bytes(4, 7);
  EXPECT_TRUE(CompactGenotypes(line.data(), 0, 1, bytes.data()));
  EXPECT_EQ(std::vector<int>(bytes.begin(), bytes.end()), (std::vector<int>{255, 2, 255, 0}));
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
