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
#include "numeric/jump.h"
#include "numeric/random.h"
#include "sampler/kernel_forms.h"
#include "sampler/kernels.h"

namespace {

// The likelihoods of the N lines of a group, one per lane: each lane's running product of its
// line's totals, folded into the lane's log sum when it falls below the floor (or is not a
// number), the steps of LikeFold for each line. A missing copy multiplies by exactly 1, which
// leaves the product and its test as they were, as if the copy were skipped.
template <class W>
struct LaneFold {
  typename W::V run;
  double logs[W::kLanes];
  LaneFold() : run(W::Set1(1.0)) {
    for (double& x : logs) x = 0.0;
  }
  void Step(typename W::V totals) {
    run = W::Mul(run, totals);
    const typename W::M low = W::Below(run, W::Set1(kLikeFloor));
    if (W::Any(low)) Settle(W::Bits(low));
  }
  void Settle(unsigned low) {
    alignas(64) double r[W::kLanes];
    W::Store(r, run);
    for (int j = 0; j < W::kLanes; ++j)
      if ((low >> j) & 1) {
        logs[j] += std::log(r[j]);
        r[j] = 1.0;
      }
    run = W::LoadAligned(r);
  }
  // The lanes' log likelihoods to values[0 .. N - 1].
  void Values(double* values) const {
    alignas(64) double r[W::kLanes];
    W::Store(r, run);
    for (int j = 0; j < W::kLanes; ++j) values[j] = logs[j] + std::log(r[j]);
  }
};

// Whether the group kernels apply to the data at all.
inline bool GroupsApply() { return LINES == 2 && MAXALLELES == 2; }

// The output of the source as a uniform: the multiplier of its draws, exactly 2^-31.
constexpr double kDrawUnit = 4.656612873077393e-10;
static_assert(kDrawUnit == 0x1p-31, "the unit of the source's draws");

// The source's steps in the lanes of W: the output of the state (s0, s1, s2, s3) as a
// uniform, and the state advanced by one draw in the lanes that are not `absent`, with the
// operations of the source's own step (products by 5 and 9 as shifts and additions modulo
// 2^64, the same values).
template <class W>
inline typename W::V SourceUniform(typename W::I s1) {
  using I = typename W::I;
  const I five = W::Add(W::template Shl<2>(s1), s1);
  const I turned = W::template Rotl<7>(five);
  const I result = W::Add(W::template Shl<3>(turned), turned);
  return W::Mul(W::Below31(W::template Shr<33>(result)), W::Set1(kDrawUnit));
}

template <class W>
inline void SourceStep(typename W::I& s0, typename W::I& s1, typename W::I& s2,
                       typename W::I& s3, typename W::M absent) {
  using I = typename W::I;
  const I t = W::template Shl<17>(s1);
  I n2 = W::Xor(s2, s0);
  I n3 = W::Xor(s3, s1);
  const I n1 = W::Xor(s1, n2);
  const I n0 = W::Xor(s0, n3);
  n2 = W::Xor(n2, t);
  n3 = W::template Rotl<45>(n3);
  s0 = W::Keep(absent, s0, n0);
  s1 = W::Keep(absent, s1, n1);
  s2 = W::Keep(absent, s2, n2);
  s3 = W::Keep(absent, s3, n3);
}

// The group of lines c .. c + N - 1. With kDraw it draws their origins with their blocks of
// uniforms (line j's at u + j NUMLOCI, one per observed copy in locus order); with kLike each
// lane folds its line's totals and the lines' values go to line_like[c + j]. A copy whose
// partial sums all stay below its draw gets the origin
// KC inside the loop and the fallback origin after it. With kFused the uniforms come from
// lanes, the states of the source at the first draw of each line, instead of u: lane j
// advances by one draw at each observed copy of line c + j, and is left after its last.
template <int KC, bool kDraw, bool kLike, bool kFused, class W, class Zt, class G>
void GroupKernel(Zt* Z, const G* Genotype, const double* Q, const double* P, int64_t c,
                 const double* u, RandomState* lanes, double* line_like) {
  using V = typename W::V;
  constexpr int N = W::kLanes;
  const int missing = MISSING;
  const int64_t L = NUMLOCI;
  const int64_t locus_stride = 2 * KC;
  const G* g[N];
  const double* ul[N];
  for (int j = 0; j < N; ++j) {
    g[j] = Genotype + (c + j) * L;
    ul[j] = u + j * L;
  }
  const double* q = Q + QIndex(c / 2, 0);
  V qv[KC];
  for (int k = 0; k < KC; ++k) qv[k] = W::Ancestries(q, MAXPOPS, k);
  const typename W::I missing_value = W::IntsOf(missing);
  typename W::I s0{}, s1{}, s2{}, s3{};
  if (kFused) {
    s0 = W::Words(lanes, 0);
    s1 = W::Words(lanes, 1);
    s2 = W::Words(lanes, 2);
    s3 = W::Words(lanes, 3);
  }
  LaneFold<W> fold;
  // The lanes that have had a copy whose partial sums all stayed below its draw.
  typename W::M unsettled = W::None();
  const double* p_locus = P;
  for (int64_t l = 0; l < L; ++l, p_locus += locus_stride) {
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
      V uniforms;
      if (kFused) {
        uniforms = SourceUniform<W>(s1);
        SourceStep<W>(s0, s1, s2, s3, absent);
      } else {
        uniforms = W::LoadAt(ul);
#pragma GCC unroll 8
        for (int j = 0; j < N; ++j) ul[j] += g[j][l] != missing;
      }
      const V x = W::Mul(line_total, uniforms);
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
      for (int j = 0; j < N; ++j) Z[(c + j) * L + l] = static_cast<Zt>(drawn[j]);
    }
    if (kLike) fold.Step(W::OneWhere(line_total, absent));
  }
  if (kLike) fold.Values(line_like + c);
  if (kFused) {
    W::StoreWords(lanes, 0, s0);
    W::StoreWords(lanes, 1, s1);
    W::StoreWords(lanes, 2, s2);
    W::StoreWords(lanes, 3, s3);
  }
  if (kDraw) {
    // The copies whose weights were not all numbers take the fallback origin, as in the other
    // forms, once the loop is done.
    if (W::Any(unsettled))
      for (int j = 0; j < N; ++j) {
        Zt* z = Z + (c + j) * L;
        const double* qj = q + (j / 2) * MAXPOPS;
        p_locus = P;
        for (int64_t l = 0; l < L; ++l, p_locus += locus_stride)
          if (z[l] == KC) z[l] = static_cast<Zt>(FallbackOrigin(qj, p_locus + g[j][l], KC));
      }
  }
}

