// Ancestry update of the models without linkage: the no-admixture draw of one cluster per
// individual, the Gibbs draw of Q from the origin counts, and the Metropolis independence step
// that proposes Q from its prior and accepts by the likelihood with origins summed out.
#include "sampler/ancestry.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "base/floors.h"
#include "base/message.h"
#include "base/model.h"
#include "base/params.h"
#include "base/thread_pool.h"
#include "numeric/helpers.h"
#include "numeric/random.h"
#include "sampler/freqs.h"
#include "sampler/kernels.h"
#include "sampler/popinfo.h"

namespace {

// Individuals whose ancestry is set from their population prior are left to UpdateQWithPops.
inline bool SkippedForPopInfo(const IndRecord* Individuals, int64_t i) {
  return USEPOPINFO && Individuals[i].popflag != 0;
}

// The caller's room, or one for this call (for the pool's threads) in own.
AncestryRoom& RoomFor(AncestryRoom* room, AncestryRoom& own, ThreadPool* pool,
                      const char* warning) {
  if (room != nullptr) return *room;
  if (!SizeAncestryRoom(own, PoolThreads(pool))) {
    Message("%s", warning);
    Kill();
  }
  return own;
}

}  // namespace

bool SizeAncestryRoom(AncestryRoom& room, int threads) {
  bool size_ok = true;
  const int64_t per_ind = CheckedProduct({NUMINDS, MAXPOPS}, size_ok);
  room.products_stride = (int64_t{MAXPOPS} + 7) / 8 * 8;
  const int64_t per_thread = CheckedProduct({threads, room.products_stride}, size_ok);
  return size_ok && AllocateArray(room.weights, per_ind) && AllocateArray(room.totals, NUMINDS) &&
         AllocateArray(room.products, per_thread) && AllocateArray(room.counts, per_ind) &&
         AllocateArray(room.parameters, per_thread) && AllocateArray(room.prior, MAXPOPS) &&
         AllocateArray(room.proposals, per_ind) &&
         AllocateArray(room.taken, NUMINDS) && (!USEPOPINFO || SizePopInfoRoom(room.popinfo));
}

void UpdateQ(CopiesView Genotype, double* Q, const double* P, CopiesView Z, const double* Alpha,
             int iter, const IndRecord* Individuals, double* PopInfoProbs,
             const int* line_counts, ThreadPool* pool, AncestryRoom* room, bool q_given) {
  if (USEPOPINFO)
    UpdateQWithPops(Genotype, Q, P, iter, Individuals, PopInfoProbs,
                    room != nullptr ? &room->popinfo : nullptr);
  if (NOADMIX) {
    // The no-admixture model starts with admixture updates up to ADMBURNIN.
    if (iter > ADMBURNIN || iter > BURNIN)
      UpdateQNoAdmix(Genotype, Q, P, Individuals, pool, room);
    else
      UpdateQAdmixture(Q, Z, Alpha, Individuals, line_counts, nullptr, pool, room);
  } else {
    if (METROFREQ > 0 && iter % METROFREQ == 0)
      UpdateQMetro(Genotype, Q, P, Alpha, iter, Individuals, nullptr, pool, room, q_given);
    else
      UpdateQAdmixture(Q, Z, Alpha, Individuals, line_counts, nullptr, pool, room);
  }
}

namespace {

// The log likelihoods of one individual's copies in each of the clusters, w[k]: the running
// product of the cluster's frequencies over the observed copies, folded into a log sum
// whenever it falls below the floor. KC is the number of clusters when known at compile time
// (the K products then stay in registers), 0 otherwise. The products that fall below the
// floor are kept with their cluster and their logs added afterwards, in the order they fell,
// so that the loop calls no function; each cluster's log sum sees the same terms in the same
// order as when added at once. wide holds MAXPOPS doubles for the products when KC is 0.
template <int KC, class G>
void NoAdmixLogLikes(const G* Genotype, const double* P, int64_t i, double* w, double* wide) {
  constexpr int kRegs = KC > 0 ? KC : 1;
  const int64_t K = KC > 0 ? KC : MAXPOPS;
  const int missing = MISSING;
  const int64_t L = NUMLOCI;
  const int64_t cluster_stride = MAXALLELES;
  double local_r[kRegs];
  double* r = KC == 0 ? wide : local_r;
  for (int64_t k = 0; k < K; ++k) {
    r[k] = 1.0;
    w[k] = 0.0;  // the log sums
  }
  constexpr int kStash = 256;
  double fallen[kStash];
  int cluster[kStash];
  int stashed = 0;
  auto flush = [&] {
    for (int n = 0; n < stashed; ++n) w[cluster[n]] += std::log(fallen[n]);
    stashed = 0;
  };
  const G* geno_i = Genotype + GenoIndex(i, 0, 0);
  for (int64_t j = 0; j < LINES; ++j) {
    const G* geno = geno_i + j * L;
    for (int64_t l = 0; l < L; ++l) {
      const int g = geno[l];
      if (g == missing) continue;
      const double* p = P + PIndex(l, 0, g);
#pragma GCC unroll 8
      for (int64_t k = 0; k < K; ++k) {
        r[k] *= p[k * cluster_stride];
        if (r[k] < kLikeFloor) {
          fallen[stashed] = r[k];
          cluster[stashed] = static_cast<int>(k);
          r[k] = 1.0;
          if (++stashed == kStash) flush();
        }
      }
    }
  }
  flush();
  for (int64_t k = 0; k < K; ++k) w[k] += std::log(r[k]);
}

}  // namespace

