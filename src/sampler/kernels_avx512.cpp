// The AVX-512 kernels of the origin update and of its likelihood: eight lines at a time, the
// lines of four diploid individuals at biallelic loci (kernels_wide.h); what is left goes to
// the AVX2 kernels and from there to the SSE2 ones. Compiled for AVX-512 without contraction
// into fused multiply-adds, so that each lane performs the scalar steps' operations with the
// scalar steps' roundings.
#include "sampler/kernel_forms.h"
#include "sampler/kernels.h"

#ifdef QUORVEN_WIDE_KERNELS
#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl")
#include <immintrin.h>

#include "sampler/kernels_wide.h"

namespace {

// Eight lanes: line c + j in lane j, the alleles of individual c / 2 + h in lanes 2h, 2h + 1.
struct Avx512 {
  static constexpr int kLanes = 8;
  using V = __m512d;
  using I = __m512i;   // eight 64-bit integers, lane by lane with V
  using M = __mmask8;  // bit j for lane j
  using O = __m256i;   // the origins, eight 32-bit integers
  // Every lane: the masked forms of some operations, whose plain forms leave this compiler
  // warning about the undefined vector they start from.
  static constexpr __mmask8 kAll = 0xFF;
  static V Zero() { return _mm512_setzero_pd(); }
  static V Add(V a, V b) { return _mm512_add_pd(a, b); }
  static V Mul(V a, V b) { return _mm512_mul_pd(a, b); }
  static V LoadAt(const double* const* d) {
    return _mm512_set_pd(*d[7], *d[6], *d[5], *d[4], *d[3], *d[2], *d[1], *d[0]);
  }
  static void Store(double* d, V v) { _mm512_store_pd(d, v); }
  // q[k] of the group's individual h in lanes 2h, 2h + 1.
  static V Ancestries(const double* q, int64_t stride, int k) {
    const double a = q[k], b = q[stride + k], c = q[2 * stride + k], d = q[3 * stride + k];
    return _mm512_set_pd(d, d, c, c, b, b, a, a);
  }
  // p[0], p[1] (both alleles of one cluster) in every pair of lanes.
  static V BothAlleles(const double* p) {
    return _mm512_maskz_broadcast_f64x4(
        kAll, _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(p)));
  }
  static I IntsOf(int v) { return _mm512_set1_epi64(v); }
  template <class G>
  static I IntsAt(const G* const* g, int64_t l) {
    return _mm512_set_epi64(g[7][l], g[6][l], g[5][l], g[4][l], g[3][l], g[2][l], g[1][l],
                            g[0][l]);
  }
  static M Equal(I a, I b) { return _mm512_cmpeq_epi64_mask(a, b); }
  // Lane j takes, within its pair of lanes, the lane of allele g[j] (bit 1 of each 64-bit
  // index chooses); a missing copy takes either, and is masked afterwards.
  static V ByAllele(V v, I alleles) {
    return _mm512_maskz_permutevar_pd(kAll, v, _mm512_add_epi64(alleles, alleles));
  }
  static M AtMost(V x, V s) { return _mm512_cmp_pd_mask(x, s, _CMP_LE_OQ); }
  static O OriginsOf(int k) { return _mm256_set1_epi32(k); }
  static O Pick(O o, M m, int k) { return _mm256_mask_mov_epi32(o, m, _mm256_set1_epi32(k)); }
  static O PickAbsent(O o, M m, int k) { return Pick(o, m, k); }
  static M IsOrigin(O o, int k) { return _mm256_cmpeq_epi32_mask(o, _mm256_set1_epi32(k)); }
  static M None() { return 0; }
  static M Or(M a, M b) { return static_cast<M>(a | b); }
  static bool Any(M m) { return m != 0; }
  static void StoreOrigins(int* z, O o) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(z), o);
  }
  static V OneWhere(V v, M m) { return _mm512_mask_mov_pd(v, m, _mm512_set1_pd(1.0)); }
  static V Set1(double x) { return _mm512_set1_pd(x); }
  static V LoadAligned(const double* d) { return _mm512_load_pd(d); }
  // Below b, or not a number.
  static M Below(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_NGE_UQ); }
  static unsigned Bits(M m) { return m; }
  // The source's steps: 64-bit words lane by lane.
  static I Add(I a, I b) { return _mm512_add_epi64(a, b); }
  static I Xor(I a, I b) { return _mm512_xor_si512(a, b); }
  template <int k>
  static I Shl(I a) { return _mm512_maskz_slli_epi64(kAll, a, k); }
  template <int k>
  static I Shr(I a) { return _mm512_maskz_srli_epi64(kAll, a, k); }
  template <int k>
  static I Rotl(I a) { return _mm512_maskz_rol_epi64(kAll, a, k); }
  // old where m, else now.
  static I Keep(M m, I old, I now) { return _mm512_mask_mov_epi64(now, m, old); }
  // A word below 2^31 as a double, exactly: set into the mantissa of 2^52, which is taken away.
  static V Below31(I a) {
    const I two52_bits = _mm512_set1_epi64(0x4330000000000000LL);
    return _mm512_sub_pd(_mm512_castsi512_pd(_mm512_or_si512(a, two52_bits)),
                         _mm512_set1_pd(4503599627370496.0));
  }
  // Word w of the eight states, lane j from states[j].
  static I Words(const RandomState* st, int w) {
    return _mm512_set_epi64(
        static_cast<int64_t>(st[7].s[w]), static_cast<int64_t>(st[6].s[w]),
        static_cast<int64_t>(st[5].s[w]), static_cast<int64_t>(st[4].s[w]),
        static_cast<int64_t>(st[3].s[w]), static_cast<int64_t>(st[2].s[w]),
        static_cast<int64_t>(st[1].s[w]), static_cast<int64_t>(st[0].s[w]));
  }
  static void StoreWords(RandomState* st, int w, I a) {
    alignas(64) uint64_t words[8];
    _mm512_store_si512(reinterpret_cast<__m512i*>(words), a);
    for (int j = 0; j < 8; ++j) st[j].s[w] = words[j];
  }
};

}  // namespace

int64_t DrawOriginGroupsAvx512(CopiesRef Z, const double* Q, const double* P, CopiesView Genotype,
                               int64_t first, int64_t end, double* u, double* line_like,
                               RandomState* stream, const int64_t* offsets,
                               const OriginTally* tally, const RandomJump* line_jumps) {
  const int64_t c = DrawWideGroups<Avx512>(Z, Q, P, Genotype, first, end, u, line_like, stream,
                                         offsets, tally, line_jumps);
  return DrawOriginGroupsAvx2(Z, Q, P, Genotype, c, end, u, line_like, stream, offsets, tally,
                               line_jumps);
}

int64_t FoldOriginGroupsAvx512(CopiesView Genotype, const double* Q, const double* P,
                               int64_t first, int64_t end, double* line_like) {
  const int64_t c = FoldWideGroups<Avx512>(Genotype, Q, P, first, end, line_like);
  return FoldOriginGroupsAvx2(Genotype, Q, P, c, end, line_like);
}

#pragma GCC pop_options
#endif
