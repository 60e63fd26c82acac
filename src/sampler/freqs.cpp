// Allele-frequency update: Gibbs draw of P from Dirichlet(prior + origin counts), and the two
// origin counts (per cluster and allele at one locus; per cluster in one individual).
#include "sampler/freqs.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "numeric/floors.h"
#include "numeric/random.h"
#include "run/message.h"
#include "run/model.h"
#include "run/params.h"
#include "run/thread_pool.h"
#include "sampler/kernels.h"

namespace {

// The origin counts of loci l0 .. l1 - 1, [l][k][a] at (l * MAXPOPS + k) * MAXALLELES + a, from
// one pass over those loci of every row of Genotype and Z, in their own order (individual,
// line, locus): walking one locus at a time would jump LINES * NUMLOCI entries between reads.
// The counts are the same as GetNumFromPop's, locus by locus.
void CountOrigins(int* counts, const int* Genotype, const int* Z, const IndRecord* Individuals,
                  int64_t l0, int64_t l1) {
  const int64_t K = MAXPOPS;
  const int64_t A = MAXALLELES;
  const int missing = MISSING;
  const int64_t locus_stride = K * A;
  for (int64_t c = l0 * locus_stride; c < l1 * locus_stride; ++c) counts[c] = 0;
  for (int64_t i = 0; i < NUMINDS; ++i) {
    if (PFROMPOPFLAGONLY && Individuals[i].popflag != 1) continue;
    for (int64_t j = 0; j < LINES; ++j) {
      const int64_t base = GenoIndex(i, j, 0);
      const int* geno = Genotype + base;
      const int* z = Z + base;
      int* row = counts + l0 * locus_stride;
      for (int64_t l = l0; l < l1; ++l, row += locus_stride) {
        const int g = geno[l];
        const int origin = z[l];
        if (g != missing && origin != ORIGIN_MISSING) ++row[static_cast<int64_t>(origin) * A + g];
      }
    }
  }
}

// The Gibbs draws of the frequencies of locus l in every cluster from its counts.
void DrawLocus(int64_t l, double* P, const double* Epsilon, const double* Fst,
               const int* NumAlleles, const double* Lambda, const int* counts, double* par) {
  const int num_alleles = NumAlleles[l];
  const int* cnt = counts + PIndex(l, 0, 0);
  for (int64_t k = 0; k < MAXPOPS; ++k) {
    const int* cnt_k = cnt + k * MAXALLELES;
    if (FREQSCORR) {
      const double* eps = Epsilon + EpsIndex(l, 0);
      const double scale = (1.0 - Fst[k]) / Fst[k];
      for (int a = 0; a < num_alleles; ++a) par[a] = eps[a] * scale + cnt_k[a];
    } else {
      const double lambda = Lambda[k];
      for (int a = 0; a < num_alleles; ++a) par[a] = lambda + cnt_k[a];
    }
    double* freqs = P + PIndex(l, k, 0);
    RDirichlet(par, num_alleles, freqs);
    for (int a = 0; a < num_alleles; ++a)
      if (freqs[a] < kFreqFloor) freqs[a] = kFreqFloor;
  }
}

// Loci per piece of the counts handed out on the chain's threads.
constexpr int64_t kCountLoci = 256;

}  // namespace

