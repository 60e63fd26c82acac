// Origin update: each observed allele copy draws its cluster from Q[i][k] * P[l][k][allele];
// a copy whose genotype is missing keeps no origin.
#include "sampler/origins.h"

#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__) && !defined(QUORVEN_NO_SIMD)
#include <emmintrin.h>
#endif

#include "numeric/random.h"
#include "run/message.h"
#include "run/model.h"
#include "run/params.h"

namespace {

// The running product of the likelihood is folded into its log sum below this value, as in
// CalcLike.
constexpr double kLikeFloor = 1e-100;

// The running product and log sum of the likelihood of the copies seen so far.
struct LikeFold {
  double product = 1.0;
  double logs = 0.0;
  void Add(double total) {
    product *= total;
    if (product < kLikeFloor || std::isnan(product)) {
      logs += std::log(product);
      product = 1.0;
    }
  }
};

// Stride between the frequencies of one allele in successive clusters.
inline int64_t ClusterStride() { return MAXALLELES; }

// The origin of a copy whose weights, summed from cluster 0 up, never reach the draw (only
// when a weight is not a number): the last positive weight, as PickAnOption gives it.
int FallbackOrigin(const double* q, const double* p, int64_t K) {
  const int64_t cluster_stride = ClusterStride();
  int64_t origin = K - 1;
  for (int64_t k = 0; k < K; ++k)
    if (q[k] * p[k * cluster_stride] > 0.0) origin = k;
  return static_cast<int>(origin);
}

// The origins of one line of one individual. KC is the number of clusters when it is known
// at compile time (the loops over clusters then unroll), 0 otherwise; kLike adds each copy's
// probability q . p to the likelihood fold, in the same order as CalcLike.
template <int KC, bool kLike>
void DrawLine(int* z, const int* geno, const double* q, const double* P, const double* u,
              double* partial, LikeFold& fold) {
  const int missing = MISSING;
  const int64_t K = KC > 0 ? KC : MAXPOPS;
  const int64_t L = NUMLOCI;
  const int64_t cluster_stride = ClusterStride();
  const int64_t locus_stride = K * cluster_stride;
  // With K known at compile time the partial sums live in registers.
  double local[KC > 0 ? KC : 1];
  double* sums = KC > 0 ? local : partial;
  const double* p_locus = P;
  for (int64_t l = 0; l < L; ++l, p_locus += locus_stride) {
    const int g = geno[l];
    if (g == missing) {
      z[l] = ORIGIN_MISSING;
      continue;
    }
    // The weights q[k] * p[k] are summed from cluster 0 up, and the origin is the first
    // cluster whose partial sum reaches total * u: the draw of PickAnOption, with the uniform
    // taken from the line's block.
    const double* p = p_locus + g;
    double total = 0.0;
#pragma GCC unroll 8
    for (int64_t k = 0; k < K; ++k) {
      total += q[k] * p[k * cluster_stride];
      sums[k] = total;
    }
    const double x = total * *u++;
    int64_t origin = K;
    if (K <= 64) {
      // The clusters whose partial sum reaches x as bits; the lowest is the origin. No branch
      // on the draw itself, whose outcome the processor cannot foresee.
      uint64_t reached = 0;
#pragma GCC unroll 8
      for (int64_t k = 0; k < K; ++k) reached |= static_cast<uint64_t>(x <= sums[k]) << k;
      if (reached != 0) origin = std::countr_zero(reached);
    } else {
      for (int64_t k = 0; k < K; ++k) {
        if (x <= sums[k]) {
          origin = k;
          break;
        }
      }
    }
    if (origin == K) origin = FallbackOrigin(q, p, K);
    z[l] = static_cast<int>(origin);
    if (kLike) fold.Add(total);  // clusters with q[k] = 0 add exactly 0: CalcLike's sum
  }
}

#if defined(__SSE2__) && !defined(QUORVEN_NO_SIMD)
// The origin of one copy with weights q[k] * p[k * cluster_stride], as DrawLine draws it with
// the uniform u, except that a copy whose weights never reach the draw gets KC, for the
// caller to settle with FallbackOrigin; total is set to the sum of the weights.
template <int KC>
inline int DrawCopy(const double* q, const double* p, double u, double& total) {
  const int64_t cluster_stride = ClusterStride();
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

// The origins of two lines a and b at once, locus by locus: lane 0 of each vector belongs to
// a, lane 1 to b. Each lane performs the same multiplications and additions, in the same
// order, as DrawLine does for its line, so every origin is the one DrawLine would give with
// the same uniform; ua and ub are the two lines' blocks of draws. The frequencies of a locus
// are read once for both lines. With kLike the totals of the observed copies go to ta and tb,
// in locus order. The likelihood is one running product in the order of the lines, each
// step waiting on the one before; so that this chain runs alongside the draws instead of
// after them, every locus also folds two of the totals of the previous pair, pending[0 ..
// pending_end), which are at most two per locus. The products that fall below the floor are
// kept in stash (room for two per locus) and their logs added in order at the end, so that
// the loop calls no function and its values stay in registers.
template <int KC, bool kLike>
void DrawPair(int* za, int* zb, const int* ga, const int* gb, const double* qa,
              const double* qb, const double* P, const double* ua, const double* ub,
              double* ta, double* tb, const double*& pending, const double* pending_end,
              double* stash, LikeFold& fold) {
  static_assert(KC >= 1 && KC <= 31, "the reached bits of both lanes and their stops fit a word");
  const int missing = MISSING;
  const int64_t L = NUMLOCI;
  const int64_t cluster_stride = ClusterStride();
  const int64_t locus_stride = KC * cluster_stride;
  __m128d qv[KC];
  for (int k = 0; k < KC; ++k) qv[k] = _mm_set_pd(qb[k], qa[k]);
  // Even bits belong to line a, odd bits to line b; the stop bits 2 KC and 2 KC + 1 make an
  // origin of KC for a lane whose partial sums all stay below the draw.
  constexpr uint64_t kLaneA = 0x5555555555555555ULL;
  constexpr uint64_t kLaneB = 0xAAAAAAAAAAAAAAAAULL;
  constexpr uint64_t kStops = uint64_t{3} << (2 * KC);
  const double* f = pending;
  double product = fold.product;
  int64_t stashed = 0;
  bool unsettled = false;
  const double* p_locus = P;
  for (int64_t l = 0; l < L; ++l, p_locus += locus_stride) {
    if (kLike) {
      for (int step = 0; step < 2; ++step) {
        if (f < pending_end) {
          product *= *f++;
          if (product < kLikeFloor || std::isnan(product)) {
            stash[stashed++] = product;
            product = 1.0;
          }
        }
      }
    }
    const int a = ga[l], b = gb[l];
    if (a == missing || b == missing) {
      // One line alone, or neither: the scalar steps of DrawLine.
      double total;
      if (a == missing) {
        za[l] = ORIGIN_MISSING;
      } else {
        const int origin = DrawCopy<KC>(qa, p_locus + a, *ua++, total);
        unsettled |= (origin == KC);
        za[l] = origin;
        if (kLike) *ta++ = total;
      }
      if (b == missing) {
        zb[l] = ORIGIN_MISSING;
      } else {
        const int origin = DrawCopy<KC>(qb, p_locus + b, *ub++, total);
        unsettled |= (origin == KC);
        zb[l] = origin;
        if (kLike) *tb++ = total;
      }
      continue;
    }
    const double* pa = p_locus + a;
    const double* pb = p_locus + b;
    __m128d total = _mm_setzero_pd();
    __m128d sums[KC];
#pragma GCC unroll 8
    for (int k = 0; k < KC; ++k) {
      const __m128d p =
          _mm_loadh_pd(_mm_load_sd(pa + k * cluster_stride), pb + k * cluster_stride);
      total = _mm_add_pd(total, _mm_mul_pd(qv[k], p));
      sums[k] = total;
    }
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
    unsettled |= (oa == KC) | (ob == KC);
    za[l] = oa;
    zb[l] = ob;
    if (kLike) {
      _mm_store_sd(ta++, total);
      _mm_storeh_pd(tb++, total);
    }
  }
  if (unsettled) {
    // Some weights were not numbers: those copies take PickAnOption's last positive weight.
    p_locus = P;
    for (int64_t l = 0; l < L; ++l, p_locus += locus_stride) {
      if (za[l] == KC) za[l] = FallbackOrigin(qa, p_locus + ga[l], KC);
      if (zb[l] == KC) zb[l] = FallbackOrigin(qb, p_locus + gb[l], KC);
    }
  }
  pending = f;
  fold.product = product;
  for (int64_t n = 0; n < stashed; ++n) fold.logs += std::log(stash[n]);
}
#endif

int64_t Observed(const int* geno) {
  const int missing = MISSING;
  const int64_t L = NUMLOCI;
  int64_t observed = 0;
  for (int64_t l = 0; l < L; ++l) observed += (geno[l] != missing);
  return observed;
}

template <bool kLike>
void DrawOneLine(int* z, const int* geno, const double* q, const double* P, double* u,
                 double* partial, LikeFold& fold) {
  // Every observed copy takes one draw, in locus order: the line's draws come as a block.
  UniformBlock(u, Observed(geno));
  switch (MAXPOPS) {
    case 2: DrawLine<2, kLike>(z, geno, q, P, u, partial, fold); break;
    case 3: DrawLine<3, kLike>(z, geno, q, P, u, partial, fold); break;
    case 4: DrawLine<4, kLike>(z, geno, q, P, u, partial, fold); break;
    case 5: DrawLine<5, kLike>(z, geno, q, P, u, partial, fold); break;
    case 6: DrawLine<6, kLike>(z, geno, q, P, u, partial, fold); break;
    case 8: DrawLine<8, kLike>(z, geno, q, P, u, partial, fold); break;
    default: DrawLine<0, kLike>(z, geno, q, P, u, partial, fold); break;
  }
}

#if defined(__SSE2__) && !defined(QUORVEN_NO_SIMD)
// Whether DrawPair has a version for the current cluster count.
bool PairedClusterCount() {
  return MAXPOPS == 2 || MAXPOPS == 3 || MAXPOPS == 4 || MAXPOPS == 5 || MAXPOPS == 6 ||
         MAXPOPS == 8;
}

// The two lines' totals go to t, line a's then line b's, and t_end is set past them; the
// totals of the previous pair, pending .. pending_end, are folded on the way (what is left of
// them is folded first, if the lines are shorter than that).
template <bool kLike>
void DrawTwoLines(int* za, int* zb, const int* ga, const int* gb, const double* qa,
                  const double* qb, const double* P, double* ua, double* ub, double* t,
                  double*& t_end, const double*& pending, const double* pending_end,
                  double* stash, LikeFold& fold) {
  // The draws of line a, then those of line b: the order of one line after the other.
  const int64_t na = Observed(ga), nb = Observed(gb);
  UniformBlock(ua, na);
  UniformBlock(ub, nb);
  double* ta = t;
  double* tb = t + na;
  t_end = tb + nb;
  // The version for the cluster count; PairedClusterCount has said that there is one.
  using Pair = void (*)(int*, int*, const int*, const int*, const double*, const double*,
                        const double*, const double*, const double*, double*, double*,
                        const double*&, const double*, double*, LikeFold&);
  Pair draw = DrawPair<8, kLike>;
  switch (MAXPOPS) {
    case 2: draw = DrawPair<2, kLike>; break;
    case 3: draw = DrawPair<3, kLike>; break;
    case 4: draw = DrawPair<4, kLike>; break;
    case 5: draw = DrawPair<5, kLike>; break;
    case 6: draw = DrawPair<6, kLike>; break;
    default: break;
  }
  draw(za, zb, ga, gb, qa, qb, P, ua, ub, ta, tb, pending, pending_end, stash, fold);
}
#endif

template <bool kLike>
double UpdateOrigins(int* Z, const double* Q, const double* P, const int* Genotype) {
  // partial: the running sums of one copy's cluster weights; uniforms: the draws of two
  // lines; totals: the copies' probabilities of two pairs of lines, for the likelihood;
  // stash: the products of one pair that fell below the floor.
  ModelArray<double> partial_sums, uniforms, totals, stash;
  bool size_ok = true;
  const int64_t two_lines = CheckedProduct({NUMLOCI, 2}, size_ok);
  const int64_t four_lines = CheckedProduct({NUMLOCI, 4}, size_ok);
  if (!size_ok || !AllocateArray(partial_sums, MAXPOPS) || !AllocateArray(uniforms, two_lines) ||
      !AllocateArray(totals, kLike ? four_lines : 0) ||
      !AllocateArray(stash, kLike ? two_lines : 0)) {
    Message("WARNING: unable to allocate array space in UpdateZ\n");
    Kill();
  }
  double* partial = partial_sums.data();
  double* ua = uniforms.data();
  const int64_t L = NUMLOCI;
  const int64_t num_lines = static_cast<int64_t>(NUMINDS) * LINES;
  LikeFold fold;
  // Line c of the data (individual c / LINES) starts at GenoIndex(c / LINES, c % LINES, 0),
  // that is at c * NUMLOCI.
  int64_t c = 0;
#if defined(__SSE2__) && !defined(QUORVEN_NO_SIMD)
  if (PairedClusterCount()) {
    double* ub = ua + L;
    // The totals of successive pairs go to the two halves of totals in turn.
    double* halves[2] = {totals.data(), kLike ? totals.data() + two_lines : nullptr};
    const double* pending = halves[0];
    const double* pending_end = halves[0];
    for (int64_t pair = 0; c + 1 < num_lines; c += 2, ++pair) {
      const double* qa = Q + QIndex(c / LINES, 0);
      const double* qb = Q + QIndex((c + 1) / LINES, 0);
      double* t = halves[pair % 2];
      double* t_end = t;
      DrawTwoLines<kLike>(Z + c * L, Z + (c + 1) * L, Genotype + c * L, Genotype + (c + 1) * L,
                          qa, qb, P, ua, ub, t, t_end, pending, pending_end, stash.data(),
                          fold);
      if (kLike) {
        while (pending < pending_end) fold.Add(*pending++);
        pending = t;
        pending_end = t_end;
      }
    }
    if (kLike)
      while (pending < pending_end) fold.Add(*pending++);
  }
#endif
  for (; c < num_lines; ++c)
    DrawOneLine<kLike>(Z + c * L, Genotype + c * L, Q + QIndex(c / LINES, 0), P, ua, partial,
                       fold);
  return fold.logs + std::log(fold.product);
}

}  // namespace

void UpdateZ(int* Z, const double* Q, const double* P, const int* Genotype) {
  UpdateOrigins<false>(Z, Q, P, Genotype);
}

double UpdateZAndLike(int* Z, const double* Q, const double* P, const int* Genotype) {
  return UpdateOrigins<true>(Z, Q, P, Genotype);
}
