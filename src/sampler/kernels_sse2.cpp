// The SSE2 kernels of the origin update and of the origin counts: two lines at a time in the
// two lanes of a vector, and four clusters per pass over an individual's origins.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "numeric/helpers.h"
#include "numeric/random.h"
#include "sampler/kernel_forms.h"
#include "sampler/kernels.h"

#ifdef QUORVEN_SSE2_KERNELS
#include <emmintrin.h>

namespace {

// The origin of one copy with weights q[k] * p[k * cluster_stride], as DrawLine draws it with
// the uniform u, except that a copy whose weights never reach the draw gets KC, for the
// caller to settle with FallbackOrigin; total is set to the sum of the weights.
template <int KC>
inline int DrawCopy(const double* q, const double* p, double u, double& total) {
  const int64_t cluster_stride = MAXALLELES;
  double sums[KC];
  double sum = 0.0;
#pragma GCC unroll 8
  for (int k = 0; k < KC; ++k) {
    sum += q[k] * p[k * cluster_stride];
    sums[k] = sum;
  }
  const double x = sum * u;
  uint64_t reached = uint64_t{1} << KC;
#pragma GCC unroll 8
  for (int k = 0; k < KC; ++k) reached |= static_cast<uint64_t>(x <= sums[k]) << k;
  total = sum;
  return std::countr_zero(reached);
}

// The ancestries of lines a and b in the two lanes, one vector per cluster.
template <int KC>
inline void PairAncestries(__m128d* qv, const double* qa, const double* qb) {
  for (int k = 0; k < KC; ++k) qv[k] = _mm_set_pd(qb[k], qa[k]);
}

// The weights q[k] * p[k * cluster_stride] of a copy of line a (frequencies from pa) and one of
// line b (from pb) summed from cluster 0 up in the two lanes: the total, and with sums the
// partial sum after each cluster.
template <int KC>
inline __m128d PairSums(const __m128d* qv, const double* pa, const double* pb,
                        int64_t cluster_stride, __m128d* sums = nullptr) {
  __m128d total = _mm_setzero_pd();
#pragma GCC unroll 8
  for (int k = 0; k < KC; ++k) {
    const __m128d p =
        _mm_loadh_pd(_mm_load_sd(pa + k * cluster_stride), pb + k * cluster_stride);
    total = _mm_add_pd(total, _mm_mul_pd(qv[k], p));
    if (sums != nullptr) sums[k] = total;
  }
  return total;
}

// The likelihoods of two lines in the two lanes: each lane's running product of its line's
// totals, folded into the lane's log sum when it falls below the floor (or is not a number),
// the steps of LikeFold for each line. A missing copy multiplies by exactly 1, which leaves
// the product and its test as they were, as if the copy were skipped.
struct PairFold {
  __m128d run = _mm_set1_pd(1.0);
  double logs[2] = {0.0, 0.0};
  void Step(__m128d totals) {
    run = _mm_mul_pd(run, totals);
    const int low = _mm_movemask_pd(_mm_cmpnge_pd(run, _mm_set1_pd(kLikeFloor)));
    if (low != 0) Settle(low);
  }
  void Settle(int low) {
    alignas(16) double r[2];
    _mm_store_pd(r, run);
    for (int j = 0; j < 2; ++j)
      if ((low >> j) & 1) {
        logs[j] += std::log(r[j]);
        r[j] = 1.0;
      }
    run = _mm_load_pd(r);
  }
  // The two lines' log likelihoods.
  void Values(double* a, double* b) const {
    alignas(16) double r[2];
    _mm_store_pd(r, run);
    *a = logs[0] + std::log(r[0]);
    *b = logs[1] + std::log(r[1]);
  }
};

// The origins of two lines a and b at once, locus by locus: lane 0 of each vector belongs to
// a, lane 1 to b. Each lane performs the same multiplications and additions, in the same
// order, as DrawLine does for its line, so every origin is the one DrawLine would give with
// the same uniform; ua and ub are the two lines' blocks of draws. The frequencies of a locus
// are read once for both lines. With kLike each lane folds its line's totals.
template <int KC, bool kLike, class Zt, class G>
void DrawPair(Zt* za, Zt* zb, const G* ga, const G* gb, const double* qa,
              const double* qb, const double* P, const double* ua, const double* ub,
              PairFold& fold) {
  static_assert(KC >= 1 && KC <= 31, "the reached bits of both lanes and their stops fit a word");
  const int missing = MISSING;
  const int64_t L = NUMLOCI;
  const int64_t cluster_stride = MAXALLELES;
  const int64_t locus_stride = KC * cluster_stride;
  __m128d qv[KC];
  PairAncestries<KC>(qv, qa, qb);
  // Even bits belong to line a, odd bits to line b; the stop bits 2 KC and 2 KC + 1 make an
  // origin of KC for a lane whose partial sums all stay below the draw.
  constexpr uint64_t kLaneA = 0x5555555555555555ULL;
  constexpr uint64_t kLaneB = 0xAAAAAAAAAAAAAAAAULL;
  constexpr uint64_t kStops = uint64_t{3} << (2 * KC);
  const double* p_locus = P;
  for (int64_t l = 0; l < L; ++l, p_locus += locus_stride) {
    const int a = ga[l], b = gb[l];
    if (a == missing || b == missing) {
      // One line alone, or neither: the scalar steps of DrawLine.
      double ta = 1.0, tb = 1.0;
      if (a == missing)
        za[l] = ORIGIN_MISSING;
      else
        za[l] = static_cast<Zt>(DrawCopy<KC>(qa, p_locus + a, *ua++, ta));
      if (b == missing)
        zb[l] = ORIGIN_MISSING;
      else
        zb[l] = static_cast<Zt>(DrawCopy<KC>(qb, p_locus + b, *ub++, tb));
      if (kLike) fold.Step(_mm_set_pd(tb, ta));
      continue;
    }
    const double* pa = p_locus + a;
    const double* pb = p_locus + b;
    __m128d sums[KC];
    const __m128d total = PairSums<KC>(qv, pa, pb, cluster_stride, sums);
    const __m128d x = _mm_mul_pd(total, _mm_loadh_pd(_mm_load_sd(ua), ub));
    ++ua;
    ++ub;
    // Bit 2k of reached: x <= sums[k] in line a; bit 2k + 1: the same in line b.
    uint64_t reached = kStops;
#pragma GCC unroll 8
    for (int k = 0; k < KC; ++k)
      reached |= static_cast<uint64_t>(_mm_movemask_pd(_mm_cmple_pd(x, sums[k]))) << (2 * k);
    const int oa = std::countr_zero(reached & kLaneA) / 2;
    const int ob = std::countr_zero(reached & kLaneB) / 2;
    za[l] = static_cast<Zt>(oa);
    zb[l] = static_cast<Zt>(ob);
    if (kLike) fold.Step(total);
  }
  // A copy whose partial sums all stay below its draw has the origin KC; they are looked for
  // after the loop, in one pass over the two lines just written, instead of a test per copy
  // inside it.
  bool unsettled = false;
  for (int64_t l = 0; l < L; ++l) unsettled |= (za[l] == KC) | (zb[l] == KC);
  if (unsettled) {
    // Some weights were not numbers: those copies take PickAnOption's last positive weight.
    p_locus = P;
    for (int64_t l = 0; l < L; ++l, p_locus += locus_stride) {
      if (za[l] == KC) za[l] = static_cast<Zt>(FallbackOrigin(qa, p_locus + ga[l], KC));
      if (zb[l] == KC) zb[l] = static_cast<Zt>(FallbackOrigin(qb, p_locus + gb[l], KC));
    }
  }
}

// The lines two at a time from line first, with KC clusters; with kLike each pair's two
// values go to line_like.
template <int KC, bool kLike, class Zt, class G>
int64_t DrawPairs(Zt* Z, const double* Q, const double* P, const G* Genotype, int64_t first,
                  int64_t end, double* ua, double* line_like, RandomState* stream,
                  const int64_t* offsets, const OriginTally* tally) {
  const int64_t L = NUMLOCI;
  double* ub = ua + L;
  int64_t c = first;
  for (; c + 1 < end; c += 2) {
    const G* ga = Genotype + c * L;
    const G* gb = Genotype + (c + 1) * L;
    // The draws of line a, then those of line b: the order of one line after the other.
    const int64_t na = offsets ? offsets[c + 1] - offsets[c] : ObservedCopies(ga);
    const int64_t nb = offsets ? offsets[c + 2] - offsets[c + 1] : ObservedCopies(gb);
    LineDraws(stream, ua, na);
    LineDraws(stream, ub, nb);
    PairFold fold;
    DrawPair<KC, kLike>(Z + c * L, Z + (c + 1) * L, ga, gb, Q + QIndex(c / LINES, 0),
                        Q + QIndex((c + 1) / LINES, 0), P, ua, ub, fold);
    if (kLike) fold.Values(line_like + c, line_like + c + 1);
    if (tally != nullptr) TallyLines(*tally, Z, Genotype, c, c + 2);
  }
  return c;
}

// The likelihoods of two lines a and b in the two lanes, with the operations of the scalar sum
// in the same order.
template <int KC, class G>
void FoldPair(const G* ga, const G* gb, const double* qa, const double* qb,
              const double* P, PairFold& fold) {
  const int missing = MISSING;
  const int64_t L = NUMLOCI;
  const int64_t cluster_stride = MAXALLELES;
  const int64_t locus_stride = KC * cluster_stride;
  __m128d qv[KC];
  PairAncestries<KC>(qv, qa, qb);
  const __m128d ones = _mm_set1_pd(1.0);
  const double* p_locus = P;
  for (int64_t l = 0; l < L; ++l, p_locus += locus_stride) {
    const int a = ga[l], b = gb[l];
    // A missing copy reads allele 0 and is given 1 instead.
    const double* pa = p_locus + (a == missing ? 0 : a);
    const double* pb = p_locus + (b == missing ? 0 : b);
    const __m128d total = PairSums<KC>(qv, pa, pb, cluster_stride);
    const __m128d absent = _mm_castsi128_pd(_mm_set_epi64x(b == missing ? -1 : 0, a == missing ? -1 : 0));
    fold.Step(_mm_or_pd(_mm_andnot_pd(absent, total), _mm_and_pd(absent, ones)));
  }
}

// FoldPair for the two lines of one individual when every locus has at most two alleles: the
// sums of both alleles of a locus are formed at once, lane 0 for allele 0 and lane 1 for
// allele 1 (each with the scalar sum's operations in its order), and each line takes the lane
// of its allele. The frequencies and the sums of a locus then serve both lines.
template <int KC, class G>
void FoldBiallelicPair(const G* ga, const G* gb, const double* q, const double* P,
                       PairFold& fold) {
  const int missing = MISSING;
  const int64_t L = NUMLOCI;
  __m128d qv[KC];
  for (int k = 0; k < KC; ++k) qv[k] = _mm_set1_pd(q[k]);
  // The two sums of a locus, and 1 for a missing copy.
  alignas(16) double lanes[3] = {0.0, 0.0, 1.0};
  const double* p_locus = P;
  for (int64_t l = 0; l < L; ++l, p_locus += 2 * KC) {
    const int a = ga[l], b = gb[l];
    __m128d total = _mm_setzero_pd();
#pragma GCC unroll 8
    for (int k = 0; k < KC; ++k)
      total = _mm_add_pd(total, _mm_mul_pd(qv[k], _mm_loadu_pd(p_locus + 2 * k)));
    _mm_store_pd(lanes, total);
    fold.Step(_mm_set_pd(lanes[b == missing ? 2 : b], lanes[a == missing ? 2 : a]));
  }
}

// The likelihoods of lines first .. end - 1 two at a time, with KC clusters, into line_like.
// Gives the line after the last pair.
template <int KC, class G>
int64_t FoldPairs(const G* Genotype, const double* Q, const double* P, int64_t first,
                  int64_t end, double* line_like) {
  const int64_t L = NUMLOCI;
  const bool biallelic = MAXALLELES == 2;
  int64_t c = first;
  for (; c + 1 < end; c += 2) {
    PairFold fold;
    if (biallelic && c / LINES == (c + 1) / LINES)
      FoldBiallelicPair<KC>(Genotype + c * L, Genotype + (c + 1) * L, Q + QIndex(c / LINES, 0),
                            P, fold);
    else
      FoldPair<KC>(Genotype + c * L, Genotype + (c + 1) * L, Q + QIndex(c / LINES, 0),
                   Q + QIndex((c + 1) / LINES, 0), P, fold);
    fold.Values(line_like + c, line_like + c + 1);
  }
  return c;
}

}  // namespace

