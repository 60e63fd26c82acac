// The AVX2 kernels of the origin update and of its likelihood: four lines at a time, the
// lines of two diploid individuals at biallelic loci (kernels_wide.h); what is left, and
// other data, go to the SSE2 kernels. And the marginal move's difference at biallelic loci. Compiled for AVX2 without fused multiply-adds, so that
// each lane performs the scalar steps' operations with the scalar steps' roundings.
#include <cmath>

#include "base/model.h"
#include "base/params.h"
#include "numeric/helpers.h"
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
  static constexpr bool kByteGroups = false;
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
  template <class G>
  static I IntsAt(const G* const* g, int64_t l) {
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
  static V Set1(double x) { return _mm256_set1_pd(x); }
  static V LoadAligned(const double* d) { return _mm256_load_pd(d); }
  // Below b, or not a number.
  static M Below(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_NGE_UQ); }
  static unsigned Bits(M m) { return static_cast<unsigned>(_mm256_movemask_pd(m)); }
  // The source's steps: 64-bit words lane by lane.
  static I Add(I a, I b) { return _mm256_add_epi64(a, b); }
  static I Xor(I a, I b) { return _mm256_xor_si256(a, b); }
  template <int k>
  static I Shl(I a) { return _mm256_slli_epi64(a, k); }
  template <int k>
  static I Shr(I a) { return _mm256_srli_epi64(a, k); }
  template <int k>
  static I Rotl(I a) { return _mm256_or_si256(_mm256_slli_epi64(a, k), _mm256_srli_epi64(a, 64 - k)); }
  // old where m, else now.
  static I Keep(M m, I old, I now) {
    return _mm256_castpd_si256(
        _mm256_blendv_pd(_mm256_castsi256_pd(now), _mm256_castsi256_pd(old), m));
  }
  // A word below 2^31 as a double, exactly: set into the mantissa of 2^52, which is taken away.
  static V Below31(I a) {
    const V two52 = _mm256_set1_pd(4503599627370496.0);
    return _mm256_sub_pd(_mm256_or_pd(_mm256_castsi256_pd(a), two52), two52);
  }
  // Word w of the four states, lane j from states[j].
  static I Words(const RandomState* st, int w) {
    return _mm256_set_epi64x(static_cast<int64_t>(st[3].s[w]), static_cast<int64_t>(st[2].s[w]),
                             static_cast<int64_t>(st[1].s[w]), static_cast<int64_t>(st[0].s[w]));
  }
  static void StoreWords(RandomState* st, int w, I a) {
    alignas(32) uint64_t words[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(words), a);
    for (int j = 0; j < 4; ++j) st[j].s[w] = words[j];
  }
};

