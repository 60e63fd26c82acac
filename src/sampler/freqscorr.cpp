// Correlated allele-frequency model: the frequencies of cluster k at locus l are drawn from
// Dirichlet(t_k * Epsilon[l]) with t_k = (1 - Fst[k]) / Fst[k], around shared ancestral
// frequencies Epsilon. Both Epsilon and Fst move by random-walk Metropolis steps.
#include "sampler/freqscorr.h"

#include <atomic>
#include <cmath>

#include "base/message.h"
#include "base/model.h"
#include "base/params.h"
#include "base/thread_pool.h"
#include "numeric/helpers.h"
#include "numeric/random.h"
#include "sampler/kernels.h"

bool SizeDriftRoom(DriftRoom& room) {
  bool size_ok = true;
  const int64_t blocks = (int64_t{NUMLOCI} + kDriftBlockLoci - 1) / kDriftBlockLoci;
  const int64_t evaluations = CheckedProduct({2, MAXPOPS}, size_ok);
  const int64_t partial = CheckedProduct({blocks, evaluations + 1}, size_ok);
  const int64_t frequencies = CheckedProduct({NUMLOCI, MAXPOPS, MAXALLELES}, size_ok);
  return size_ok && AllocateArray(room.partial, partial) &&
         AllocateArray(room.log_p, frequencies) &&
         AllocateArray(room.at, evaluations) && AllocateArray(room.values, evaluations) &&
         AllocateArray(room.cluster, evaluations) && AllocateArray(room.streams, MAXPOPS) &&
         AllocateArray(room.proposed, MAXPOPS) && AllocateArray(room.log_ratio, MAXPOPS) &&
         AllocateArray(room.current, MAXPOPS) && AllocateArray(room.inside, MAXPOPS);
}

void UpdateEpsilon(const double* P, double* Epsilon, const double* Fst, const int* NumAlleles,
                   double lambda, ThreadPool* pool) {
  UpdateEpsilonWidth(P, Epsilon, Fst, NumAlleles, lambda,
                     std::pow(static_cast<double>(NUMINDS), -0.5), pool);
}

int64_t UpdateEpsilonWidth(const double* P, double* Epsilon, const double* Fst,
                           const int* NumAlleles, double lambda, double step,
                           ThreadPool* pool, double* log_p) {
  const int64_t K = MAXPOPS;
  const uint64_t key = DrawStreamKey();
  std::atomic<int64_t> accepted{0};
  ParallelForPieces(pool, NUMLOCI, kEpsilonPieceLoci, [&](int64_t l0, int64_t l1, int) {
    int64_t taken = 0;
    for (int64_t l = l0; l < l1; ++l) {
      const int A = NumAlleles[l];
      if (log_p != nullptr)
        for (int64_t k = 0; k < K; ++k)
          for (int a = 0; a < A; ++a) log_p[PIndex(l, k, a)] = std::log(P[PIndex(l, k, a)]);
      if (A <= 1) continue;
      KeyedStream stream = StartKeyedStream(key, static_cast<uint64_t>(l), kEpsilonStreamTag);
      // Move an amount delta of ancestral frequency from allele a2 to allele a1.
      const int a1 = KeyedInteger(stream, A);
      int a2 = KeyedInteger(stream, A);
      while (a2 == a1) a2 = KeyedInteger(stream, A);
      const double delta = step * KeyedUniform(stream);
      double* eps = Epsilon + EpsIndex(l, 0);
      const double e1 = eps[a1], e2 = eps[a2];
      if (e1 + delta >= 1.0 || e2 - delta <= 0.0) continue;
      // The four log gammas of each cluster side by side, for the lanes, kEpsilonClusters
      // clusters at a time; d is summed cluster by cluster as one expression per cluster.
      double d = 0.0;
      for (int64_t k0 = 0; k0 < K; k0 += kEpsilonClusters) {
        const int64_t k1 = k0 + kEpsilonClusters < K ? k0 + kEpsilonClusters : K;
        double args[4 * kEpsilonClusters], gammas[4 * kEpsilonClusters];
        double ups[kEpsilonClusters], downs[kEpsilonClusters];
        for (int64_t k = k0; k < k1; ++k) {
          const double t = (1.0 - Fst[k]) / Fst[k];
          const double log1 =
              log_p != nullptr ? log_p[PIndex(l, k, a1)] : std::log(P[PIndex(l, k, a1)]);
          const double log2 =
              log_p != nullptr ? log_p[PIndex(l, k, a2)] : std::log(P[PIndex(l, k, a2)]);
          double* x = args + 4 * (k - k0);
          x[0] = t * e1;
          x[1] = t * e2;
          x[2] = t * (e1 + delta);
          x[3] = t * (e2 - delta);
          ups[k - k0] = t * delta * log1;
          downs[k - k0] = t * delta * log2;
        }
        MylgammaBlock(args, gammas, 4 * (k1 - k0));
        for (int64_t k = k0; k < k1; ++k) {
          const double* g = gammas + 4 * (k - k0);
          d += g[0] + g[1] - g[2] - g[3] + ups[k - k0] - downs[k - k0];
        }
      }
      if (lambda != 1.0) d += (lambda - 1.0) * std::log((e1 + delta) * (e2 - delta) / e1 / e2);
      if (KeyedUniform(stream) < std::exp(d)) {
        eps[a1] = e1 + delta;
        eps[a2] = e2 - delta;
        ++taken;
      }
    }
    // A count: the same total in any order.
    accepted.fetch_add(taken, std::memory_order_relaxed);
  });
  return accepted.load();
}