int64_t DrawOriginGroupsSse2(CopiesRef Z, const double* Q, const double* P,
                             CopiesView Genotype, int64_t first, int64_t end, double* u,
                             double* line_like, RandomState* stream, const int64_t* offsets,
                             const OriginTally* tally, const RandomJump*) {
  return WithLayouts(Z, Genotype, [&](auto* z, const auto* g) {
    return WithClusterCount(MAXPOPS, [&](auto kc) -> int64_t {
      constexpr int KC = decltype(kc)::value;
      if constexpr (KC == 0) {
        return first;  // no paired version for this cluster count
      } else {
        if (line_like != nullptr)
          return DrawPairs<KC, true>(z, Q, P, g, first, end, u, line_like, stream, offsets,
                                     tally);
        return DrawPairs<KC, false>(z, Q, P, g, first, end, u, line_like, stream, offsets,
                                    tally);
      }
    });
  });
}

int64_t FoldOriginGroupsSse2(CopiesView Genotype, const double* Q, const double* P,
                             int64_t first, int64_t end, double* line_like) {
  // The pairs read allele 0 of a missing copy, so they need a table with at least one allele
  // per cluster; data without any observed copy have none, and the scalar fold (which skips
  // missing copies) takes every line.
  if (MAXALLELES < 1) return first;
  return WithCopies(Genotype, [&](const auto* g) {
    return WithClusterCount(MAXPOPS, [&](auto kc) -> int64_t {
      constexpr int KC = decltype(kc)::value;
      if constexpr (KC == 0)
        return first;  // no paired version for this cluster count
      else
        return FoldPairs<KC>(g, Q, P, first, end, line_like);
    });
  });
}

