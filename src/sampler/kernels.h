// The inner loops of the origin update, of its likelihood, of the origin counts and of the
// marginal ancestry move's likelihood difference, in up to four forms chosen at run time: the
// scalar kernels (kernels_scalar.cpp), which every build has, and the vector ones of two
// lanes (SSE2, kernels_sse2.cpp), four lanes (AVX2, kernels_avx2.cpp) and eight lanes
// (AVX-512, kernels_avx512.cpp), which take over the bulk of the work where the processor has
// them and the build does not ask for the scalar paths alone (QUORVEN_NO_SIMD). Every form
// gives the same origins, likelihood, counts and differences, bit for bit: each vector lane
// performs the operations of one scalar step in the same order, and the files of the kernels
// are compiled without contraction into fused multiply-adds.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "base/floors.h"
#include "base/model.h"
#include "base/params.h"
#include "numeric/jump.h"
#include "numeric/random.h"

#if defined(__SSE2__) && !defined(QUORVEN_NO_SIMD)
#define QUORVEN_SSE2_KERNELS 1
#endif
// The wider forms need the compiler's target attributes and its processor checks.
#if defined(QUORVEN_SSE2_KERNELS) && defined(__x86_64__) && defined(__GNUC__)
#define QUORVEN_WIDE_KERNELS 1
#endif

// The forms of the kernels, narrowest first.
enum class KernelForm { kScalar = 0, kSse2 = 1, kAvx2 = 2, kAvx512 = 3 };
inline constexpr int kKernelForms = 4;

// Whether this build and this processor have the form (the scalar one always).
bool KernelFormAvailable(KernelForm form);
// The form in use. At the first call: the widest available one, or the one that the
// environment variable QUORVEN_KERNELS names (scalar, sse2, avx2 or avx512) when it is
// available; a name that is not one of these or a form the processor lacks leaves the widest.
KernelForm ActiveKernelForm();
// What is wrong with QUORVEN_KERNELS (an unknown name, a form this build or processor lacks),
// for a warning, or null when it is unset or names an available form.
const char* KernelFormProblem();
// Makes form the one in use (for tests and benchmarks, between updates, never during one);
// gives false and changes nothing when it is not available.
bool SetKernelForm(KernelForm form);
const char* KernelFormName(KernelForm form);
// The lines that the vector kernels of the form in use draw at once: 1 (scalar), 2, 4 or 8.
// The room the callers give them is sized by it (see DrawOriginGroups).
int64_t KernelGroupLines();

// Calls f with std::integral_constant<int, K> for the cluster counts that have kernels of
// their own, compiled with the loops over clusters unrolled, and with the constant 0 for any
// other count (the kernels then read MAXPOPS at run time). The one place that lists them.
template <class F>
decltype(auto) WithClusterCount(int64_t K, F&& f) {
  switch (K) {
    case 2: return f(std::integral_constant<int, 2>{});
    case 3: return f(std::integral_constant<int, 3>{});
    case 4: return f(std::integral_constant<int, 4>{});
    case 5: return f(std::integral_constant<int, 5>{});
    case 6: return f(std::integral_constant<int, 6>{});
    case 8: return f(std::integral_constant<int, 8>{});
    default: return f(std::integral_constant<int, 0>{});
  }
}

// The likelihood given Q and P is formed line by line: each line's running product of the
// probabilities of its observed copies in locus order, folded into a log sum whenever it falls
// below the floor, gives the line's log likelihood; the lines' values are added in line order
// (SumOfLines). Each line is a block of its own whose value does not depend on how the lines
// are shared out, so the threads and the vector lanes form lines side by side and the sum is
// the same for every thread count and kernel.
//
// The running product and log sum of the likelihood of one line's copies seen so far.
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
  // The line's log likelihood.
  double Value() const { return logs + std::log(product); }
};

// The lines' log likelihoods line_like[first .. end - 1] added in line order.
inline double SumOfLines(const double* line_like, int64_t first, int64_t end) {
  double sum = 0.0;
  for (int64_t c = first; c < end; ++c) sum += line_like[c];
  return sum;
}

// The origin of a copy whose weights q[k] * p[k * MAXALLELES], summed from cluster 0 up, never
// reach the draw (only when a weight is not a number): the last positive weight, as
// PickAnOption gives it.
inline int FallbackOrigin(const double* q, const double* p, int64_t K) {
  const int64_t cluster_stride = MAXALLELES;
  int64_t origin = K - 1;
  for (int64_t k = 0; k < K; ++k)
    if (q[k] * p[k * cluster_stride] > 0.0) origin = k;
  return static_cast<int>(origin);
}

// Calls f with the pointers of the layouts of Z and Genotype (int* or int8_t*, const int* or
// const int8_t*): the kernels' one choice of layout per call.
template <class F>
decltype(auto) WithLayouts(CopiesRef Z, CopiesView Genotype, F&& f) {
  return WithCopies(Z, [&](auto* z) {
    return WithCopies(Genotype, [&](const auto* g) { return f(z, g); });
  });
}