// A form's own kernel of a group in the byte layouts (Z and Genotype a byte per copy), for
// up to four clusters, where W::kByteGroups says it has one (kernels_avx512.cpp): the values
// of GroupKernel, with the group's counts into tally formed on the way.
template <int KC, bool kDraw, bool kLike, bool kFused, class W>
void ByteGroupKernel(int8_t* Z, const int8_t* Genotype, const double* Q, const double* P,
                     int64_t c, const double* u, RandomState* lanes, double* line_like,
                     const OriginTally* tally);

// The lines from first (even) in groups of N while a whole group is left: the draws of each
// line of a group, line after line, then the group. With kFused the draws are formed in the
// kernel instead: lane 0 of the source starts where the stream stands, lane j + 1 where lane j
// will end (line c + j's jump, by its observed copies), and the stream goes on from where
// the last lane ends: the same draws for the same copies, in lanes side by side. Gives the
// line after the last group.
template <int KC, bool kDraw, bool kLike, bool kFused, class W, class Zt, class G>
int64_t Groups(Zt* Z, const double* Q, const double* P, const G* Genotype, int64_t first,
               int64_t end, double* u, double* line_like, RandomState* stream,
               const int64_t* offsets, const OriginTally* tally,
               const RandomJump* line_jumps) {
  constexpr int N = W::kLanes;
  const int64_t L = NUMLOCI;
  RandomState lanes[N];
  int64_t c = first;
  for (; c + N <= end; c += N) {
    RandomState* source = nullptr;
    if (kDraw) {
      if (kFused) {
        source = stream != nullptr ? stream : &DrawingRandomState();
        lanes[0] = *source;
      }
      for (int j = 0; j < N; ++j) {
        const int64_t line = c + j;
        if (!kFused) {
          LineDraws(stream, u + j * L,
                    offsets ? offsets[line + 1] - offsets[line]
                            : ObservedCopies(Genotype + line * L));
        } else if (j + 1 < N) {
          lanes[j + 1] = lanes[j];
          ApplyRandomJump(lanes[j + 1], line_jumps[line]);
        }
      }
    }
    if constexpr (W::kByteGroups && sizeof(Zt) == 1 && sizeof(G) == 1 && KC <= 4) {
      ByteGroupKernel<KC, kDraw, kLike, kFused, W>(Z, Genotype, Q, P, c, u, lanes, line_like,
                                                   tally);
      if (kFused) *source = lanes[N - 1];
    } else {
      GroupKernel<KC, kDraw, kLike, kFused, W>(Z, Genotype, Q, P, c, u, lanes, line_like);
      if (kFused) *source = lanes[N - 1];
      if (kDraw && tally != nullptr)
        for (int j = 0; j < N; j += 2) TallyLines(*tally, Z, Genotype, c + j, c + j + 2);
    }
  }
  return c;
}