void NoAdmixLogLikelihoods(CopiesView Genotype, const double* P, int64_t i, double* w,
                           double* wide) {
  std::vector<double> own;
  if (wide == nullptr) {
    own.assign(static_cast<size_t>(MAXPOPS), 1.0);
    wide = own.data();
  }
  WithCopies(Genotype, [&](const auto* g) {
    WithClusterCount(MAXPOPS, [&](auto kc) {
      NoAdmixLogLikes<decltype(kc)::value>(g, P, i, w, wide);
    });
  });
}

void UpdateQNoAdmix(CopiesView Genotype, double* Q, const double* P,
                    const IndRecord* Individuals, ThreadPool* pool, AncestryRoom* room) {
  // The cluster weights of every individual on the pool's threads, then one cluster drawn
  // per individual, in order.
  AncestryRoom own;
  AncestryRoom& r =
      RoomFor(room, own, pool, "WARNING: unable to allocate array space in UpdateQNoAdmix\n");
  ModelArray<double>& weights = r.weights;
  ModelArray<double>& totals = r.totals;
  const int64_t K = MAXPOPS;
  ParallelFor(pool, NUMINDS, [&](int64_t begin, int64_t end, int thread) {
    double* wide = r.products.data() + thread * r.products_stride;
    for (int64_t i = begin; i < end; ++i) {
      if (SkippedForPopInfo(Individuals, i)) continue;
      double* w = weights.data() + i * K;
      WithCopies(Genotype, [&](const auto* g) {
        WithClusterCount(K, [&](auto kc) {
          NoAdmixLogLikes<decltype(kc)::value>(g, P, i, w, wide);
        });
      });
      double largest = w[0];
      for (int64_t k = 1; k < K; ++k)
        if (w[k] > largest) largest = w[k];
      double total = 0.0;
      for (int64_t k = 0; k < K; ++k) {
        w[k] = std::exp(w[k] - largest);
        total += w[k];
      }
      totals[i] = total;
    }
  });
  for (int64_t i = 0; i < NUMINDS; ++i) {
    if (SkippedForPopInfo(Individuals, i)) continue;
    double* q = Q + QIndex(i, 0);
    for (int64_t k = 0; k < K; ++k) q[k] = 0.0;
    q[PickAnOption(MAXPOPS, totals[i], weights.data() + i * K)] = 1.0;
  }
}

void UpdateQAdmixture(double* Q, CopiesView Z, const double* Alpha,
                      const IndRecord* Individuals, const int* line_counts,
                      const double* ind_alpha, ThreadPool* pool, AncestryRoom* room) {
  // The origin counts of every individual, on the pool's threads; then the draws, in order.
  AncestryRoom own;
  AncestryRoom& r =
      RoomFor(room, own, pool, "WARNING: unable to allocate array space in UpdateQAdmixture\n");
  const int64_t K = MAXPOPS;
  int* cnt = r.counts.data();
  // With the counts of the lines, each individual's are their sums, formed beside its draw.
  if (line_counts == nullptr) {
    ParallelFor(pool, NUMINDS, [&](int64_t begin, int64_t end, int) {
      for (int64_t i = begin; i < end; ++i)
        if (!SkippedForPopInfo(Individuals, i))
          GetNumLociPop(cnt + i * K, Z, static_cast<int>(i));
    });
  }
  // Each individual draws from its own stream of this call's key, on whichever thread.
  const uint64_t key = DrawStreamKey();
  ParallelForPieces(pool, NUMINDS, kAncestryPieceInds, [&](int64_t begin, int64_t end,
                                                          int thread) {
    double* par = r.parameters.data() + thread * r.products_stride;
    const int64_t lines = LINES;
    for (int64_t i = begin; i < end; ++i) {
      if (SkippedForPopInfo(Individuals, i)) continue;
      if (line_counts != nullptr) {
        int* c = cnt + i * K;
        const int* line = line_counts + i * lines * K;
        for (int64_t k = 0; k < K; ++k) c[k] = line[k];
        for (int64_t j = 1; j < lines; ++j)
          for (int64_t k = 0; k < K; ++k) c[k] += line[j * K + k];
      }
      const double* alpha = ind_alpha != nullptr ? ind_alpha + i * K : Alpha;
      for (int64_t k = 0; k < K; ++k) par[k] = alpha[k] + cnt[i * K + k];
      KeyedStream stream =
          StartKeyedStream(key, static_cast<uint64_t>(i), kAncestryStreamTag);
      RDirichletKeyed(par, MAXPOPS, Q + QIndex(i, 0), stream);
    }
  });
}