// Observed (non-missing) copies of one line of NUMLOCI genotypes.
template <class G>
inline int64_t ObservedCopies(const G* geno) {
  const int missing = MISSING;
  const int64_t L = NUMLOCI;
  int64_t observed = 0;
  for (int64_t l = 0; l < L; ++l) observed += (geno[l] != missing);
  return observed;
}
inline int64_t ObservedCopies(CopiesView geno) {
  return WithCopies(geno, [](const auto* g) { return ObservedCopies(g); });
}

// The next n uniforms of a line: from stream when one is given (a part of the one stream
// that a thread draws on its own), else from the process-wide source.
inline void LineDraws(RandomState* stream, double* u, int64_t n) {
  if (stream != nullptr)
    UniformBlockFrom(*stream, u, n);
  else
    UniformBlock(u, n);
}

// What the origin update counts of each line right after drawing it, while the line is still
// in the cache, for the frequency and ancestry updates that follow; a null member is not
// counted. The counts are the ones a later pass over Genotype and Z would give.
struct OriginTally {
  // [l][k][a] at (l * MAXPOPS + k) * MAXALLELES + a: the observed copies with an origin, by
  // locus, origin and allele, of the individuals that count for them; added to.
  int* alleles = nullptr;
  // Per individual, nonzero when its copies count for alleles (null: every individual).
  const char* allele_inds = nullptr;
  // [c][k] at c * MAXPOPS + k: the copies of line c whose origin is k; set.
  int* lines = nullptr;
};

// Whether the copies of line c count for tally's allele counts.
inline bool CountsAlleles(const OriginTally& tally, int64_t c) {
  return tally.allele_inds == nullptr || tally.allele_inds[c / LINES] != 0;
}

// The counts of lines first .. end - 1 of Z (just drawn) into tally.
void TallyLines(const OriginTally& tally, CopiesView Z, CopiesView Genotype, int64_t first,
                int64_t end);

// Origin kernels. Line c of the data is individual c / LINES, line c % LINES; it starts at
// c * NUMLOCI in Genotype and Z. Every observed copy takes one uniform draw, line after line
// and in locus order within a line; with line_like, the log likelihood of each line drawn (the
// fold of the probabilities q . p of its observed copies) goes to line_like[c].
//
// The scalar kernel: lines first .. end - 1, one at a time. u holds room for NUMLOCI draws and
// partial for MAXPOPS sums. offsets, when given, holds the observed copies before each line
// (offsets[c + 1] - offsets[c] are those of line c), so that they are not counted again.
// With tally, each line (or pair of lines) is counted into it once drawn.
void DrawOriginLines(CopiesRef Z, const double* Q, const double* P, CopiesView Genotype,
                     int64_t first, int64_t end, double* u, double* partial,
                     double* line_like, RandomState* stream = nullptr,
                     const int64_t* offsets = nullptr, const OriginTally* tally = nullptr);
// The vector kernels of the form in use: the lines in groups of G = KernelGroupLines() or
// fewer (two at least) from line first (even) up to end, as many whole groups as there are,
// when MAXPOPS has a version of its own; gives the line after the last group drawn (first
// when there is none, and always with the scalar form). u holds room for G NUMLOCI draws;
// each lane of a vector folds the likelihood of its own line. The four-line and
// eight-line groups are those of diploid individuals at biallelic loci (LINES and MAXALLELES
// 2), whose sums of both alleles serve both lines; other data go in pairs of lines.
//
// With line_jumps (line c's: the jump of the source by its observed copies) on lines of
// kFusedDrawLoci loci or more, the four-line and eight-line groups form their uniforms
// themselves, one lane of the source per line, each lane started by jumps past the lines
// before it in the group: the same draws for the same copies, side by side.
inline constexpr int64_t kFusedDrawLoci = 2048;
int64_t DrawOriginGroups(CopiesRef Z, const double* Q, const double* P, CopiesView Genotype,
                         int64_t first, int64_t end, double* u, double* line_like,
                         RandomState* stream = nullptr, const int64_t* offsets = nullptr,
                         const OriginTally* tally = nullptr,
                         const RandomJump* line_jumps = nullptr);
// The jumps of the source by each line's observed copies (offsets as above), for
// DrawOriginGroups; none (an empty table) where the lines are too short for them to pay.
std::vector<RandomJump> MakeLineJumps(const int64_t* offsets, int64_t lines);

// The likelihood given Q and P alone, as the origin update with line_like forms it (the same
// lines' values, added in the same order), without drawing anything: for a thread of its own
// beside the draws. room holds OriginLikeRoomSize() doubles of the caller's (without it the
// call takes its own).
double OriginLikelihood(CopiesView Genotype, const double* Q, const double* P,
                        double* room = nullptr);
