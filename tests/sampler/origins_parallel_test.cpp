// The origin update on a pool of threads, and in order with the plan's counts of observed
// copies: the same origins, the same likelihood bit for bit and the same state of the source
// afterwards as UpdateZ and UpdateZAndLike.
#include <gtest/gtest.h>

#include <vector>

#include "chain_harness.h"
#include "base/params.h"
#include "base/thread_pool.h"
#include "numeric/random.h"
#include "sampler/origins.h"
#include "sampler/origins_parallel.h"
#include "support/scoped_params.h"

namespace {

// The next draw after a state, leaving the process-wide source where it was.
int32_t NextRandomAfter(const RandomState& state) {
  const RandomState saved = CurrentRandomState();
  SetRandomState(state);
  const int32_t next = NextRandom();
  SetRandomState(saved);
  return next;
}

struct Shape {
  int inds, lines, loci, K;
};

// Random ancestries (some proportions exactly 0) and frequencies of three alleles; a fifth of
// the copies missing, and the whole of individual 1's first line, so that the chunks start
// at uneven offsets of the stream.
void MakeCase(Chain& c, const Shape& s) {
  MakeModel(c, s.inds, s.lines, s.loci, s.K, 3);
  SeedRandom(500 + s.K * 7 + s.lines);
  for (int i = 0; i < s.inds; ++i) {
    double total = 0.0;
    for (int k = 0; k < s.K; ++k) {
      c.Anc(i, k) = ((i + k) % 4 == 0) ? 0.0 : rnd();
      total += c.Anc(i, k);
    }
    for (int k = 0; k < s.K; ++k) c.Anc(i, k) /= total;
  }
  for (int l = 0; l < s.loci; ++l)
    for (int k = 0; k < s.K; ++k) {
      const double a = rnd(), b = rnd(), d = rnd();
      c.Freq(l, k, 0) = a / (a + b + d);
      c.Freq(l, k, 1) = b / (a + b + d);
      c.Freq(l, k, 2) = d / (a + b + d);
    }
  for (int i = 0; i < s.inds; ++i)
    for (int j = 0; j < s.lines; ++j)
      for (int l = 0; l < s.loci; ++l)
        c.Geno(i, j, l) = (rnd() < 0.2 || (i == 1 && j == 0)) ? MISSING : RandomInteger(0, 2);
}

TEST(OriginsOnPool, SameOriginsLikelihoodAndStreamAsOneThread) {
  // Diploid and haploid (an odd number of lines), a ploidy of 3, cluster counts with and
  // without a paired kernel, one individual alone.
  const Shape shapes[] = {{7, 2, 200, 4}, {9, 1, 50, 3}, {5, 3, 40, 7},
                          {40, 2, 300, 8}, {1, 2, 10, 2}, {13, 2, 120, 5}};
  for (const Shape& s : shapes) {
    // One thread: the update in order with the observed copies from the plan.
    for (int threads : {1, 2, 3, 5}) {
      const ScopedParams params;
      Chain one, many;
      MakeCase(one, s);
      MakeCase(many, s);
      ThreadPool pool(threads);
      OriginPlan plan;
      MakeOriginPlan(plan, many.Genotype.data(), threads);
      SeedRandom(4242);
      RandomState one_state = CurrentRandomState();
      RandomState many_state = one_state;
      // Three updates in a row, with and without the likelihood: the plan is reused and
      // the ring of slots goes round more than once.
      for (int step = 0; step < 3; ++step) {
        const bool like = step != 1;
        SetRandomState(one_state);
        const double expected =
            like ? UpdateZAndLike(one.Z.data(), one.Q.data(), one.P.data(), one.Genotype.data())
                 : (UpdateZ(one.Z.data(), one.Q.data(), one.P.data(), one.Genotype.data()), 0.0);
        one_state = CurrentRandomState();
        SetRandomState(many_state);
        const double got =
            threads == 1
                ? UpdateOriginsInOrder(plan, many.Z.data(), many.Q.data(), many.P.data(),
                                       many.Genotype.data(), like)
                : UpdateOriginsOnPool(pool, plan, many.Z.data(), many.Q.data(), many.P.data(),
                                      many.Genotype.data(), like);
        many_state = CurrentRandomState();
        const std::string where = std::to_string(s.inds) + " x " + std::to_string(s.lines) +
                                  " x " + std::to_string(s.loci) + ", K = " +
                                  std::to_string(s.K) + ", " + std::to_string(threads) +
                                  " threads, step " + std::to_string(step);
        EXPECT_EQ(one.Z, many.Z) << where;
        if (like) {
          EXPECT_EQ(expected, got) << where;
        }
        EXPECT_EQ(NextRandomAfter(one_state), NextRandomAfter(many_state)) << where;
      }
    }
  }
}

}  // namespace
