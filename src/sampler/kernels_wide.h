// The group kernels of the wide forms (kernels_avx2.cpp, kernels_avx512.cpp), written once over
// the operations of a vector of W::kLanes doubles (W, a form's set of them). Included by those
// two files alone, after each has switched its compiler target on, so that everything here is
// compiled for that form and has internal linkage.
//
// The data: diploid individuals (LINES 2) at biallelic loci (MAXALLELES 2). A group is the
// lines c .. c + N - 1 (c even, N = W::kLanes) of the N / 2 individuals c / 2 onwards. Lanes
// 2h and 2h + 1 belong to individual c / 2 + h: lane 2h sums the weights q[k] * p[k][0] of
// allele 0 from cluster 0 up, lane 2h + 1 those of allele 1, each with the scalar sum's
// multiplications and additions in its order, and the frequencies of a locus are read once
// for the whole group (both alleles of a cluster side by side). Each line then takes, within
// its individual's two lanes, the lane of its own allele (a permutation by the allele), so
// that line c + j sits in lane j: its total, times its own uniform, is compared with its
// partial sums exactly as the scalar kernel compares them.
#pragma once

#include <cmath>
#include <cstdint>

#include "base/model.h"
#include "base/params.h"
#include "numeric/random.h"
#include "sampler/kernels.h"

