// Speed of the Dirichlet draws of the frequency update: nanoseconds per gamma variate of
// RDirichlet called once per vector, against the batch (its three steps timed apart: the
// constants, the draws in order, the division by the sums), side by side in one process (the
// forms take turns, round after round, and each figure is the best round). Both forms draw
// the same values from the same state; the bench checks that they agree.
//
// Then the share of the ratio method's tries whose full acceptance test is left to the
// library's logarithms (the rest are decided by the bounded fast logarithm), for a table of
// shapes and for the tries of the vectors' own shapes.
//
// Usage: gamma_bench [rounds [vectors]]   (default 15 rounds of 40,000 vectors)
// The vectors are those of a SNP locus in one of four clusters of about 500 allele copies
// each: two shapes 1 + count, the counts splitting the copies of the cluster by a frequency
// drawn per vector (a count of 0, shape exactly 1, when the frequency is near 0 or 1).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "numeric/random.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point t0, Clock::time_point t1) {
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

}  // namespace

int main(int argc, char* argv[]) {
  const int rounds = argc > 1 ? atoi(argv[1]) : 15;
  const int64_t n = argc > 2 ? atoll(argv[2]) : 40000;
  const int64_t stride = 2;
  SeedRandom(5);
  std::vector<double> shapes(n * stride);
  std::vector<int> lengths(n, 2);
  for (int64_t v = 0; v < n; ++v) {
    const int copies = 400 + RandomInteger(0, 200);
    const double u = rnd();
    const double f = u * u * u;  // many rare alleles
    const int count = static_cast<int>(f * copies);
    shapes[v * stride] = 1.0 + count;
    shapes[v * stride + 1] = 1.0 + (copies - count);
  }
  std::vector<double> one(n * stride), batch(n * stride), sums(n);
  std::vector<GammaConstants> constants(n * stride);
  double best_one = 1e300, best_constants = 1e300, best_draws = 1e300, best_divide = 1e300;
  bool same = true;
  for (int r = 0; r < rounds; ++r) {
    SeedRandom(100 + r);
    Clock::time_point t0 = Clock::now();
    for (int64_t v = 0; v < n; ++v) RDirichlet(&shapes[v * stride], 2, &one[v * stride]);
    best_one = std::min(best_one, Ms(t0, Clock::now()));
    const RandomState after_one = CurrentRandomState();

    SeedRandom(100 + r);
    t0 = Clock::now();
    GammaConstantsFor(shapes.data(), n * stride, constants.data());
    const Clock::time_point t1 = Clock::now();
    DirichletDrawsInOrder(shapes.data(), constants.data(), lengths.data(), stride, n,
                          batch.data(), sums.data());
    const Clock::time_point t2 = Clock::now();
    for (int64_t v = 0; v < n; ++v)
      for (int64_t a = 0; a < stride; ++a) batch[v * stride + a] /= sums[v];
    const Clock::time_point t3 = Clock::now();
    best_constants = std::min(best_constants, Ms(t0, t1));
    best_draws = std::min(best_draws, Ms(t1, t2));
    best_divide = std::min(best_divide, Ms(t2, t3));
    const RandomState after_batch = CurrentRandomState();
    same = same && one == batch &&
           std::equal(after_one.s, after_one.s + 4, after_batch.s);
  }
  const double variates = static_cast<double>(n * stride);
  const double ns = 1e6 / variates;
  printf("%lld vectors of 2, %d rounds, best round, ns per gamma variate\n",
         static_cast<long long>(n), rounds);
  printf("RDirichlet per vector  %7.2f\n", best_one * ns);
  printf("batch                  %7.2f  (constants %.2f, draws in order %.2f, division %.2f)\n",
         (best_constants + best_draws + best_divide) * ns, best_constants * ns,
         best_draws * ns, best_divide * ns);
  printf("draws in order alone: %.2fx faster than RDirichlet per vector\n",
         best_one / best_draws);
  if (!same) printf("the batch and RDirichlet differ\n");

  // The tries as the ratio method makes them, for one shape: count, and left to the library.
  const auto fallback = [](double shape, int64_t tries, int64_t& exact) {
    GammaConstants c{};
    GammaConstantsFor(&shape, 1, &c);
    for (int64_t t = 0; t < tries;) {
      double u1 = rnd(), w;
      const double u2 = rnd();
      if (!GammaRatioTry(shape, c, u1, u2, w)) continue;
      ++t;
      exact += GammaFullTest(c.c3, u1, w, GammaMarginAbs, GammaMarginRel).exact;
    }
  };
  SeedRandom(9);
  printf("share of tries whose full test the library decides (4e6 tries per shape)\n");
  for (double shape : {1.0001, 1.5, 2.5, 10.0, 100.0, 1e3, 1e4, 1e5, 1e6, 1e7, 1e9, 1e12}) {
    int64_t exact = 0;
    fallback(shape, 4000000, exact);
    printf("  shape %-8g %.3g\n", shape, static_cast<double>(exact) / 4e6);
  }
  int64_t exact = 0, tries = 0;
  for (double shape : shapes)
    if (shape > 1.0) {
      fallback(shape, 50, exact);
      tries += 50;
    }
  printf("  the vectors' shapes: %lld of %lld tries\n", static_cast<long long>(exact),
         static_cast<long long>(tries));
  return same ? 0 : 1;
}
