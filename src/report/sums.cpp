// Running sums of the post-burn-in iterations, the log likelihood of the data given Q and P,
// the estimate of ln P(D) from the likelihood sums, and the per-iteration likelihood line.
#include "report/sums.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "base/floors.h"
#include "base/message.h"
#include "base/model.h"
#include "base/params.h"
#include "numeric/helpers.h"

namespace {

// The sums of DataCollection; like is the likelihood given Q and P when known (have_like).
void Collect(const double* Q, double* QSum, const double* P, double* PSum, const double* Fst,
             double* FstSum, const int* NumAlleles, int* AncestDistCounts, const double* Alpha,
             double* AlphaSum, double* RSum, double* RSqSum, double* CurrentLike,
             double* LikeSum, double* LikeSqSum, const double* R, const double* Epsilon,
             double* EpsilonSum, double LinkageLike, const double* Lambda, double* LambdaSum,
             CopiesView Genotype, bool have_like, double like) {
  // UpdateSums takes the sums that do not involve r, alpha or the likelihood; those three follow
  // here under their own parameters.
  UpdateSums(Q, QSum, P, PSum, Fst, FstSum, NumAlleles, AncestDistCounts, Epsilon, EpsilonSum,
             Lambda, LambdaSum);
  // The squares are kept beside the sums because PrintSums needs both for the standard deviation
  // of r.
  if (LINKAGE) {
    for (int64_t i = 0; i < NUMINDS; ++i) {
      RSum[i] += R[i];
      RSqSum[i] += R[i] * R[i];
    }
  }
  // All MAXPOPS entries of Alpha are read, even when one alpha is shared, so the caller must keep
  // every entry set.
  if (NOADMIX == 0 && NOALPHA == 0)
    for (int64_t k = 0; k < MAXPOPS; ++k) AlphaSum[k] += Alpha[k];
  // CurrentLike is written only under COMPUTEPROB. Under LINKAGE the value comes from LinkageLike
  // and a supplied like is ignored; otherwise a supplied like saves a full pass of CalcLike.
  if (COMPUTEPROB) {
    if (LINKAGE)
      *CurrentLike = LinkageLike;
    else
      *CurrentLike = have_like ? like : CalcLike(Genotype, Q, P);
    *LikeSum += *CurrentLike;
    *LikeSqSum += *CurrentLike * *CurrentLike;
  }
}

}  // namespace

// Call this or DataCollectionGivenLike once for each iteration after the burn-in, never both: the
// printing functions divide the sums by rep - BURNIN.
void DataCollection(CopiesView Genotype, const double* Q, double* QSum, const double* P,
                    double* PSum, const double* Fst, double* FstSum, const int* NumAlleles,
                    int* AncestDistCounts, const double* Alpha, double* AlphaSum, double* RSum,
                    double* RSqSum, double* CurrentLike, double* LikeSum, double* LikeSqSum,
                    const double* R, const double* Epsilon, double* EpsilonSum,
                    double LinkageLike, const double* Lambda, double* LambdaSum) {
  Collect(Q, QSum, P, PSum, Fst, FstSum, NumAlleles, AncestDistCounts, Alpha, AlphaSum, RSum,
          RSqSum, CurrentLike, LikeSum, LikeSqSum, R, Epsilon, EpsilonSum, LinkageLike, Lambda,
          LambdaSum, Genotype, false, 0.0);
}

// Like must belong to the same Genotype, Q and P as passed here, since it enters the likelihood
// sums unchecked in place of CalcLike's result.
void DataCollectionGivenLike(CopiesView Genotype, const double* Q, double* QSum,
                             const double* P, double* PSum, const double* Fst, double* FstSum,
                             const int* NumAlleles, int* AncestDistCounts, const double* Alpha,
                             double* AlphaSum, double* RSum, double* RSqSum,
                             double* CurrentLike, double* LikeSum, double* LikeSqSum,
                             const double* R, const double* Epsilon, double* EpsilonSum,
                             double LinkageLike, const double* Lambda, double* LambdaSum,
                             double Like) {
  Collect(Q, QSum, P, PSum, Fst, FstSum, NumAlleles, AncestDistCounts, Alpha, AlphaSum, RSum,
          RSqSum, CurrentLike, LikeSum, LikeSqSum, R, Epsilon, EpsilonSum, LinkageLike, Lambda,
          LambdaSum, Genotype, true, Like);
}

void AddSquares(const double* Values, double* Squares, int64_t count) {
  for (int64_t x = 0; x < count; ++x) Squares[x] += Values[x] * Values[x];
}

