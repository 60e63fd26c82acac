// Allele-frequency update: Gibbs draw of P from Dirichlet(prior + origin counts), and the two
// origin counts (per cluster and allele at one locus; per cluster in one individual).
#include "sampler/freqs.h"

#include <cstdint>

#include "numeric/floors.h"
#include "numeric/random.h"
#include "run/message.h"
#include "run/model.h"
#include "run/params.h"
#include "run/thread_pool.h"
#include "sampler/kernels.h"

namespace {

// The origin counts of every locus at once, [l][k][a] at (l * MAXPOPS + k) * MAXALLELES + a,
// from one pass over Genotype and Z in their own order (individual, line, locus): walking one
// locus at a time would jump LINES * NUMLOCI entries between reads. The counts are the same
// as GetNumFromPop's, locus by locus.
void CountAllOrigins(int* counts, const int* Genotype, const int* Z,
                     const IndRecord* Individuals) {
  const int64_t K = MAXPOPS;
  const int64_t A = MAXALLELES;
  const int64_t L = NUMLOCI;
  const int missing = MISSING;
  const int64_t locus_stride = K * A;
  // The loci in blocks, one per thread of the chain: each block's counts are its own.
  ParallelFor(L, [&](int64_t l0, int64_t l1, int) {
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
          if (g != missing && origin != ORIGIN_MISSING)
            ++row[static_cast<int64_t>(origin) * A + g];
        }
      }
    }
  });
}

}  // namespace

void UpdateP(double* P, const double* Epsilon, const double* Fst, const int* NumAlleles,
             const int* Genotype, const int* Z, const double* Lambda,
             const IndRecord* Individuals) {
  ModelArray<double> parameters;
  ModelArray<int> counts;
  bool ok = AllocateArray(parameters, MAXALLELES);
  bool size_ok = true;
  const int64_t count_size = CheckedProduct({NUMLOCI, MAXPOPS, MAXALLELES}, size_ok);
  ok = ok && size_ok && AllocateArray(counts, count_size);
  if (!ok) {
    Message("WARNING: unable to allocate array space in UpdateP\n");
    Kill();
  }
  double* par = parameters.data();
  CountAllOrigins(counts.data(), Genotype, Z, Individuals);

  for (int64_t l = 0; l < NUMLOCI; ++l) {
    const int num_alleles = NumAlleles[l];
    const int* cnt = counts.data() + PIndex(l, 0, 0);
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
