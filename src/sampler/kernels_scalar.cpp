// The scalar kernels of the origin update and of the origin counts.
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "numeric/random.h"
#include "sampler/kernel_forms.h"
#include "sampler/kernels.h"

namespace {

// The origins of one line of one individual. KC is the number of clusters when it is known
// at compile time (the loops over clusters then unroll), 0 otherwise; kLike adds each copy's
// probability q . p to the likelihood fold, in the same order as CalcLike.
template <int KC, bool kLike, class Zt, class G>
void DrawLine(Zt* z, const G* geno, const double* q, const double* P, const double* u,
              double* partial, LikeFold& fold) {
  const int missing = MISSING;
  const int64_t K = KC > 0 ? KC : MAXPOPS;
  const int64_t L = NUMLOCI;
  const int64_t cluster_stride = MAXALLELES;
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
    z[l] = static_cast<Zt>(origin);
    if (kLike) fold.Add(total);  // clusters with q[k] = 0 add exactly 0: CalcLike's sum
  }
}

template <int KC, bool kLike, class Zt, class G>
void DrawLines(Zt* Z, const double* Q, const double* P, const G* Genotype, int64_t first,
               int64_t end, double* u, double* partial, double* line_like, RandomState* stream,
               const int64_t* offsets, const OriginTally* tally) {
  const int64_t L = NUMLOCI;
  for (int64_t c = first; c < end; ++c) {
    const G* geno = Genotype + c * L;
    // Every observed copy takes one draw, in locus order: the line's draws come as a block.
    LineDraws(stream, u, offsets ? offsets[c + 1] - offsets[c] : ObservedCopies(geno));
    LikeFold fold;
    DrawLine<KC, kLike>(Z + c * L, geno, Q + QIndex(c / LINES, 0), P, u, partial, fold);
    if (kLike) line_like[c] = fold.Value();
    if (tally != nullptr) TallyLines(*tally, Z, Genotype, c, c + 1);
  }
}

// The totals of DrawLine for every observed copy of lines first .. end - 1, each line's fold
// to line_like[c]. The product and log sum stay in registers: the steps of LikeFold::Add
// without a store between them.
template <int KC, class G>
void FoldTotals(const G* Genotype, const double* Q, const double* P, int64_t first,
                int64_t end, double* line_like) {
  const int missing = MISSING;
  const int64_t K = KC > 0 ? KC : MAXPOPS;
  const int64_t L = NUMLOCI;
  const int64_t cluster_stride = MAXALLELES;
  const int64_t locus_stride = K * cluster_stride;
  for (int64_t c = first; c < end; ++c) {
    double product = 1.0, logs = 0.0;
    const G* geno = Genotype + c * L;
    const double* q = Q + QIndex(c / LINES, 0);
    const double* p_locus = P;
    for (int64_t l = 0; l < L; ++l, p_locus += locus_stride) {
      const int g = geno[l];
      if (g == missing) continue;
      const double* p = p_locus + g;
      double total = 0.0;
#pragma GCC unroll 8
      for (int64_t k = 0; k < K; ++k) total += q[k] * p[k * cluster_stride];
      product *= total;
      if (product < kLikeFloor || std::isnan(product)) {
        logs += std::log(product);
        product = 1.0;
      }
    }
    line_like[c] = logs + std::log(product);
  }
}

}  // namespace

int64_t OriginLikeRoomSize() { return int64_t{NUMINDS} * LINES; }

double OriginLikelihood(CopiesView Genotype, const double* Q, const double* P, double* room) {
  const int64_t lines = static_cast<int64_t>(NUMINDS) * LINES;
  // Room for the lines' values: the caller's, or one for this call.
  std::vector<double> own;
  if (room == nullptr) {
    own.assign(static_cast<size_t>(OriginLikeRoomSize()), 0.0);
    room = own.data();
  }
  const int64_t paired = FoldOriginGroups(Genotype, Q, P, 0, lines, room);
  WithCopies(Genotype, [&](const auto* g) {
    WithClusterCount(MAXPOPS, [&](auto kc) {
      FoldTotals<decltype(kc)::value>(g, Q, P, paired, lines, room);
    });
  });
  return SumOfLines(room, 0, lines);
}

void DrawOriginLines(CopiesRef Z, const double* Q, const double* P, CopiesView Genotype,
                     int64_t first, int64_t end, double* u, double* partial,
                     double* line_like, RandomState* stream, const int64_t* offsets,
                     const OriginTally* tally) {
  WithLayouts(Z, Genotype, [&](auto* z, const auto* g) {
    WithClusterCount(MAXPOPS, [&](auto kc) {
      constexpr int KC = decltype(kc)::value;
      if (line_like != nullptr)
        DrawLines<KC, true>(z, Q, P, g, first, end, u, partial, line_like, stream, offsets,
                            tally);
      else
        DrawLines<KC, false>(z, Q, P, g, first, end, u, partial, line_like, stream, offsets,
                             tally);
    });
  });
}