void DriftLogDensities(int n, const double* at, const int* cluster, const double* Epsilon,
                       const double* P, const int* NumAlleles, double* values,
                       ThreadPool* pool, DriftRoom& room, const double* log_p) {
  const int64_t L = NUMLOCI;
  const int64_t blocks = (L + kDriftBlockLoci - 1) / kDriftBlockLoci;
  // Block b's sums at partial[b * stride + e], its loci with an observed allele at the end.
  const int64_t stride = 2 * static_cast<int64_t>(MAXPOPS) + 1;
  double* partial = room.partial.data();
  // The items are the sums of one density over one block, item b * n + e for density e of
  // block b, handed out a few at a time: each is a few microseconds of work, so that the
  // threads end the pass together (a block with every density at once is 8 times as much).
  // The first density's item also counts the block's loci with an observed allele.
  const int64_t items = blocks * n;
  ParallelForPieces(pool, items, kDriftPieceItems, [&](int64_t i0, int64_t i1, int) {
    for (int64_t item = i0; item < i1; ++item) {
      const int64_t b = item / n;
      const int e = static_cast<int>(item - b * n);
      const int64_t l0 = b * kDriftBlockLoci;
      const int64_t l1 = l0 + kDriftBlockLoci < L ? l0 + kDriftBlockLoci : L;
      double* part = partial + b * stride;
      if (e == 0) {
        int64_t observed = 0;
        for (int64_t l = l0; l < l1; ++l) observed += NumAlleles[l] > 0;
        part[stride - 1] = static_cast<double>(observed);
      }
      const double t = (1.0 - at[e]) / at[e];
      // The terms t * eps[a] * log p[a] - lgamma(t * eps[a]) added in locus and allele order,
      // kDriftTerms at a time: their arguments and logarithms are gathered first, so that
      // the log gammas go through the lanes together.
      double sum = 0.0;
      double args[kDriftTerms], logs[kDriftTerms], gammas[kDriftTerms];
      int m = 0;
      const auto add_terms = [&] {
        MylgammaBlock(args, gammas, m);
        for (int j = 0; j < m; ++j) sum += args[j] * logs[j] - gammas[j];
        m = 0;
      };
      for (int64_t l = l0; l < l1; ++l) {
        const int A = NumAlleles[l];
        const double* eps = Epsilon + EpsIndex(l, 0);
        const int64_t at_p = PIndex(l, cluster[e], 0);
        for (int a = 0; a < A; ++a) {
          args[m] = t * eps[a];
          logs[m] = log_p != nullptr ? log_p[at_p + a] : std::log(P[at_p + a]);
          if (++m == kDriftTerms) add_terms();
        }
      }
      add_terms();
      part[e] = sum;
    }
  });
  // The blocks in order; the counts of loci are whole numbers, exact in a double.
  double observed = 0.0;
  for (int64_t b = 0; b < blocks; ++b) observed += partial[b * stride + stride - 1];
  for (int e = 0; e < n; ++e) {
    double sum = 0.0;
    for (int64_t b = 0; b < blocks; ++b) sum += partial[b * stride + e];
    const double t = (1.0 - at[e]) / at[e];
    values[e] = observed * mylgamma(t) + sum;
  }
}

