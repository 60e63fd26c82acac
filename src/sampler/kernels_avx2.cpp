// The AVX2 kernels of the origin update and of its likelihood: four lines at a time, the
// lines of two diploid individuals at biallelic loci (kernels_wide.h); what is left, and
// other data, go to the SSE2 kernels. Compiled for AVX2 without fused multiply-adds, so that
// each lane performs the scalar steps' operations with the scalar steps' roundings.
#include "sampler/kernel_forms.h"
#include "sampler/kernels.h"

#ifdef QUORVEN_WIDE_KERNELS
#pragma GCC push_options
#pragma GCC target("avx2")
#include <immintrin.h>

#include "sampler/kernels_wide.h"

namespace {

// Four lanes: line c + j in lane j, the alleles of individual c / 2 + h in lanes 2h, 2h + 1.
struct Avx2 {
  static constexpr int kLanes = 4;
  using V = __m256d;   // four doubles
  using I = __m256i;   // four 64-bit integers, lane by lane with V
  using M = __m256d;   // a mask: every bit of a lane set where true
  using O = __m256d;   // the origins, as doubles
  static V Zero() { return _mm256_setzero_pd(); }
  static V Add(V a, V b) { return _mm256_add_pd(a, b); }
  static V Mul(V a, V b) { return _mm256_mul_pd(a, b); }
  static V LoadAt(const double* const* d) { return _mm256_set_pd(*d[3], *d[2], *d[1], *d[0]); }
  static void Store(double* d, V v) { _mm256_store_pd(d, v); }
  // q[k] of the group's first individual in lanes 0, 1 and of the second in lanes 2, 3.
  static V Ancestries(const double* q, int64_t stride, int k) {
    return _mm256_set_pd(q[stride + k], q[stride + k], q[k], q[k]);
  }
  // p[0], p[1] (both alleles of one cluster) in lanes 0, 1 and again in lanes 2, 3.
  static V BothAlleles(const double* p) {
    return _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(p));
  }
  static I IntsOf(int v) { return _mm256_set1_epi64x(v); }
  static I IntsAt(const int* const* g, int64_t l) {
    return _mm256_set_epi64x(g[3][l], g[2][l], g[1][l], g[0][l]);
  }
  static M Equal(I a, I b) { return _mm256_castsi256_pd(_mm256_cmpeq_epi64(a, b)); }
  // Lane j takes, within its pair of lanes, the lane of allele g[j] (bit 1 of each 64-bit
  // index chooses); a missing copy takes either, and is masked afterwards.
  static V ByAllele(V v, I alleles) {
    return _mm256_permutevar_pd(v, _mm256_add_epi64(alleles, alleles));
  }
  static M AtMost(V x, V s) { return _mm256_cmp_pd(x, s, _CMP_LE_OQ); }
  static O OriginsOf(int k) { return _mm256_set1_pd(k); }
  static O Pick(O o, M m, int k) { return _mm256_blendv_pd(o, _mm256_set1_pd(k), m); }
  static O PickAbsent(O o, M m, int k) { return Pick(o, m, k); }
  static M IsOrigin(O o, int k) { return _mm256_cmp_pd(o, _mm256_set1_pd(k), _CMP_EQ_OQ); }
  static M None() { return _mm256_setzero_pd(); }
  static M Or(M a, M b) { return _mm256_or_pd(a, b); }
  static bool Any(M m) { return _mm256_movemask_pd(m) != 0; }
  static void StoreOrigins(int* z, O o) {
    _mm_store_si128(reinterpret_cast<__m128i*>(z), _mm256_cvttpd_epi32(o));
  }
  static V OneWhere(V v, M m) { return _mm256_blendv_pd(v, _mm256_set1_pd(1.0), m); }
};

}  // namespace

int64_t DrawOriginGroupsAvx2(int* Z, const double* Q, const double* P, const int* Genotype,
                             int64_t first, int64_t end, double* u, double* totals,
                             double* stash, bool like, LikeFold& fold, RandomState* stream,
                             const int64_t* offsets, const OriginTally* tally) {
  const int64_t c = DrawWideGroups<Avx2>(Z, Q, P, Genotype, first, end, u, totals, stash, like,
                                         fold, stream, offsets, tally);
  return DrawOriginGroupsSse2(Z, Q, P, Genotype, c, end, u, totals, stash, like, fold, stream,
                              offsets, tally);
}

int64_t FoldOriginGroupsAvx2(const int* Genotype, const double* Q, const double* P,
                             int64_t first, int64_t end, double* totals, double* stash,
                             LikeFold& fold) {
  const int64_t c = FoldWideGroups<Avx2>(Genotype, Q, P, first, end, totals, stash, fold);
  return FoldOriginGroupsSse2(Genotype, Q, P, c, end, totals, stash, fold);
}

#pragma GCC pop_options
#endif
