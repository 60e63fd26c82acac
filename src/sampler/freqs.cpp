// Allele-frequency update: Gibbs draw of P from Dirichlet(prior + origin counts), and the two
// origin counts (per cluster and allele at one locus; per cluster in one individual).
#include "sampler/freqs.h"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__) && !defined(QUORVEN_NO_SIMD)
#include <emmintrin.h>
#endif

#include "numeric/random.h"
#include "run/message.h"
#include "run/model.h"
#include "run/params.h"

namespace {

// Smallest frequency kept after a draw, so that no allele is ever impossible in a cluster.
constexpr double kFreqFloor = 1e-20;

// The origin counts of every locus at once, [l][k][a] at (l * MAXPOPS + k) * MAXALLELES + a,
// from one pass over Genotype and Z in their own order (individual, line, locus): walking one
// locus at a time would jump LINES * NUMLOCI entries between reads. The counts are the same
// as GetNumFromPop's, locus by locus.
void CountAllOrigins(int* counts, const int* Genotype, const int* Z,
                     const IndRecord* Individuals) {
  const int64_t K = MAXPOPS;
  const int64_t A = MAXALLELES;
  const int64_t L = NUMLOCI;
  const int64_t size = L * K * A;
  for (int64_t c = 0; c < size; ++c) counts[c] = 0;
  const int missing = MISSING;
  const int64_t locus_stride = K * A;
  for (int64_t i = 0; i < NUMINDS; ++i) {
    if (PFROMPOPFLAGONLY && Individuals[i].popflag != 1) continue;
    for (int64_t j = 0; j < LINES; ++j) {
      const int64_t base = GenoIndex(i, j, 0);
      const int* geno = Genotype + base;
      const int* z = Z + base;
      int* row = counts;
      for (int64_t l = 0; l < L; ++l, row += locus_stride) {
        const int g = geno[l];
        const int origin = z[l];
        if (g != missing && origin != ORIGIN_MISSING)
          ++row[static_cast<int64_t>(origin) * A + g];
      }
    }
  }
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
    int64_t c = 0;
#if defined(__SSE2__) && !defined(QUORVEN_NO_SIMD)
    const __m128i k_0 = _mm_set1_epi32(static_cast<int>(k0));
    const __m128i k_1 = _mm_set1_epi32(static_cast<int>(k0 + 1));
    const __m128i k_2 = _mm_set1_epi32(static_cast<int>(k0 + 2));
    const __m128i k_3 = _mm_set1_epi32(static_cast<int>(k0 + 3));
    // A lane gains at most one per step; blocks of 2^30 steps keep the lanes within an int.
    constexpr int64_t kBlock = int64_t{1} << 30;
    while (n - c >= 4) {
      __m128i a0 = _mm_setzero_si128(), a1 = a0, a2 = a0, a3 = a0;
      const int64_t end = c + std::min<int64_t>((n - c) / 4, kBlock) * 4;
      for (; c < end; c += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(z + c));
        // A match is all ones, -1: subtracting it adds one.
        a0 = _mm_sub_epi32(a0, _mm_cmpeq_epi32(v, k_0));
        a1 = _mm_sub_epi32(a1, _mm_cmpeq_epi32(v, k_1));
        a2 = _mm_sub_epi32(a2, _mm_cmpeq_epi32(v, k_2));
        a3 = _mm_sub_epi32(a3, _mm_cmpeq_epi32(v, k_3));
      }
      const __m128i acc[4] = {a0, a1, a2, a3};
      for (int64_t d = 0; d < 4 && k0 + d < K; ++d) {
        alignas(16) int lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc[d]);
        counts[k0 + d] += lanes[0] + lanes[1] + lanes[2] + lanes[3];
      }
    }
#endif
    for (; c < n; ++c) {
      const int64_t d = static_cast<int64_t>(z[c]) - k0;
      if (d >= 0 && d < 4 && k0 + d < K) ++counts[z[c]];
    }
  }
}
