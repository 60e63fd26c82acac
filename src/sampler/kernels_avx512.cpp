// The AVX-512 kernels of the origin update and of its likelihood: eight lines at a time, the
// lines of four diploid individuals at biallelic loci (kernels_wide.h); what is left goes to
// the AVX2 kernels and from there to the SSE2 ones. Compiled for AVX-512 without contraction
// into fused multiply-adds, so that each lane performs the scalar steps' operations with the
// scalar steps' roundings.
#include <cmath>
#include <cstring>

#include "base/floors.h"
#include "base/message.h"
#include "numeric/helpers.h"
#include "sampler/kernel_forms.h"
#include "sampler/kernels.h"

#ifdef QUORVEN_WIDE_KERNELS
#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl,avx512dq")
#include <immintrin.h>

#include "sampler/kernels_wide.h"

namespace {

// Eight lanes: line c + j in lane j, the alleles of individual c / 2 + h in lanes 2h, 2h + 1.
struct Avx512 {
  static constexpr int kLanes = 8;
  // A kernel of its own for the byte layouts (ByteGroupKernel below).
  static constexpr bool kByteGroups = true;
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


// The frequencies (p[k][0], p[k][1]) of cluster k in every pair of lanes, from those of the
// locus (p_locus: lane 2k + a for p[k][a]).
inline __m512d ClusterPairs(__m512d p_locus, int k) {
  return _mm512_maskz_permutexvar_pd(0xFF, _mm512_set_epi64(2 * k + 1, 2 * k, 2 * k + 1, 2 * k,
                                                            2 * k + 1, 2 * k, 2 * k + 1, 2 * k),
                                     p_locus);
}

// The marginal move's kernel for four individuals at once, at biallelic loci of diploids: the
// running products (a, b) of individual h in lanes 2h, 2h + 1, four pairs of products side by
// side, so that none waits on the multiplication before it. Each lane sums its ancestry's
// weights of its individual's allele, from cluster 0 up from zero with the scalar loop's
// operations, the frequency of each cluster taken by the allele from the two read for all
// four. The first lines of the four go in one pass over the loci and their second lines in
// another, as the scalar loop takes an individual's lines one after the other, each factor
// multiplied in as it comes (a missing copy leaves the product as it is); a pair is folded
// jointly, as the other forms fold it, when either product falls below the fold.
// With kFloored, the steps of CalcLikeInd instead: each factor at least kProductFloor, each
// product folded by itself when it falls below that floor.
template <int KC, bool kFloored, class G>
void MarginalGroupBiallelic(const G* Genotype, const double* const* a, const double* const* b,
                            const double* P, const int64_t* inds, double* logs) {
  const int missing = MISSING;
  const int64_t L = NUMLOCI;
  const int64_t locus_stride = 2 * KC;
  __m512d ab[KC];  // lanes 2h, 2h + 1: a[h][k], b[h][k]
  for (int k = 0; k < KC; ++k)
    ab[k] = _mm512_set_pd(b[3][k], a[3][k], b[2][k], a[2][k], b[1][k], a[1][k], b[0][k],
                          a[0][k]);
  const __m512i missing_value = _mm512_set1_epi64(missing);
  const __m512i allele_one = _mm512_set1_epi64(1);
  const __m512d ones = _mm512_set1_pd(1.0);
  const __m512d fold = _mm512_set1_pd(kFloored ? kProductFloor : kMarginalFoldBelow);
  __m512d r = ones;
  alignas(64) double s[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  auto settle = [&](unsigned low) {
    // Both products of an individual are folded when either is low (each by itself when
    // floored).
    const unsigned pairs =
        kFloored ? low & 0xFFu : (low | ((low & 0xAAu) >> 1) | ((low & 0x55u) << 1)) & 0xFFu;
    alignas(64) double v[8];
    _mm512_store_pd(v, r);
    for (int j = 0; j < 8; ++j)
      if ((pairs >> j) & 1u) {
        if (kFloored && v[j] == 0.0) Message("Error in CalcLikeInd\n");
        s[j] += std::log(v[j]);
        v[j] = 1.0;
      }
    r = _mm512_load_pd(v);
  };
  // The step of locus l given the alleles of the line taken, individual h's in lanes 2h and
  // 2h + 1.
  auto step = [&](int64_t l, __m512i alleles) __attribute__((always_inline)) {
    const double* p_row = P + l * locus_stride;
    const __mmask8 absent = _mm512_cmpeq_epi64_mask(alleles, missing_value);
    const __mmask8 second = _mm512_cmpeq_epi64_mask(alleles, allele_one);
    __m512d m = _mm512_setzero_pd();
#pragma GCC unroll 8
    for (int k = 0; k < KC; ++k) {
      const __m512d p = _mm512_mask_blend_pd(second, _mm512_set1_pd(p_row[2 * k]),
                                             _mm512_set1_pd(p_row[2 * k + 1]));
      m = _mm512_add_pd(m, _mm512_mul_pd(ab[k], p));
    }
    if (kFloored) m = _mm512_maskz_max_pd(0xFF, m, fold);  // (m > floor) ? m : floor, NaN included
    r = _mm512_mask_mul_pd(r, static_cast<__mmask8>(~absent), r, m);
    const __mmask8 low = _mm512_cmp_pd_mask(r, fold, _CMP_LT_OQ);
    if (low != 0) settle(low);
  };
  for (int64_t j = 0; j < 2; ++j) {
    const G* rows[4];
    for (int h = 0; h < 4; ++h) rows[h] = Genotype + GenoIndex(inds[h], j, 0);
    int64_t l = 0;
    if constexpr (sizeof(G) == 1) {
      // Eight loci at a time: eight bytes of each line, the byte of locus l + t taken out of
      // each lane by shifts (sign and all).
      for (; l + 8 <= L; l += 8) {
        int64_t w[4];
        for (int h = 0; h < 4; ++h) std::memcpy(&w[h], rows[h] + l, 8);
        const __m512i words = _mm512_set_epi64(w[3], w[3], w[2], w[2], w[1], w[1], w[0], w[0]);
#pragma GCC unroll 8
        for (int t = 0; t < 8; ++t)
          step(l + t, _mm512_maskz_srai_epi64(
                          0xFF, _mm512_maskz_slli_epi64(0xFF, words, 56 - 8 * t), 56));
      }
    }
    for (; l < L; ++l)
      step(l, _mm512_set_epi64(rows[3][l], rows[3][l], rows[2][l], rows[2][l], rows[1][l],
                               rows[1][l], rows[0][l], rows[0][l]));
  }
  alignas(64) double v[8];
  _mm512_store_pd(v, r);
  for (int j = 0; j < 8; ++j) logs[j] = s[j] + std::log(v[j]);
}


// The allele counts of up to eight loci: the words hot[t] of locus t (a byte per (origin,
// allele) in each lane; the eight when loci is 8) added over the lanes, eight vectors at a
// time by pairs (the sums of locus t in lane t), and each byte added to the locus's counts,
// rows + t * 2 KC. Every byte sums at most eight lanes' ones.
template <int KC>
inline void AddAlleleCells(const __m512i* hot, int* rows, int loci) {
  const __m512i u0 = _mm512_add_epi64(_mm512_maskz_unpacklo_epi64(0xFF, hot[0], hot[1]),
                                      _mm512_maskz_unpackhi_epi64(0xFF, hot[0], hot[1]));
  const __m512i u1 = _mm512_add_epi64(_mm512_maskz_unpacklo_epi64(0xFF, hot[2], hot[3]),
                                      _mm512_maskz_unpackhi_epi64(0xFF, hot[2], hot[3]));
  const __m512i u2 = _mm512_add_epi64(_mm512_maskz_unpacklo_epi64(0xFF, hot[4], hot[5]),
                                      _mm512_maskz_unpackhi_epi64(0xFF, hot[4], hot[5]));
  const __m512i u3 = _mm512_add_epi64(_mm512_maskz_unpacklo_epi64(0xFF, hot[6], hot[7]),
                                      _mm512_maskz_unpackhi_epi64(0xFF, hot[6], hot[7]));
  const __m512i w0 = _mm512_add_epi64(_mm512_maskz_shuffle_i64x2(0xFF, u0, u1, 0x88),
                                      _mm512_maskz_shuffle_i64x2(0xFF, u0, u1, 0xDD));
  const __m512i w1 = _mm512_add_epi64(_mm512_maskz_shuffle_i64x2(0xFF, u2, u3, 0x88),
                                      _mm512_maskz_shuffle_i64x2(0xFF, u2, u3, 0xDD));
  const __m512i x = _mm512_add_epi64(_mm512_maskz_shuffle_i64x2(0xFF, w0, w1, 0x88),
                                     _mm512_maskz_shuffle_i64x2(0xFF, w0, w1, 0xDD));
  alignas(64) int64_t sums[8];
  _mm512_store_si512(sums, x);
  constexpr __mmask8 kRow = static_cast<__mmask8>((1u << (2 * KC)) - 1);
  for (int t = 0; t < loci; ++t) {
    const __m256i added =
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(sums + t)));
    int* row = rows + t * 2 * KC;
    _mm256_mask_storeu_epi32(row, kRow,
                             _mm256_add_epi32(_mm256_maskz_loadu_epi32(kRow, row), added));
  }
}

// The group kernel of the byte layouts, up to four clusters: the steps of GroupKernel, lane j
// for line c + j, with the same operations on the same values, and three things done in
// vector registers that GroupKernel does copy by copy: the alleles of eight loci of the eight
// lines read at once (eight bytes of each line, the byte of each locus taken out of its lane
// by shifts, sign and all), the origins of eight loci gathered into a word per line and
// stored as eight bytes, and the counts of tally formed as the origins are drawn: the allele
// counts of a locus as one byte per (origin, allele) in a word per lane, the eight lanes'
// words added and the bytes added to the locus's counts, and the cluster counts of each line
// as sixteen bits per cluster in its lane. The source's steps are masked by the copies
// observed instead of blended. A copy whose partial sums all stay below its draw (weights
// that are not numbers) is counted once it has its fallback origin.
template <int KC, bool kDraw, bool kLike, bool kFused, bool kAlleles, bool kLines, class W>
void ByteGroupKernelCounting(int8_t* Z, const int8_t* Genotype, const double* Q,
                             const double* P, int64_t c, const double* u, RandomState* lanes,
                             double* line_like, const OriginTally* tally) {
  static_assert(KC >= 1 && KC <= 4, "a byte per (origin, allele) in 64 bits");
  using V = __m512d;
  using I = __m512i;
  constexpr int N = 8;
  const int missing = MISSING;
  const int64_t L = NUMLOCI;
  const int64_t locus_stride = 2 * KC;
  const int8_t* g[N];
  int8_t* zr[N];
  const double* ul[N];
  for (int j = 0; j < N; ++j) {
    g[j] = Genotype + (c + j) * L;
    zr[j] = kDraw ? Z + (c + j) * L : nullptr;
    ul[j] = u + j * L;
  }
  const double* q = Q + QIndex(c / 2, 0);
  V qv[KC];
  for (int k = 0; k < KC; ++k) qv[k] = W::Ancestries(q, MAXPOPS, k);
  const I missing_value = _mm512_set1_epi64(missing);
  const I ones = _mm512_set1_epi64(1);
  const I origin_kc = _mm512_set1_epi64(KC);
  constexpr __mmask8 kLocusLanes = static_cast<__mmask8>((1u << (2 * KC)) - 1);
  I s0{}, s1{}, s2{}, s3{};
  if (kFused) {
    s0 = W::Words(lanes, 0);
    s1 = W::Words(lanes, 1);
    s2 = W::Words(lanes, 2);
    s3 = W::Words(lanes, 3);
  }
  // The counts formed here: the lanes whose copies count for the allele counts, and the
  // cluster counts of each line (sixteen bits per cluster, added to line_counts before they
  // could overflow).
  int* allele_counts = kAlleles ? tally->alleles : nullptr;
  __mmask8 allele_lanes = 0;
  if (kAlleles)
    for (int j = 0; j < N; ++j)
      if (CountsAlleles(*tally, c + j)) allele_lanes = static_cast<__mmask8>(allele_lanes | (1u << j));
  int64_t line_counts[N][KC] = {};
  I line_words = _mm512_setzero_si512();
  int64_t since_added = 0;
  auto add_line_words = [&]() {
    alignas(64) uint64_t w[N];
    _mm512_store_si512(w, line_words);
    for (int j = 0; j < N; ++j)
      for (int k = 0; k < KC; ++k) line_counts[j][k] += static_cast<int64_t>((w[j] >> (16 * k)) & 0xFFFFu);
    line_words = _mm512_setzero_si512();
    since_added = 0;
  };
  LaneFold<W> fold;
  __mmask8 unsettled = 0;
  // The step of locus l given its alleles, lane j for line c + j; gives the origins drawn
  // (64 bits a lane).
  auto step = [&](int64_t l, I alleles, I* one_hot) __attribute__((always_inline)) -> I {
    const V p_locus = _mm512_maskz_loadu_pd(kLocusLanes, P + l * locus_stride);
    const __mmask8 absent = _mm512_cmpeq_epi64_mask(alleles, missing_value);
    V total = W::Zero();
    V sums[KC];
#pragma GCC unroll 8
    for (int k = 0; k < KC; ++k) {
      total = W::Add(total, W::Mul(qv[k], ClusterPairs(p_locus, k)));
      if (kDraw) sums[k] = total;
    }
    const V line_total = W::ByAllele(total, alleles);
    I origins = origin_kc;
    if (kDraw) {
      V uniforms;
      if (kFused) {
        // The output as SourceUniform forms it, with the products by 5 and 9 as products
        // and the conversion of the 31-bit word as a conversion (the same values).
        const I result = _mm512_maskz_mullo_epi64(
            0xFF,
            _mm512_maskz_rol_epi64(0xFF, _mm512_maskz_mullo_epi64(0xFF, s1, _mm512_set1_epi64(5)),
                                   7),
            _mm512_set1_epi64(9));
        uniforms = W::Mul(_mm512_maskz_cvtepi64_pd(0xFF, _mm512_maskz_srli_epi64(0xFF, result, 33)),
                          W::Set1(kDrawUnit));
        const __mmask8 present = static_cast<__mmask8>(~absent);
        const I t = _mm512_maskz_slli_epi64(0xFF, s1, 17);
        s2 = _mm512_mask_xor_epi64(s2, present, s2, s0);
        s3 = _mm512_mask_xor_epi64(s3, present, s3, s1);
        s1 = _mm512_mask_xor_epi64(s1, present, s1, s2);
        s0 = _mm512_mask_xor_epi64(s0, present, s0, s3);
        s2 = _mm512_mask_xor_epi64(s2, present, s2, t);
        s3 = _mm512_mask_rol_epi64(s3, present, s3, 45);
      } else {
        uniforms = W::LoadAt(ul);
#pragma GCC unroll 8
        for (int j = 0; j < N; ++j) ul[j] += g[j][l] != missing;
      }
      const V x = W::Mul(line_total, uniforms);
      // From the last cluster down, so that the first cluster reached is the one kept.
#pragma GCC unroll 8
      for (int k = KC - 1; k >= 0; --k)
        origins = _mm512_mask_mov_epi64(origins, W::AtMost(x, W::ByAllele(sums[k], alleles)),
                                        _mm512_set1_epi64(k));
      origins = _mm512_mask_mov_epi64(origins, absent, _mm512_set1_epi64(ORIGIN_MISSING));
      const __mmask8 fallback = _mm512_cmpeq_epi64_mask(origins, origin_kc);
      unsettled = static_cast<__mmask8>(unsettled | fallback);
      // The copies with an origin: observed, and not waiting for the fallback.
      const __mmask8 drawn = static_cast<__mmask8>(~absent & ~fallback);
      const I sixteen = _mm512_maskz_slli_epi64(0xFF, origins, 4);
      if constexpr (kAlleles) {
        // A byte per (origin, allele): bits 8 (2 origin + allele) on.
        const I shift = _mm512_add_epi64(sixteen, _mm512_maskz_slli_epi64(0xFF, alleles, 3));
        *one_hot = _mm512_maskz_sllv_epi64(static_cast<__mmask8>(drawn & allele_lanes), ones,
                                           shift);
      }
      if constexpr (kLines)
        line_words = _mm512_add_epi64(line_words, _mm512_maskz_sllv_epi64(drawn, ones, sixteen));
    }
    if (kLike) fold.Step(W::OneWhere(line_total, absent));
    return origins;
  };
  int64_t l = 0;
  for (; l + 8 <= L; l += 8) {
    int64_t w[N];
    for (int j = 0; j < N; ++j) std::memcpy(&w[j], g[j] + l, 8);
    const I words = _mm512_set_epi64(w[7], w[6], w[5], w[4], w[3], w[2], w[1], w[0]);
    I drawn_bytes = _mm512_setzero_si512();
    I hot[8];
#pragma GCC unroll 8
    for (int t = 0; t < 8; ++t) {
      const I alleles =
          _mm512_maskz_srai_epi64(0xFF, _mm512_maskz_slli_epi64(0xFF, words, 56 - 8 * t), 56);
      const I origins = step(l + t, alleles, &hot[t]);
      if (kDraw)
        drawn_bytes = _mm512_or_si512(
            drawn_bytes,
            _mm512_maskz_slli_epi64(0xFF, _mm512_and_si512(origins, _mm512_set1_epi64(0xFF)),
                                    8 * t));
    }
    if (kDraw) {
      alignas(64) int64_t out[N];
      _mm512_store_si512(out, drawn_bytes);
      for (int j = 0; j < N; ++j) std::memcpy(zr[j] + l, &out[j], 8);
      if constexpr (kAlleles) AddAlleleCells<KC>(hot, allele_counts + l * locus_stride, 8);
      // A cluster's count in a lane grows by one a locus at most: added to line_counts
      // before it could pass sixteen bits, here or in the last loci after the blocks.
      if constexpr (kLines) {
        since_added += 8;
        if (since_added > 0xFFFF - 8) add_line_words();
      }
    }
  }
  for (; l < L; ++l) {
    const I alleles = _mm512_set_epi64(g[7][l], g[6][l], g[5][l], g[4][l], g[3][l], g[2][l],
                                       g[1][l], g[0][l]);
    I hot[8];
    const I origins = step(l, alleles, &hot[0]);
    if (kDraw) {
      alignas(64) int64_t out[N];
      _mm512_store_si512(out, origins);
      for (int j = 0; j < N; ++j) zr[j][l] = static_cast<int8_t>(out[j]);
      if constexpr (kAlleles) {
        for (int t = 1; t < 8; ++t) hot[t] = _mm512_setzero_si512();
        AddAlleleCells<KC>(hot, allele_counts + l * locus_stride, 1);
      }
    }
  }
  if (kLike) fold.Values(line_like + c);
  if (kFused) {
    W::StoreWords(lanes, 0, s0);
    W::StoreWords(lanes, 1, s1);
    W::StoreWords(lanes, 2, s2);
    W::StoreWords(lanes, 3, s3);
  }
  if (kDraw) {
    if (kLines) add_line_words();
    // The copies whose weights were not all numbers take the fallback origin, as in the other
    // forms, once the loop is done, and are counted with it.
    if (unsettled != 0)
      for (int j = 0; j < N; ++j) {
        const double* qj = q + (j / 2) * MAXPOPS;
        const double* p_locus = P;
        for (int64_t m = 0; m < L; ++m, p_locus += locus_stride)
          if (zr[j][m] == KC) {
            const int origin = FallbackOrigin(qj, p_locus + g[j][m], KC);
            zr[j][m] = static_cast<int8_t>(origin);
            if (kAlleles && ((allele_lanes >> j) & 1u))
              ++allele_counts[m * locus_stride + 2 * origin + g[j][m]];
            ++line_counts[j][origin];
          }
      }
    if (kLines)
      for (int j = 0; j < N; ++j) {
        int* counts = tally->lines + (c + j) * MAXPOPS;
        for (int k = 0; k < KC; ++k) counts[k] = static_cast<int>(line_counts[j][k]);
      }
  }
}

// The kernel above with the counts that tally asks for compiled in.
template <int KC, bool kDraw, bool kLike, bool kFused, class W>
void ByteGroupKernel(int8_t* Z, const int8_t* Genotype, const double* Q, const double* P,
                     int64_t c, const double* u, RandomState* lanes, double* line_like,
                     const OriginTally* tally) {
  const bool alleles = kDraw && tally != nullptr && tally->alleles != nullptr;
  const bool lines = kDraw && tally != nullptr && tally->lines != nullptr;
  if (alleles && lines)
    ByteGroupKernelCounting<KC, kDraw, kLike, kFused, true, true, W>(Z, Genotype, Q, P, c, u,
                                                                     lanes, line_like, tally);
  else if (alleles)
    ByteGroupKernelCounting<KC, kDraw, kLike, kFused, true, false, W>(Z, Genotype, Q, P, c, u,
                                                                      lanes, line_like, tally);
  else if (lines)
    ByteGroupKernelCounting<KC, kDraw, kLike, kFused, false, true, W>(Z, Genotype, Q, P, c, u,
                                                                      lanes, line_like, tally);
  else
    ByteGroupKernelCounting<KC, kDraw, kLike, kFused, false, false, W>(Z, Genotype, Q, P, c, u,
                                                                       lanes, line_like, tally);
}

}  // namespace

