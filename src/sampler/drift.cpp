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

void StartDriftTuning(DriftState& state) {
  state.log_width = std::log(std::pow(static_cast<double>(NUMINDS), -0.5));
  for (double& s : state.log_step) s = std::log(kDriftStartStep);
  state.epsilon_accepted = state.epsilon_proposed = 0;
  state.fst_accepted = state.fst_proposed = 0;
}

void UpdateFstLog(const double* Epsilon, double* Fst, const double* P, const int* NumAlleles,
                  int iter, DriftState& state) {
  const int n = ONEFST ? 1 : MAXPOPS;
  int64_t accepted = 0;
  for (int k = 0; k < n; ++k) {
    // Under ONEFST the one drift governs every cluster's frequencies.
    const int first = ONEFST ? 0 : k;
    const int end = ONEFST ? MAXPOPS : k + 1;
    double F = Fst[k];
    double current = 0.0;
    for (int j = first; j < end; ++j) current += FlikeFreqs(F, Epsilon, P, NumAlleles, j);
    for (int t = 0; t < kDriftProposals; ++t) {
      const double step = std::exp(state.log_step[k]);
      const double log_ratio_f = step * snorm();
      const double proposed = F * std::exp(log_ratio_f);
      bool accept = false;
      double likelihood = 0.0;
      if (proposed > 0.0 && proposed < 1.0) {
        for (int j = first; j < end; ++j)
          likelihood += FlikeFreqs(proposed, Epsilon, P, NumAlleles, j);
        // Prior and frequency densities in F, times the Jacobian F' / F of the walk on ln F.
        const double d = FPriorDiff(proposed, F) + likelihood - current + log_ratio_f;
        accept = d >= 0.0 || rnd() < std::exp(d);
      }
      if (accept) {
        F = proposed;
        current = likelihood;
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
    for (int j = first; j < end; ++j) Fst[j] = F;
  }
  if (ReportsRate(iter))
    Message("Acceptance rate in UpdateFstLog %1.3f\n",
            static_cast<double>(accepted) / static_cast<double>(n * kDriftProposals));
}

void UpdateDriftTuned(const double* P, double* Epsilon, double* Fst, const int* NumAlleles,
                      double lambda, int iter, DriftState& state) {
  const double width = std::exp(state.log_width);
  const int64_t accepted = UpdateEpsilonWidth(P, Epsilon, Fst, NumAlleles, lambda, width);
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
  UpdateFstLog(Epsilon, Fst, P, NumAlleles, iter, state);
}