// Whether the draws are formed inside the kernels: the lines' jumps given for long lines, and
// no forced value waiting at the head of the process-wide source. (A jump costs about as much
// as a thousand draws.)
inline bool FusedDraws(const RandomState* stream, const RandomJump* line_jumps) {
  return line_jumps != nullptr && NUMLOCI >= kFusedDrawLoci &&
         (stream != nullptr || !ForcedRandomPending());
}

// The entries for the form W: its groups where the data allow, the line after them given.
template <class W>
int64_t DrawWideGroups(CopiesRef Zv, const double* Q, const double* P, CopiesView Genotypes,
                       int64_t first, int64_t end, double* u, double* line_like,
                       RandomState* stream, const int64_t* offsets, const OriginTally* tally,
                       const RandomJump* line_jumps) {
  if (!GroupsApply() || first % 2 != 0) return first;
  return WithLayouts(Zv, Genotypes, [&](auto* Z, const auto* Genotype) {
  return WithClusterCount(MAXPOPS, [&](auto kc) -> int64_t {
    constexpr int KC = decltype(kc)::value;
    if constexpr (KC == 0) {
      return first;
    } else {
      const bool fused = FusedDraws(stream, line_jumps);
      if (line_like != nullptr && fused)
        return Groups<KC, true, true, true, W>(Z, Q, P, Genotype, first, end, u, line_like,
                                               stream, offsets, tally, line_jumps);
      if (line_like != nullptr)
        return Groups<KC, true, true, false, W>(Z, Q, P, Genotype, first, end, u, line_like,
                                                stream, offsets, tally, line_jumps);
      if (fused)
        return Groups<KC, true, false, true, W>(Z, Q, P, Genotype, first, end, u, line_like,
                                                stream, offsets, tally, line_jumps);
      return Groups<KC, true, false, false, W>(Z, Q, P, Genotype, first, end, u, line_like,
                                               stream, offsets, tally, line_jumps);
    }
  });
  });
}

template <class W>
int64_t FoldWideGroups(CopiesView Genotypes, const double* Q, const double* P, int64_t first,
                       int64_t end, double* line_like) {
  if (!GroupsApply() || first % 2 != 0) return first;
  return WithCopies(Genotypes, [&](const auto* Genotype) {
    return WithClusterCount(MAXPOPS, [&](auto kc) -> int64_t {
      constexpr int KC = decltype(kc)::value;
      if constexpr (KC == 0)
        return first;
      else
        return Groups<KC, false, true, false, W>(static_cast<int8_t*>(nullptr), Q, P, Genotype,
                                                 first, end, nullptr, line_like, nullptr,
                                                 nullptr, nullptr, nullptr);
    });
  });
}

}  // namespace
