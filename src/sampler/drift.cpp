// Tuned drift moves: the ancestral-frequency move with a tuned width and random walks on ln F.
#include "sampler/drift.h"

#include <cmath>
#include <cstdint>

#include "base/message.h"
#include "base/params.h"
#include "numeric/random.h"
#include "sampler/freqscorr.h"

namespace {

// Whether iteration iter reports the moves' acceptance rates under REPORTHITRATE: at each
// multiple of UPDATEFREQ, as the other rates are.
inline bool ReportsRate(int iter) {
  return REPORTHITRATE && UPDATEFREQ > 0 &&
         (static_cast<int64_t>(iter) - 1) / UPDATEFREQ < iter / UPDATEFREQ;
}

// Robbins-Monro gain of the tuning in iteration iter.
inline double Gain(int iter) { return 1.0 / std::sqrt(static_cast<double>(iter) + 1.0); }

inline double Clamp(double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); }

}  // namespace

bool DriftTuningActive() { return TUNEDRIFT != 0 && FREQSCORR != 0; }

// Widths are kept as logarithms, so tuning scales them and they stay positive. The width for the
// ancestral frequencies starts at one over the square root of NUMINDS: 100 individuals give 0.1.
void StartDriftTuning(DriftState& state) {
  state.log_width = std::log(std::pow(static_cast<double>(NUMINDS), -0.5));
  for (double& s : state.log_step) s = std::log(kDriftStartStep);
  state.epsilon_accepted = state.epsilon_proposed = 0;
  state.fst_accepted = state.fst_proposed = 0;
}

namespace {

// The caller's room, or one for this call in own.
DriftRoom& DriftRoomFor(DriftRoom* room, DriftRoom& own) {
  if (room != nullptr) return *room;
  if (!SizeDriftRoom(own)) {
    Message("WARNING: unable to allocate array space in UpdateFstLog\n");
    Kill();
  }
  return own;
}

}  // namespace

void UpdateFstLog(const double* Epsilon, double* Fst, const double* P, const int* NumAlleles,
                  int iter, DriftState& state, ThreadPool* pool, DriftRoom* room,
                  const double* log_p) {
  DriftRoom own;
  DriftRoom& r = DriftRoomFor(room, own);
  const int n = ONEFST ? 1 : MAXPOPS;
  const uint64_t key = DrawStreamKey();
  int64_t accepted = 0;
  // Under ONEFST the one drift governs every cluster's frequencies.
  auto first_of = [](int k) { return ONEFST ? 0 : k; };
  auto end_of = [](int k) { return ONEFST ? MAXPOPS : k + 1; };
  for (int k = 0; k < n; ++k)
    r.streams[k] = StartKeyedStream(key, static_cast<uint64_t>(k), kDriftStreamTag);
  // The proposals of every drift go round by round, each drift drawing from its own stream:
  // one pass over the loci per round forms the log densities of all of them (in the first
  // round also those of the current drifts).
  for (int t = 0; t < kDriftProposals; ++t) {
    int evaluations = 0;
    if (t == 0)
      for (int k = 0; k < n; ++k)
        for (int j = first_of(k); j < end_of(k); ++j) {
          r.at[evaluations] = Fst[k];
          r.cluster[evaluations++] = j;
        }
    const int current_end = evaluations;
    for (int k = 0; k < n; ++k) {
      const double step = std::exp(state.log_step[k]);
      r.log_ratio[k] = step * KeyedNormal(r.streams[k]);
      r.proposed[k] = Fst[k] * std::exp(r.log_ratio[k]);
      r.inside[k] = r.proposed[k] > 0.0 && r.proposed[k] < 1.0;
      if (!r.inside[k]) continue;
      for (int j = first_of(k); j < end_of(k); ++j) {
        r.at[evaluations] = r.proposed[k];
        r.cluster[evaluations++] = j;
      }
    }
    DriftLogDensities(evaluations, r.at.data(), r.cluster.data(), Epsilon, P, NumAlleles,
                      r.values.data(), pool, r, log_p);
    int e = 0;
    if (t == 0)
      for (int k = 0; k < n; ++k) {
        r.current[k] = 0.0;
        for (int j = first_of(k); j < end_of(k); ++j) r.current[k] += r.values[e++];
      }
    e = current_end;
    for (int k = 0; k < n; ++k) {
      bool accept = false;
      double likelihood = 0.0;
      if (r.inside[k]) {
        for (int j = first_of(k); j < end_of(k); ++j) likelihood += r.values[e++];
        // Prior and frequency densities in F, times the Jacobian F' / F of the walk on ln F.
        const double d =
            FPriorDiff(r.proposed[k], Fst[k]) + likelihood - r.current[k] + r.log_ratio[k];
        accept = d >= 0.0 || KeyedUniform(r.streams[k]) < std::exp(d);
      }
      if (accept) {
        for (int j = first_of(k); j < end_of(k); ++j) Fst[j] = r.proposed[k];
        r.current[k] = likelihood;
        ++accepted;
      }
      if (iter < BURNIN) {
        state.log_step[k] = Clamp(state.log_step[k] + Gain(iter) * ((accept ? 1.0 : 0.0) -
                                                                    kDriftTarget),
                                  std::log(kDriftMinStep), std::log(kDriftMaxStep));
      } else {
        ++state.fst_proposed;
        if (accept) ++state.fst_accepted;
      }
    }
  }
  if (ReportsRate(iter))
    Message("Acceptance rate in UpdateFstLog %1.3f\n",
            static_cast<double>(accepted) / static_cast<double>(n * kDriftProposals));
}

void UpdateDriftTuned(const double* P, double* Epsilon, double* Fst, const int* NumAlleles,
                      double lambda, int iter, DriftState& state, ThreadPool* pool,
                      DriftRoom* room) {
  DriftRoom own;
  DriftRoom& r = DriftRoomFor(room, own);
  const double width = std::exp(state.log_width);
  // The logarithms of P are formed with the ancestral-frequency move and serve every density
  // of the drift moves after it.
  const int64_t accepted =
      UpdateEpsilonWidth(P, Epsilon, Fst, NumAlleles, lambda, width, pool, r.log_p.data());
  int64_t moved = 0;
  for (int64_t l = 0; l < NUMLOCI; ++l) moved += NumAlleles[l] > 1;
  if (iter < BURNIN) {
    if (moved > 0) {
      const double rate = static_cast<double>(accepted) / static_cast<double>(moved);
      state.log_width = Clamp(state.log_width + Gain(iter) * (rate - kDriftTarget),
                              std::log(kEpsilonMinWidth), std::log(kEpsilonMaxWidth));
    }
  } else {
    state.epsilon_accepted += accepted;
    state.epsilon_proposed += moved;
  }
  if (ReportsRate(iter) && moved > 0)
    Message("Acceptance rate in UpdateEpsilon %1.3f\n",
            static_cast<double>(accepted) / static_cast<double>(moved));
  UpdateFstLog(Epsilon, Fst, P, NumAlleles, iter, state, pool, &r, r.log_p.data());
}