void UpdateSums(const double* Q, double* QSum, const double* P, double* PSum, const double* Fst,
                double* FstSum, const int* NumAlleles, int* AncestDistCounts,
                const double* Epsilon, double* EpsilonSum, const double* Lambda,
                double* LambdaSum) {
  const int64_t K = MAXPOPS;
  for (int64_t k = 0; k < K; ++k) LambdaSum[k] += Lambda[k];

  const int64_t q_size = static_cast<int64_t>(NUMINDS) * K;
  for (int64_t c = 0; c < q_size; ++c) QSum[c] += Q[c];

  // Only the first NumAlleles[l] slots of a locus are in use for each cluster; the slots beyond
  // them are not touched.
  for (int64_t l = 0; l < NUMLOCI; ++l) {
    const int A = NumAlleles[l];
    for (int64_t k = 0; k < K; ++k) {
      const int64_t base = PIndex(l, k, 0);
      for (int a = 0; a < A; ++a) PSum[base + a] += P[base + a];
    }
  }

  if (FREQSCORR) {
    for (int64_t k = 0; k < K; ++k) FstSum[k] += Fst[k];
    for (int64_t l = 0; l < NUMLOCI; ++l) {
      const int A = NumAlleles[l];
      const int64_t base = EpsIndex(l, 0);
      for (int a = 0; a < A; ++a) EpsilonSum[base + a] += Epsilon[base + a];
    }
  }

  if (ANCESTDIST) {
    for (int64_t i = 0; i < NUMINDS; ++i) {
      for (int64_t k = 0; k < K; ++k) {
        // The cast rounds down: with 100 boxes 0.25 falls in box 25, and 1.0 would give 100, one
        // past the end, hence the next line. Q must lie in [0, 1], as other values would index
        // outside the histogram.
        int box = static_cast<int>(Q[QIndex(i, k)] * NUMBOXES);
        if (box == NUMBOXES) box = NUMBOXES - 1;  // a proportion of exactly 1
        ++AncestDistCounts[AncestDistIndex(i, k, box)];
      }
    }
  }
}

// Sums ln of the probability of every allele copy that is present, where that probability is the
// mixture of the cluster frequencies weighted by the individual's Q. With q = (0.5, 0.5) and
// frequencies 0.2 and 0.4 a copy contributes ln 0.3.
double CalcLike(CopiesView Genotype, const double* Q, const double* P, ThreadPool* pool) {
  const int missing = MISSING;
  const int64_t K = MAXPOPS;
  const int64_t L = NUMLOCI;
  const int64_t cluster_stride = MAXALLELES;
  // Line by line: each line's running product and log sum, its value added to the total in
  // line order, so that the value is the same however the lines are shared out.
  auto line_value = [&](int64_t line) {
    const double* q = Q + QIndex(line / LINES, 0);
    double p = 1.0;
    double s = 0.0;
    const CopiesView geno = Genotype + line * L;
    for (int64_t l = 0; l < L; ++l) {
      const int g = geno[l];
      // This has to come before g is used as an allele index below; a missing copy leaves the
      // product as it is, and a line with nothing but missing copies gives 0.
      if (g == missing) continue;
      const double* freq = P + PIndex(l, 0, g);
      double x = 0.0;
      for (int64_t k = 0; k < K; ++k)
        if (q[k] != 0.0) x += q[k] * freq[k * cluster_stride];
      p *= x;
      // Multiplying saves a logarithm per locus, and moving the product into s before it gets too
      // small prevents underflow to 0. NaN compares false with the floor, so it needs its own
      // test.
      if (p < kLikeFloor || std::isnan(p)) {
        s += std::log(p);
        p = 1.0;
      }
    }
    return s + std::log(p);
  };
  const int64_t lines = static_cast<int64_t>(NUMINDS) * LINES;
  double total = 0.0;
  if (PoolThreads(pool) == 1) {
    for (int64_t line = 0; line < lines; ++line) total += line_value(line);
    return total;
  }
  // Threads write only to the slots of their own lines, so no lock is needed. The adding is left
  // to one loop afterwards because floating-point sums depend on their order.
  std::vector<double> values(static_cast<size_t>(lines));
  ParallelFor(pool, lines, [&](int64_t from, int64_t to, int) {
    for (int64_t line = from; line < to; ++line) values[static_cast<size_t>(line)] = line_value(line);
  });
  for (double v : values) total += v;
  return total;
}

// Takes half the variance of the log likelihood off its mean: mean -1000 and variance 20 give
// -1010. PrintSums calls it only for n above 2.
double EstLogProb(double LikeSum, double LikeSqSum, int n) {
  const double mean = LikeSum / n;
  const double variance = SampleVar(LikeSqSum, LikeSum, n);
  return mean - variance / 2.0;
}

// Averages the current r over individuals, for one iteration; the mean over iterations is formed
// in PrintSums.
double CalculateRAverage(const double* R) {
  double sum = 0.0;
  for (int64_t i = 0; i < NUMINDS; ++i) sum += R[i];
  return sum / NUMINDS;
}

void PrintLike(double CurrentLike, int iter, CopiesView Genotype, const double* Q,
               const double* P, double LinkageLike) {
  // iter counts from 0: with BURNIN 1000, iter 1000 is the first iteration after the burn-in. From
  // there CurrentLike is reused, so under COMPUTEPROB the collection of this iteration must
  // already have run, or the value printed is an older one.
  const int rep = iter + 1;
  double value;
  if (rep > BURNIN && COMPUTEPROB)
    value = CurrentLike;
  else if (LINKAGE && iter > ADMBURNIN)
    value = LinkageLike;  // the linkage origin update ran in this iteration
  else
    value = CalcLike(Genotype, Q, P);
  Message("%6.0f\n", value);
}