namespace {

// A group of two to four individuals through the grouped biallelic kernel: a group of fewer
// than four is filled up with its first individual, whose values in the lanes left over are
// not kept. ga and gb give each individual's two vectors, as the kernel takes them; false
// where the kernel has no form for the keys, and then nothing is written.
template <bool kFloored>
bool BiallelicGroupAvx512(CopiesView Genotype, const double* const* ga_in,
                          const double* const* gb_in, const double* P, const int64_t* inds,
                          int n, double* values) {
  if (MAXALLELES != 2 || LINES != 2 || n < 2 || n > kMarginalGroup) return false;
  const double* ga[kMarginalGroup];
  const double* gb[kMarginalGroup];
  int64_t gi[kMarginalGroup];
  for (int t = 0; t < kMarginalGroup; ++t) {
    const int from = t < n ? t : 0;
    ga[t] = ga_in[from];
    gb[t] = gb_in[from];
    gi[t] = inds[from];
  }
  double out[2 * kMarginalGroup];
  const bool done = WithClusterCount(MAXPOPS, [&](auto kc) {
    constexpr int KC = decltype(kc)::value;
    if constexpr (KC > 0) {
      WithCopies(Genotype, [&](const auto* g) {
        MarginalGroupBiallelic<KC, kFloored>(g, ga, gb, P, gi, out);
      });
      return true;
    } else {
      return false;
    }
  });
  if (done)
    for (int t = 0; t < 2 * n; ++t) values[t] = out[t];
  return done;
}

}  // namespace