// The marginal move's difference at biallelic loci: lanes (a, allele 0), (b, allele 0),
// (a, allele 1), (b, allele 1), so that the half of allele g holds (a, b) as the SSE2 form's
// register does, each lane summed from cluster 0 up from zero with the scalar loop's
// operations. The first line's factors go into the running products (a, b) at once, with the
// SSE2 form's joint fold; the later lines' are kept in room (1, 1 for a missing copy, which
// leaves the products and their fold as they are) and folded after it, line by line.
template <int KC, class G>
double MarginalDifferenceBiallelic(const G* Genotype, const double* a, const double* b,
                                   const double* P, int64_t i, double* room, double* logs) {
  const int missing = MISSING;
  const int64_t L = NUMLOCI;
  const int64_t lines = LINES;
  const int64_t locus_stride = 2 * KC;
  __m256d ab[KC];
  for (int k = 0; k < KC; ++k) ab[k] = _mm256_set_pd(b[k], a[k], b[k], a[k]);
  const __m128d fold = _mm_set1_pd(kMarginalFoldBelow);
  const __m128d ones = _mm_set1_pd(1.0);
  __m128d r = ones;
  double sa = 0.0, sb = 0.0;
  auto multiply = [&](__m128d m) {
    r = _mm_mul_pd(r, m);
    if (_mm_movemask_pd(_mm_cmplt_pd(r, fold)) != 0) {
      sa += std::log(_mm_cvtsd_f64(r));
      sb += std::log(_mm_cvtsd_f64(_mm_unpackhi_pd(r, r)));
      r = ones;
    }
  };
  const G* first = Genotype + GenoIndex(i, 0, 0);
  alignas(32) double sums[4];
  const double* p_locus = P;
  for (int64_t l = 0; l < L; ++l, p_locus += locus_stride) {
    __m256d m = _mm256_setzero_pd();
#pragma GCC unroll 8
    for (int k = 0; k < KC; ++k) {
      // (p[k][0], p[k][0], p[k][1], p[k][1])
      const __m256d p = _mm256_permute4x64_pd(
          _mm256_castpd128_pd256(_mm_loadu_pd(p_locus + 2 * k)), 0x50);
      m = _mm256_add_pd(m, _mm256_mul_pd(ab[k], p));
    }
    _mm256_store_pd(sums, m);
    for (int64_t j = 1; j < lines; ++j) {
      const int g = Genotype[GenoIndex(i, j, l)];
      _mm_storeu_pd(room + 2 * ((j - 1) * L + l), g == missing ? ones : _mm_load_pd(sums + 2 * g));
    }
    const int g = first[l];
    if (g != missing) multiply(_mm_load_pd(sums + 2 * g));
  }
  for (int64_t n = 0; n < (lines - 1) * L; ++n) multiply(_mm_loadu_pd(room + 2 * n));
  return MarginalDifferenceOf(sa + std::log(_mm_cvtsd_f64(r)),
                              sb + std::log(_mm_cvtsd_f64(_mm_unpackhi_pd(r, r))), logs);
}

}  // namespace

double MarginalLogLikeDifferenceAvx2(CopiesView Genotype, const double* a, const double* b,
                                     const double* P, int64_t i, double* room, double* logs) {
  if (room == nullptr || MAXALLELES != 2 || LINES < 2)
    return MarginalLogLikeDifferenceSse2(Genotype, a, b, P, i, logs);
  return WithClusterCount(MAXPOPS, [&](auto kc) {
    constexpr int KC = decltype(kc)::value;
    if constexpr (KC > 0)
      return WithCopies(Genotype, [&](const auto* g) {
        return MarginalDifferenceBiallelic<KC>(g, a, b, P, i, room, logs);
      });
    else
      return MarginalLogLikeDifferenceSse2(Genotype, a, b, P, i, logs);
  });
}

int64_t DrawOriginGroupsAvx2(CopiesRef Z, const double* Q, const double* P, CopiesView Genotype,
                             int64_t first, int64_t end, double* u, double* line_like,
                             RandomState* stream, const int64_t* offsets,
                             const OriginTally* tally, const RandomJump* line_jumps) {
  const int64_t c = DrawWideGroups<Avx2>(Z, Q, P, Genotype, first, end, u, line_like, stream,
                                         offsets, tally, line_jumps);
  return DrawOriginGroupsSse2(Z, Q, P, Genotype, c, end, u, line_like, stream, offsets, tally,
                               line_jumps);
}

void LgammaSeriesAvx2(const double* x, double* s, int64_t n) {
  int64_t j = 0;
  for (; j + 4 <= n; j += 4) {
    const __m256d v = _mm256_loadu_pd(x + j);
    __m256d sum = _mm256_setzero_pd();
#pragma GCC unroll 8
    for (int k = 8; k >= 1; --k) {
      const __m256d divisor =
          _mm256_sub_pd(_mm256_add_pd(v, _mm256_set1_pd(k)), _mm256_set1_pd(1.0));
      sum = _mm256_add_pd(sum, _mm256_div_pd(_mm256_set1_pd(kLgammaCoefficients[k]), divisor));
    }
    _mm256_storeu_pd(s + j, sum);
  }
  LgammaSeriesSse2(x + j, s + j, n - j);
}

int64_t FoldOriginGroupsAvx2(CopiesView Genotype, const double* Q, const double* P,
                             int64_t first, int64_t end, double* line_like) {
  const int64_t c = FoldWideGroups<Avx2>(Genotype, Q, P, first, end, line_like);
  return FoldOriginGroupsSse2(Genotype, Q, P, c, end, line_like);
}

#pragma GCC pop_options
#endif