namespace {

// Lines shorter than this are counted by cluster with one increment per copy.
constexpr int64_t kShortLine = 128;

}  // namespace

namespace {

template <class Zt, class G>
void TallyLinesOf(const OriginTally& tally, const Zt* Z, const G* Genotype, int64_t first,
                  int64_t end) {
  const int missing = MISSING;
  const int64_t K = MAXPOPS;
  const int64_t A = MAXALLELES;
  const int64_t L = NUMLOCI;
  const int64_t locus_stride = K * A;
  int64_t paired = first;
  if (tally.alleles != nullptr && end - first == 2 && CountsAlleles(tally, first) &&
      CountsAlleles(tally, first + 1)) {
    // Two lines counted in one walk over the counts.
    const Zt* za = Z + first * L;
    const Zt* zb = za + L;
    const G* ga = Genotype + first * L;
    const G* gb = ga + L;
    int* row = tally.alleles;
    for (int64_t l = 0; l < L; ++l, row += locus_stride) {
      const int a = ga[l], b = gb[l];
      const int oa = za[l], ob = zb[l];
      if (a != missing && oa != ORIGIN_MISSING) ++row[static_cast<int64_t>(oa) * A + a];
      if (b != missing && ob != ORIGIN_MISSING) ++row[static_cast<int64_t>(ob) * A + b];
    }
    paired = end;
  }
  for (int64_t c = first; c < end; ++c) {
    const Zt* z = Z + c * L;
    const G* geno = Genotype + c * L;
    if (c >= paired && tally.alleles != nullptr && CountsAlleles(tally, c)) {
      int* row = tally.alleles;
      for (int64_t l = 0; l < L; ++l, row += locus_stride) {
        const int g = geno[l];
        const int origin = z[l];
        if (g != missing && origin != ORIGIN_MISSING) ++row[static_cast<int64_t>(origin) * A + g];
      }
    }
    if (tally.lines != nullptr) {
      int* counts = tally.lines + c * K;
      for (int64_t k = 0; k < K; ++k) counts[k] = 0;
      if (L < kShortLine) {
        // Too few copies for the passes below to pay: one increment per copy with an origin.
        for (int64_t l = 0; l < L; ++l)
          if (static_cast<uint64_t>(z[l]) < static_cast<uint64_t>(K)) ++counts[z[l]];
      } else {
        // As the counts of a whole individual: four clusters per pass over the line.
        for (int64_t k0 = 0; k0 < K; k0 += 4) {
          const int64_t n = CountFourClustersVector(z, L, k0, K, counts);
          CountFourClustersScalar(z, n, L, k0, K, counts);
        }
      }
    }
  }
}

}  // namespace

void TallyLines(const OriginTally& tally, CopiesView Z, CopiesView Genotype, int64_t first,
                int64_t end) {
  WithCopies(Z, [&](const auto* z) {
    WithCopies(Genotype, [&](const auto* g) { TallyLinesOf(tally, z, g, first, end); });
  });
}

namespace {

// The marginal move's kernel for KC clusters (0: MAXPOPS at run time).
template <int KC, class G>
double MarginalDifferenceLines(const G* Genotype, const double* a, const double* b,
                               const double* P, int64_t i, double* logs) {
  const int missing = MISSING;
  const int64_t K = KC > 0 ? KC : MAXPOPS;
  const int64_t L = NUMLOCI;
  const int64_t stride = MAXALLELES;
  const int64_t locus_stride = K * stride;
  double sa = 0.0, sb = 0.0;
  double ra = 1.0, rb = 1.0;
  for (int64_t j = 0; j < LINES; ++j) {
    const G* geno = Genotype + GenoIndex(i, j, 0);
    for (int64_t l = 0; l < L; ++l) {
      const int g = geno[l];
      if (g == missing) continue;
      const double* p = P + l * locus_stride + g;
      double ma = 0.0, mb = 0.0;
      for (int64_t k = 0; k < K; ++k) {
        const double f = p[k * stride];
        ma += a[k] * f;
        mb += b[k] * f;
      }
      ra *= ma;
      rb *= mb;
      if (ra < kMarginalFoldBelow || rb < kMarginalFoldBelow) {
        sa += std::log(ra);
        sb += std::log(rb);
        ra = 1.0;
        rb = 1.0;
      }
    }
  }
  return MarginalDifferenceOf(sa + std::log(ra), sb + std::log(rb), logs);
}

}  // namespace

double MarginalLogLikeDifferenceScalar(CopiesView Genotype, const double* a, const double* b,
                                       const double* P, int64_t i, double* logs) {
  return WithCopies(Genotype, [&](const auto* g) {
    return WithClusterCount(MAXPOPS, [&](auto kc) {
      return MarginalDifferenceLines<decltype(kc)::value>(g, a, b, P, i, logs);
    });
  });
}