// The room OriginLikelihood takes: a value per line.
int64_t OriginLikeRoomSize();
// The vector kernels of that fold: lines first (even) .. end - 1 in groups as DrawOriginGroups
// takes them, each line's value to line_like[c]; gives the line after the last group (first
// when there is none).
int64_t FoldOriginGroups(CopiesView Genotype, const double* Q, const double* P, int64_t first,
                         int64_t end, double* line_like);

// The marginal ancestry move's kernel: the log likelihood of individual i's observed copies
// with ancestry a minus that with ancestry b, origins summed out (each copy contributes
// ln sum_k x_k P[l][k][allele]), in one pass over the individual's genotypes. The two running
// products are folded into their log sums once either falls below kMarginalFoldBelow (every
// factor is at least the frequency floor, so neither underflows on the way). The vector form
// holds a and b in the two lanes of a register, each lane with the operations of the scalar
// loop in the same order, so every form gives the same value to the last bit.
// With room (MarginalRoomSize() doubles), at biallelic loci and two or more lines, the AVX2
// and AVX-512 forms sum the weights of both alleles of a locus for a and b at once, in four
// lanes, and these sums serve every line of the individual: the first line's factors are
// folded as they come and the other lines' kept in room, to be folded after it in line
// order, so that the products see the same factors in the same order.
// With logs, the two log likelihoods themselves go to logs[0] (a) and logs[1] (b); the
// difference is theirs, logs[0] - logs[1], to the last bit.
inline constexpr double kMarginalFoldBelow = 1e-250;
double MarginalLogLikeDifference(CopiesView Genotype, const double* a, const double* b,
                                 const double* P, int64_t i, double* room = nullptr,
                                 double* logs = nullptr);
// The end of every form of that kernel: the difference of the two log likelihoods, each also
// given in logs when asked for.
inline double MarginalDifferenceOf(double la, double lb, double* logs) {
  if (logs != nullptr) {
    logs[0] = la;
    logs[1] = lb;
  }
  return la - lb;
}
// The same kernel for a group of n individuals inds[0 .. n - 1] (n at most kMarginalGroup),
// individual inds[t] with ancestries a[t] and b[t]: its two log likelihoods go to
// logs[2t] (a) and logs[2t + 1] (b), to the last bit those that MarginalLogLikeDifference
// gives it alone. Under AVX-512, for diploids at biallelic loci, the group's individuals go
// side by side in the lanes (each individual's pair of running products in two lanes of its
// own, see kernels_avx512.cpp; room is not used), so that no product waits on the one
// multiplication before it; otherwise one after the other.
inline constexpr int kMarginalGroup = 4;
void MarginalLogLikesOfGroup(CopiesView Genotype, const double* const* a, const double* const* b,
                             const double* P, const int64_t* inds, int n, double* room,
                             double* logs);
// The log likelihoods of a group of n individuals inds[0 .. n - 1] (n at most
// kMarginalGroup), each at two ancestries q[2t] and q[2t + 1], as CalcLikeInd forms each (every
// factor at least kProductFloor, the running product folded when below it), to
// values[2t] and values[2t + 1], to the last bit: under AVX-512, for diploids at biallelic loci,
// the group side by side in the lanes, as MarginalLogLikesOfGroup puts it. Gives false, and
// does nothing, where no form takes the group (the caller then forms each value itself).
bool IndividualLikesOfGroup(CopiesView Genotype, const double* const* q, const double* P,
                            const int64_t* inds, int n, double* values);
// The room of one call of MarginalLogLikeDifference or MarginalLogLikesOfGroup for the
// current data: two doubles per copy of every line but the first at biallelic loci, else
// none.
int64_t MarginalRoomSize();

// values[j] = mylgamma(x[j]) for j = 0 .. n - 1, bit for bit, with its fatal error at the first
// x[j] <= 0: the series of several arguments at once in the lanes of the form in use (each
// lane with the scalar series' divisions and additions in their order), the logarithms of
// the rest of the formula one value at a time.
void MylgammaBlock(const double* x, double* values, int64_t n);

// Count kernels: counts[k0 + d] += the number of entries z[c] == k0 + d, for d = 0 .. 3 with
// k0 + d < K. The vector kernel counts a leading part of z[0 .. n) and gives its length (0
// with the scalar form); the scalar kernel counts z[first .. n).
// Either layout of z (an int or a byte per entry).
int64_t CountFourClustersVector(const int* z, int64_t n, int64_t k0, int64_t K, int* counts);
int64_t CountFourClustersVector(const int8_t* z, int64_t n, int64_t k0, int64_t K, int* counts);
template <class T>
void CountFourClustersScalar(const T* z, int64_t first, int64_t n, int64_t k0, int64_t K,
                             int* counts) {
  for (int64_t c = first; c < n; ++c) {
    const int64_t d = static_cast<int64_t>(z[c]) - k0;
    if (d >= 0 && d < 4 && k0 + d < K) ++counts[z[c]];
  }
}