void UpdateQMetro(CopiesView Genotype, double* Q, const double* P, const double* Alpha, int iter,
                  const IndRecord* Individuals, const double* ind_alpha, ThreadPool* pool,
                  AncestryRoom* room, bool q_given) {
  // Every individual draws its proposal and then the uniform of its acceptance from its own
  // stream of this call's key, so that the individuals go side by side on the pool.
  AncestryRoom own;
  AncestryRoom& r =
      RoomFor(room, own, pool, "WARNING: error in assigning memory in function UpdateQMetro\n");
  ModelArray<double>& prior = r.prior;
  ModelArray<double>& proposals = r.proposals;
  ModelArray<char>& taken = r.taken;
  for (int k = 0; k < MAXPOPS; ++k) prior[k] = Alpha[k];
  const int64_t K = MAXPOPS;
  const uint64_t key = DrawStreamKey();
  ParallelForPieces(pool, NUMINDS, kMetroPieceInds, [&](int64_t begin, int64_t end, int) {
    // Groups of up to kMarginalGroup individuals: each draws its proposal and its uniform,
    // the likelihoods of the group are formed together (IndividualLikesOfGroup, each
    // individual's values those of CalcLikeInd), and each then accepts or not.
    for (int64_t first = begin; first < end; first += kMarginalGroup) {
      const int64_t last = first + kMarginalGroup < end ? first + kMarginalGroup : end;
      const double* at[2 * kMarginalGroup];
      int64_t inds[kMarginalGroup];
      double uniforms[kMarginalGroup];
      int n = 0;
      for (int64_t i = first; i < last; ++i) {
        taken[i] = 0;
        if (SkippedForPopInfo(Individuals, i)) continue;
        double* proposal = proposals.data() + i * K;
        KeyedStream stream = StartKeyedStream(key, static_cast<uint64_t>(i), kMetroStreamTag);
        RDirichletKeyed(ind_alpha != nullptr ? ind_alpha + i * K : prior.data(), MAXPOPS,
                        proposal, stream);
        uniforms[n] = KeyedUniform(stream);
        double* q = Q + QIndex(i, 0);
        // The very first iteration starts from the uniform vector, unless Q has a start.
        if (iter == 0 && !q_given)
          for (int64_t k = 0; k < K; ++k) q[k] = 1.0 / MAXPOPS;
        at[2 * n] = proposal;
        at[2 * n + 1] = q;
        inds[n] = i;
        ++n;
      }
      double values[2 * kMarginalGroup];
      if (n > 0 && !IndividualLikesOfGroup(Genotype, at, P, inds, n, values))
        for (int t = 0; t < 2 * n; ++t)
          values[t] = CalcLikeInd(Genotype, at[t], P, static_cast<int>(inds[t / 2]));
      for (int t = 0; t < n; ++t) {
        const int64_t i = inds[t];
        const double d = values[2 * t] - values[2 * t + 1];
        if (uniforms[t] < std::exp(d)) {
          double* q = Q + QIndex(i, 0);
          const double* proposal = proposals.data() + i * K;
          for (int64_t k = 0; k < K; ++k) q[k] = proposal[k];
          taken[i] = 1;
        }
      }
    }
  });
  int accepted = 0;
  for (int64_t i = 0; i < NUMINDS; ++i) accepted += taken[i];

  // Reported at the first Metropolis update at or after each multiple of UPDATEFREQ (which is
  // positive once the parameters are settled).
  // In 64 bits: METROFREQ may be any int.
  if (REPORTHITRATE && UPDATEFREQ > 0 &&
      (static_cast<int64_t>(iter) - METROFREQ) / UPDATEFREQ < iter / UPDATEFREQ)
    Message("Acceptance rate in UpdateQMetro %1.3f\n",
            static_cast<double>(accepted) / static_cast<double>(NUMINDS));
}

namespace {

template <class G>
double CalcLikeIndOf(const G* Genotype, const double* q, const double* P, int i) {
  const double floor = kProductFloor;
  const int missing = MISSING;
  const int64_t K = MAXPOPS;
  const int64_t L = NUMLOCI;
  const int64_t cluster_stride = MAXALLELES;
  double r = 1.0;
  double s = 0.0;
  for (int64_t j = 0; j < LINES; ++j) {
    const G* geno = Genotype + GenoIndex(i, j, 0);
    for (int64_t l = 0; l < L; ++l) {
      const int g = geno[l];
      if (g == missing) continue;
      const double* p = P + PIndex(l, 0, g);
      double m = 0.0;
      for (int64_t k = 0; k < K; ++k) m += q[k] * p[k * cluster_stride];
      r *= (m > floor) ? m : floor;
      if (r < floor) {
        if (r == 0.0) Message("Error in CalcLikeInd\n");
        s += std::log(r);
        r = 1.0;
      }
    }
  }
  return s + std::log(r);
}

}  // namespace

double CalcLikeInd(CopiesView Genotype, const double* q, const double* P, int i) {
  return WithCopies(Genotype, [&](const auto* g) { return CalcLikeIndOf(g, q, P, i); });
}