int64_t CountFourClustersSse2(const int* z, int64_t n, int64_t k0, int64_t K, int* counts) {
  const __m128i k_0 = _mm_set1_epi32(static_cast<int>(k0));
  const __m128i k_1 = _mm_set1_epi32(static_cast<int>(k0 + 1));
  const __m128i k_2 = _mm_set1_epi32(static_cast<int>(k0 + 2));
  const __m128i k_3 = _mm_set1_epi32(static_cast<int>(k0 + 3));
  // A lane gains at most one per step; blocks of 2^30 steps keep the lanes within an int.
  constexpr int64_t kBlock = int64_t{1} << 30;
  int64_t c = 0;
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
  return c;
}

int64_t CountFourClustersSse2(const int8_t* z, int64_t n, int64_t k0, int64_t K, int* counts) {
  const __m128i k_0 = _mm_set1_epi8(static_cast<char>(k0));
  const __m128i k_1 = _mm_set1_epi8(static_cast<char>(k0 + 1));
  const __m128i k_2 = _mm_set1_epi8(static_cast<char>(k0 + 2));
  const __m128i k_3 = _mm_set1_epi8(static_cast<char>(k0 + 3));
  const __m128i zero = _mm_setzero_si128();
  // A byte lane gains at most one per step; blocks of 255 steps keep it within a byte, and
  // each block's lanes are added up (into two 64-bit halves) before the next.
  constexpr int64_t kBlock = 255;
  int64_t total[4] = {0, 0, 0, 0};
  int64_t c = 0;
  // Clusters beyond 127 have no byte layout; k0 + d above it never matches.
  while (n - c >= 16) {
    __m128i a0 = zero, a1 = zero, a2 = zero, a3 = zero;
    const int64_t end = c + std::min<int64_t>((n - c) / 16, kBlock) * 16;
    for (; c < end; c += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(z + c));
      a0 = _mm_sub_epi8(a0, _mm_cmpeq_epi8(v, k_0));
      a1 = _mm_sub_epi8(a1, _mm_cmpeq_epi8(v, k_1));
      a2 = _mm_sub_epi8(a2, _mm_cmpeq_epi8(v, k_2));
      a3 = _mm_sub_epi8(a3, _mm_cmpeq_epi8(v, k_3));
    }
    const __m128i acc[4] = {a0, a1, a2, a3};
    for (int d = 0; d < 4; ++d) {
      alignas(16) uint64_t halves[2];
      _mm_store_si128(reinterpret_cast<__m128i*>(halves), _mm_sad_epu8(acc[d], zero));
      total[d] += static_cast<int64_t>(halves[0] + halves[1]);
    }
  }
  for (int64_t d = 0; d < 4 && k0 + d < K; ++d) counts[k0 + d] += static_cast<int>(total[d]);
  return c;
}