void UpdateFst(const double* Epsilon, double* Fst, const double* P, const int* NumAlleles,
               ThreadPool* pool, DriftRoom* room) {
  DriftRoom own;
  if (room == nullptr) {
    if (!SizeDriftRoom(own)) {
      Message("WARNING: unable to allocate array space in UpdateFst\n");
      Kill();
    }
    room = &own;
  }
  DriftRoom& r = *room;
  const int n = ONEFST ? 1 : MAXPOPS;
  const uint64_t key = DrawStreamKey();
  // Every drift's proposal first, then the log densities of the current drifts and of the
  // proposals inside (0, 1) in one pass: under ONEFST the one drift governs every cluster's
  // frequencies, so its densities are those of every cluster.
  int evaluations = 0;
  for (int k = 0; k < n; ++k) {
    r.streams[k] = StartKeyedStream(key, static_cast<uint64_t>(k), kDriftStreamTag);
    r.proposed[k] = RNormalKeyed(Fst[k], FPRIORSD, r.streams[k]);
    r.inside[k] = r.proposed[k] > 0.0 && r.proposed[k] < 1.0;
    if (!r.inside[k]) continue;
    const int first = ONEFST ? 0 : k;
    const int end = ONEFST ? MAXPOPS : k + 1;
    for (int j = first; j < end; ++j) {
      r.at[evaluations] = r.proposed[k];
      r.cluster[evaluations++] = j;
      r.at[evaluations] = Fst[k];
      r.cluster[evaluations++] = j;
    }
  }
  DriftLogDensities(evaluations, r.at.data(), r.cluster.data(), Epsilon, P, NumAlleles,
                    r.values.data(), pool, r);
  int e = 0;
  for (int k = 0; k < n; ++k) {
    if (!r.inside[k]) continue;
    double d = FPriorDiff(r.proposed[k], Fst[k]);
    const int first = ONEFST ? 0 : k;
    const int end = ONEFST ? MAXPOPS : k + 1;
    for (int j = first; j < end; ++j, e += 2) d += r.values[e] - r.values[e + 1];
    if (d >= 0.0 || KeyedUniform(r.streams[k]) < std::exp(d))
      for (int j = first; j < end; ++j) Fst[j] = r.proposed[k];
  }
}

double FPriorDiff(double newF, double oldF) {
  const double m = FPRIORMEAN, s = FPRIORSD;
  return (m * m / (s * s) - 1.0) * std::log(newF / oldF) + (oldF - newF) * m / (s * s);
}

double FlikeFreqs(double F, const double* Epsilon, const double* P, const int* NumAlleles,
                  int k) {
  const double t = (1.0 - F) / F;
  // Each locus's ancestral frequencies sum to 1, so lgamma(t) normalises each locus; a locus
  // without any observed allele carries no frequencies and adds no term.
  int64_t observed = 0;
  double sum = 0.0;
  for (int64_t l = 0; l < NUMLOCI; ++l) {
    const int A = NumAlleles[l];
    if (A <= 0) continue;
    ++observed;
    const double* eps = Epsilon + EpsIndex(l, 0);
    const double* p = P + PIndex(l, k, 0);
    for (int a = 0; a < A; ++a) sum += t * eps[a] * std::log(p[a]) - mylgamma(t * eps[a]);
  }
  return static_cast<double>(observed) * mylgamma(t) + sum;
}