namespace {

// One step of the likelihood fold, as in the SSE2 kernels: the test is true below the floor
// and for a value that is not a number; the products that fall below go to stash.
inline void WideFoldStep(double& run, double total, double* stash, int64_t& n) {
  run *= total;
  if (!(run >= kLikeFloor)) {
    stash[n++] = run;
    run = 1.0;
  }
}

// Whether the group kernels apply to the data at all.
inline bool GroupsApply() { return LINES == 2 && MAXALLELES == 2; }

// The group of lines c .. c + N - 1. With kDraw it draws their origins with their blocks of
// uniforms (line j's at u + j NUMLOCI, one per observed copy in locus order); with kLike the
// totals go to the group's block t (line j's at t + j NUMLOCI, 1 for a missing copy, which
// leaves the fold unchanged) while every locus folds N values of the block pending of the
// group before, in order. A copy whose partial sums all stay below its draw gets the origin
// KC inside the loop and the fallback origin after it.
template <int KC, bool kDraw, bool kLike, class W>
void GroupKernel(int* Z, const int* Genotype, const double* Q, const double* P, int64_t c,
                 const double* u, double* t, const double* pending, double* stash,
                 double& product, int64_t& stashed) {
  using V = typename W::V;
  constexpr int N = W::kLanes;
  const int missing = MISSING;
  const int64_t L = NUMLOCI;
  const int64_t locus_stride = 2 * KC;
  const int* g[N];
  const double* ul[N];
  for (int j = 0; j < N; ++j) {
    g[j] = Genotype + (c + j) * L;
    ul[j] = u + j * L;
  }
  const double* q = Q + QIndex(c / 2, 0);
  V qv[KC];
  for (int k = 0; k < KC; ++k) qv[k] = W::Ancestries(q, MAXPOPS, k);
  const typename W::I missing_value = W::IntsOf(missing);
  double run = product;
  int64_t n = stashed;
  // The lanes that have had a copy whose partial sums all stayed below its draw.
  typename W::M unsettled = W::None();
  const double* p_locus = P;
  for (int64_t l = 0; l < L; ++l, p_locus += locus_stride) {
    if (kLike) {
#pragma GCC unroll 8
      for (int j = 0; j < N; ++j) WideFoldStep(run, pending[N * l + j], stash, n);
    }
    // The lanes are put together from N rows (no loop through memory: a vector read of values
    // just stored one by one would wait for the stores).
    const typename W::I alleles = W::IntsAt(g, l);
    const typename W::M absent = W::Equal(alleles, missing_value);
    V total = W::Zero();
    V sums[KC];
#pragma GCC unroll 8
    for (int k = 0; k < KC; ++k) {
      total = W::Add(total, W::Mul(qv[k], W::BothAlleles(p_locus + 2 * k)));
      if (kDraw) sums[k] = total;
    }
    const V line_total = W::ByAllele(total, alleles);
    if (kDraw) {
      const V x = W::Mul(line_total, W::LoadAt(ul));
#pragma GCC unroll 8
      for (int j = 0; j < N; ++j) ul[j] += g[j][l] != missing;
      typename W::O origins = W::OriginsOf(KC);
      // From the last cluster down, so that the first cluster reached is the one kept.
#pragma GCC unroll 8
      for (int k = KC - 1; k >= 0; --k)
        origins = W::Pick(origins, W::AtMost(x, W::ByAllele(sums[k], alleles)), k);
      origins = W::PickAbsent(origins, absent, ORIGIN_MISSING);
      unsettled = W::Or(unsettled, W::IsOrigin(origins, KC));
      alignas(64) int drawn[N];
      W::StoreOrigins(drawn, origins);
#pragma GCC unroll 8
      for (int j = 0; j < N; ++j) Z[(c + j) * L + l] = drawn[j];
    }
    if (kLike) {
      alignas(64) double totals[N];
      W::Store(totals, W::OneWhere(line_total, absent));
#pragma GCC unroll 8
      for (int j = 0; j < N; ++j) t[j * L + l] = totals[j];
    }
  }
  product = run;
  stashed = n;
  if (kDraw) {
    // The copies whose weights were not all numbers take the fallback origin, as in the other
    // forms, once the loop is done.
    if (W::Any(unsettled))
      for (int j = 0; j < N; ++j) {
        int* z = Z + (c + j) * L;
        const double* qj = q + (j / 2) * MAXPOPS;
        p_locus = P;
        for (int64_t l = 0; l < L; ++l, p_locus += locus_stride)
          if (z[l] == KC) z[l] = FallbackOrigin(qj, p_locus + g[j][l], KC);
      }
  }
}

// The lines from first (even) in groups of N while a whole group is left: the draws of each
// line of a group, line after line, then the group. The totals of successive groups go to the
// two halves of totals in turn: while one group is drawn, the totals of the group before are
// folded; what is left of them is folded at the end, into fold, as LikeFold::Add would have
// folded every value in line order. Gives the line after the last group.
template <int KC, bool kDraw, bool kLike, class W>
int64_t Groups(int* Z, const double* Q, const double* P, const int* Genotype, int64_t first,
               int64_t end, double* u, double* totals, double* stash, LikeFold& fold,
               RandomState* stream, const int64_t* offsets, const OriginTally* tally) {
  constexpr int N = W::kLanes;
  const int64_t L = NUMLOCI;
  double* halves[2] = {totals, kLike ? totals + N * L : nullptr};
  if (kLike)
    for (int64_t n = 0; n < N * L; ++n) halves[1][n] = 1.0;
  const double* pending = halves[1];
  int64_t c = first;
  for (int64_t group = 0; c + N <= end; c += N, ++group) {
    if (kDraw)
      for (int j = 0; j < N; ++j) {
        const int64_t line = c + j;
        LineDraws(stream, u + j * L,
                  offsets ? offsets[line + 1] - offsets[line]
                          : ObservedCopies(Genotype + line * L));
      }
    double* t = halves[group % 2];
    int64_t stashed = 0;
    GroupKernel<KC, kDraw, kLike, W>(Z, Genotype, Q, P, c, u, t, pending, stash, fold.product,
                                     stashed);
    for (int64_t n = 0; n < stashed; ++n) fold.logs += std::log(stash[n]);
    if (kDraw && tally != nullptr)
      for (int j = 0; j < N; j += 2) TallyLines(*tally, Z, Genotype, c + j, c + j + 2);
    if (kLike) pending = t;
  }
  if (kLike)
    for (int64_t n = 0; n < N * L; ++n) fold.Add(pending[n]);
  return c;
}

// The entries for the form W: its groups where the data allow, the line after them given.
template <class W>
int64_t DrawWideGroups(int* Z, const double* Q, const double* P, const int* Genotype,
                       int64_t first, int64_t end, double* u, double* totals, double* stash,
                       bool like, LikeFold& fold, RandomState* stream, const int64_t* offsets,
                       const OriginTally* tally) {
  if (!GroupsApply() || first % 2 != 0) return first;
  return WithClusterCount(MAXPOPS, [&](auto kc) -> int64_t {
    constexpr int KC = decltype(kc)::value;
    if constexpr (KC == 0) {
      return first;
    } else {
      if (like)
        return Groups<KC, true, true, W>(Z, Q, P, Genotype, first, end, u, totals, stash, fold,
                                         stream, offsets, tally);
      return Groups<KC, true, false, W>(Z, Q, P, Genotype, first, end, u, totals, stash, fold,
                                        stream, offsets, tally);
    }
  });
}

template <class W>
int64_t FoldWideGroups(const int* Genotype, const double* Q, const double* P, int64_t first,
                       int64_t end, double* totals, double* stash, LikeFold& fold) {
  if (!GroupsApply() || first % 2 != 0) return first;
  return WithClusterCount(MAXPOPS, [&](auto kc) -> int64_t {
    constexpr int KC = decltype(kc)::value;
    if constexpr (KC == 0)
      return first;
    else
      return Groups<KC, false, true, W>(nullptr, Q, P, Genotype, first, end, nullptr, totals,
                                        stash, fold, nullptr, nullptr, nullptr);
  });
}

}  // namespace