namespace {

// The marginal move's kernel for KC clusters: a in the low lane, b in the high one.
template <int KC, class G>
double MarginalDifferencePair(const G* Genotype, const double* a, const double* b,
                              const double* P, int64_t i, double* logs) {
  const int missing = MISSING;
  const int64_t L = NUMLOCI;
  const int64_t stride = MAXALLELES;
  const int64_t locus_stride = KC * stride;
  __m128d ab[KC];
  for (int k = 0; k < KC; ++k) ab[k] = _mm_set_pd(b[k], a[k]);
  const __m128d fold = _mm_set1_pd(kMarginalFoldBelow);
  __m128d r = _mm_set1_pd(1.0);
  double sa = 0.0, sb = 0.0;
  for (int64_t j = 0; j < LINES; ++j) {
    const G* geno = Genotype + GenoIndex(i, j, 0);
    for (int64_t l = 0; l < L; ++l) {
      const int g = geno[l];
      if (g == missing) continue;
      const double* p = P + l * locus_stride + g;
      __m128d m = _mm_setzero_pd();
      for (int k = 0; k < KC; ++k)
        m = _mm_add_pd(m, _mm_mul_pd(ab[k], _mm_set1_pd(p[k * stride])));
      r = _mm_mul_pd(r, m);
      if (_mm_movemask_pd(_mm_cmplt_pd(r, fold)) != 0) {
        sa += std::log(_mm_cvtsd_f64(r));
        sb += std::log(_mm_cvtsd_f64(_mm_unpackhi_pd(r, r)));
        r = _mm_set1_pd(1.0);
      }
    }
  }
  return MarginalDifferenceOf(sa + std::log(_mm_cvtsd_f64(r)),
                              sb + std::log(_mm_cvtsd_f64(_mm_unpackhi_pd(r, r))), logs);
}

}  // namespace