bool MarginalGroupAvx512(CopiesView Genotype, const double* const* a, const double* const* b,
                         const double* P, const int64_t* inds, int n, double* logs) {
  return BiallelicGroupAvx512<false>(Genotype, a, b, P, inds, n, logs);
}

bool IndividualLikesOfGroupAvx512(CopiesView Genotype, const double* const* q, const double* P,
                                  const int64_t* inds, int n, double* values) {
  // q holds each individual's two vectors one after the other.
  if (n < 2 || n > kMarginalGroup) return false;
  const double* qa[kMarginalGroup];
  const double* qb[kMarginalGroup];
  for (int t = 0; t < n; ++t) {
    qa[t] = q[2 * t];
    qb[t] = q[2 * t + 1];
  }
  return BiallelicGroupAvx512<true>(Genotype, qa, qb, P, inds, n, values);
}

int64_t DrawOriginGroupsAvx512(CopiesRef Z, const double* Q, const double* P, CopiesView Genotype,
                               int64_t first, int64_t end, double* u, double* line_like,
                               RandomState* stream, const int64_t* offsets,
                               const OriginTally* tally, const RandomJump* line_jumps) {
  const int64_t c = DrawWideGroups<Avx512>(Z, Q, P, Genotype, first, end, u, line_like, stream,
                                         offsets, tally, line_jumps);
  return DrawOriginGroupsAvx2(Z, Q, P, Genotype, c, end, u, line_like, stream, offsets, tally,
                               line_jumps);
}

void LgammaSeriesAvx512(const double* x, double* s, int64_t n) {
  int64_t j = 0;
  for (; j + 8 <= n; j += 8) {
    const __m512d v = _mm512_loadu_pd(x + j);
    __m512d sum = _mm512_setzero_pd();
#pragma GCC unroll 8
    for (int k = 8; k >= 1; --k) {
      const __m512d divisor =
          _mm512_sub_pd(_mm512_add_pd(v, _mm512_set1_pd(k)), _mm512_set1_pd(1.0));
      sum = _mm512_add_pd(sum, _mm512_div_pd(_mm512_set1_pd(kLgammaCoefficients[k]), divisor));
    }
    _mm512_storeu_pd(s + j, sum);
  }
  LgammaSeriesAvx2(x + j, s + j, n - j);
}

int64_t FoldOriginGroupsAvx512(CopiesView Genotype, const double* Q, const double* P,
                               int64_t first, int64_t end, double* line_like) {
  const int64_t c = FoldWideGroups<Avx512>(Genotype, Q, P, first, end, line_like);
  return FoldOriginGroupsAvx2(Genotype, Q, P, c, end, line_like);
}

#pragma GCC pop_options
#endif