void UpdateP(double* P, const double* Epsilon, const double* Fst, const int* NumAlleles,
             const int* Genotype, const int* Z, const double* Lambda,
             const IndRecord* Individuals, const int* counts) {
  ModelArray<double> parameters;
  ModelArray<int> own_counts;
  bool ok = AllocateArray(parameters, MAXALLELES);
  bool size_ok = true;
  const int64_t count_size =
      counts != nullptr ? 0 : CheckedProduct({NUMLOCI, MAXPOPS, MAXALLELES}, size_ok);
  ok = ok && size_ok && AllocateArray(own_counts, count_size);
  if (!ok) {
    Message("WARNING: unable to allocate array space in UpdateP\n");
    Kill();
  }
  double* par = parameters.data();
  const int64_t L = NUMLOCI;
  if (counts != nullptr) {
    for (int64_t l = 0; l < L; ++l)
      DrawLocus(l, P, Epsilon, Fst, NumAlleles, Lambda, counts, par);
    return;
  }
  int* cnt = own_counts.data();
  ThreadPool* pool = ChainPool();
  if (pool == nullptr || pool->Size() == 1) {
    CountOrigins(cnt, Genotype, Z, Individuals, 0, L);
    for (int64_t l = 0; l < L; ++l) DrawLocus(l, P, Epsilon, Fst, NumAlleles, Lambda, cnt, par);
    return;
  }
  // The draws must follow the loci in order, one after the other, on this thread; the counts
  // of the pieces of loci are taken in order by the other threads meanwhile, so that the
  // draws of a piece start as soon as its counts are done. While the next piece is not done,
  // this thread counts one too.
  const int64_t pieces = (L + kCountLoci - 1) / kCountLoci;
  std::unique_ptr<std::atomic<bool>[]> counted(new std::atomic<bool>[static_cast<size_t>(pieces)]);
  for (int64_t n = 0; n < pieces; ++n) counted[n].store(false, std::memory_order_relaxed);
  std::atomic<int64_t> next{0};
  // Counts the next piece not yet taken; false when none is left.
  auto count_one = [&]() {
    const int64_t n = next.fetch_add(1, std::memory_order_relaxed);
    if (n >= pieces) return false;
    CountOrigins(cnt, Genotype, Z, Individuals, n * kCountLoci, std::min(L, (n + 1) * kCountLoci));
    counted[n].store(true, std::memory_order_release);
    return true;
  };
  pool->RunOnAll([&](int thread) {
    if (thread != 0) {
      while (count_one()) {
      }
      return;
    }
    for (int64_t n = 0; n < pieces; ++n) {
      while (!counted[n].load(std::memory_order_acquire))
        if (!count_one()) std::this_thread::yield();
      for (int64_t l = n * kCountLoci; l < std::min(L, (n + 1) * kCountLoci); ++l)
        DrawLocus(l, P, Epsilon, Fst, NumAlleles, Lambda, cnt, par);
    }
  });
}

void GetNumFromPop(int* counts, const int* Genotype, const int* Z, int locus, int numAlleles,
                   const IndRecord* Individuals) {
  for (int64_t k = 0; k < MAXPOPS; ++k) {
    int* row = counts + k * MAXALLELES;
    for (int a = 0; a < numAlleles; ++a) row[a] = 0;
  }
  const int missing = MISSING;
  for (int64_t i = 0; i < NUMINDS; ++i) {
    if (PFROMPOPFLAGONLY && Individuals[i].popflag != 1) continue;
    for (int64_t j = 0; j < LINES; ++j) {
      const int64_t idx = GenoIndex(i, j, locus);
      const int g = Genotype[idx];
      const int z = Z[idx];
      if (g != missing && z != ORIGIN_MISSING) ++counts[static_cast<int64_t>(z) * MAXALLELES + g];
    }
  }
}

void GetNumLociPop(int* counts, const int* Z, int individual) {
  const int64_t K = MAXPOPS;
  for (int64_t k = 0; k < K; ++k) counts[k] = 0;
  // The copies of one individual are contiguous: lines outer, loci inner.
  const int* z = Z + GenoIndex(individual, 0, 0);
  const int64_t n = static_cast<int64_t>(LINES) * NUMLOCI;
  // Four clusters per pass: each entry is compared with the four cluster numbers, and the
  // matches are added up in four lanes per cluster (a missing origin matches none). Counting
  // by comparison instead of by incrementing counts[z] keeps successive copies of the same
  // cluster from waiting on each other's increment.
  for (int64_t k0 = 0; k0 < K; k0 += 4) {
    const int64_t c = CountFourClustersVector(z, n, k0, K, counts);
    CountFourClustersScalar(z, c, n, k0, K, counts);
  }
}