double MarginalLogLikeDifferenceSse2(CopiesView Genotype, const double* a, const double* b,
                                     const double* P, int64_t i, double* logs) {
  return WithClusterCount(MAXPOPS, [&](auto kc) {
    constexpr int KC = decltype(kc)::value;
    if constexpr (KC > 0)
      return WithCopies(Genotype, [&](const auto* g) {
        return MarginalDifferencePair<KC>(g, a, b, P, i, logs);
      });
    else
      return MarginalLogLikeDifferenceScalar(Genotype, a, b, P, i, logs);
  });
}

void LgammaSeriesSse2(const double* x, double* s, int64_t n) {
  int64_t j = 0;
  for (; j + 2 <= n; j += 2) {
    const __m128d v = _mm_loadu_pd(x + j);
    __m128d sum = _mm_setzero_pd();
#pragma GCC unroll 8
    for (int k = 8; k >= 1; --k) {
      const __m128d divisor = _mm_sub_pd(_mm_add_pd(v, _mm_set1_pd(k)), _mm_set1_pd(1.0));
      sum = _mm_add_pd(sum, _mm_div_pd(_mm_set1_pd(kLgammaCoefficients[k]), divisor));
    }
    _mm_storeu_pd(s + j, sum);
  }
  for (; j < n; ++j) s[j] = LgammaSeries(x[j]);
}

#endif
