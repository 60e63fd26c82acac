// Random-walk Metropolis update of Alpha, the Dirichlet parameter of the ancestry proportions:
// one value shared by all clusters, or one per cluster under POPALPHAS.
#include "sampler/alpha.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/floors.h"
#include "base/message.h"
#include "base/model.h"
#include "base/params.h"
#include "numeric/helpers.h"
#include "numeric/random.h"

namespace {

// Clusters whose sums of logs the tuned move keeps on the stack.
constexpr int64_t kMaxAlphaClusters = 64;

// Rows governed by a population prior do not follow the Dirichlet(Alpha) model.
inline bool CountedInAlpha(const IndRecord* Individuals, int64_t i) {
  return !(USEPOPINFO && Individuals[i].popflag != 0);
}

}  // namespace

// Each value gets one normal proposal per call, and a refused one leaves Alpha[k] as it was. Under
// POPALPHAS the clusters go in turn, so a later one is judged against the values just accepted for
// the earlier ones.
void UpdateAlpha(const double* Q, double* Alpha, const IndRecord* Individuals, int iter) {
  // Under the no-admixture model Alpha only serves the admixture updates of the first
  // iterations.
  if (NOADMIX && (iter >= ADMBURNIN || iter > BURNIN)) return;

  const int n = POPALPHAS ? MAXPOPS : 1;
  for (int k = 0; k < n; ++k) {
    const double proposed = RNormal(Alpha[k], ALPHAPROPSD);
    // A Dirichlet parameter must be positive, so this counts as a rejection, made before a uniform
    // is drawn.
    if (proposed <= 0.0) continue;
    if (UNIFPRIORALPHA && proposed >= ALPHAMAX) continue;

    double d = UNIFPRIORALPHA ? 0.0 : AlphaPriorDiff(proposed, Alpha[k]);
    if (POPALPHAS) {
      double sum = 0.0;
      for (int c = 0; c < MAXPOPS; ++c) sum += Alpha[c];
      // The sum moves by the same amount as the one value: with Alpha 0.5 and 1.5 and a proposal
      // of 0.7 for the first, it goes from 2.0 to 2.2.
      d = d - LogProbQonepop(Q, Alpha[k], sum, Individuals, k) +
          LogProbQonepop(Q, proposed, sum + (proposed - Alpha[k]), Individuals, k);
    } else {
      d = d + LogProbQ(Q, proposed, Individuals) - LogProbQ(Q, Alpha[k], Individuals);
    }

    // The normal walk is symmetric, so d needs no proposal term.
    if (rnd() < std::exp(d)) {
      Alpha[k] = proposed;
      if (!POPALPHAS)
        for (int c = 1; c < MAXPOPS; ++c) Alpha[c] = proposed;
    }
  }
}

// Log ratio of two gamma densities with shape ALPHAPRIORA and scale ALPHAPRIORB; their constants
// cancel. With shape 1 and scale 2, going from 1 to 3 gives -1.
double AlphaPriorDiff(double newAlpha, double oldAlpha) {
  return (ALPHAPRIORA - 1.0) * std::log(newAlpha / oldAlpha) -
         (newAlpha - oldAlpha) / ALPHAPRIORB;
}

double LogProbQ(const double* Q, double alpha, const IndRecord* Individuals) {
  const double floor = kProductFloor;
  const int64_t K = MAXPOPS;
  double r = 1.0;
  double s = 0.0;
  int64_t count = 0;
  for (int64_t i = 0; i < NUMINDS; ++i) {
    if (!CountedInAlpha(Individuals, i)) continue;
    ++count;
    const double* q = Q + QIndex(i, 0);
    for (int64_t k = 0; k < K; ++k) {
      r *= (q[k] > floor) ? q[k] : floor;
      // Folding the product into the log sum only when it gets small saves a logarithm per entry.
      if (r < floor) {
        if (r == 0.0) Message("*");
        s += (alpha - 1.0) * std::log(r);
        r = 1.0;
      }
    }
  }
  s += (alpha - 1.0) * std::log(r);
  return static_cast<double>(count) *
             (mylgamma(static_cast<double>(MAXPOPS) * alpha) -
              static_cast<double>(MAXPOPS) * mylgamma(alpha)) +
         s;
}

// Holds only the terms that depend on cluster k's parameter or on the sum, so it has meaning only
// as a difference between two values of that parameter.
double LogProbQonepop(const double* Q, double alphaK, double alphaSum,
                      const IndRecord* Individuals, int k) {
  const double floor = kProductFloor;
  double r = 1.0;
  double s = 0.0;
  int64_t count = 0;
  for (int64_t i = 0; i < NUMINDS; ++i) {
    if (!CountedInAlpha(Individuals, i)) continue;
    ++count;
    const double v = Q[QIndex(i, k)];
    r *= (v > floor) ? v : floor;
    if (r < floor) {
      if (r == 0.0) Message("*");
      s += (alphaK - 1.0) * std::log(r);
      r = 1.0;
    }
  }
  s += (alphaK - 1.0) * std::log(r);
  return static_cast<double>(count) * (mylgamma(alphaSum) - mylgamma(alphaK)) + s;
}

namespace {

// Robbins-Monro gain of the tuning in iteration iter.
inline double AlphaGain(int iter) { return 1.0 / std::sqrt(static_cast<double>(iter) + 1.0); }

// The sum over the counted rows of ln Q[i][k] for cluster k (every entry floored as LogProbQ
// floors it, the logs taken of running products), and the number of rows counted: the
// Dirichlet density of the rows at (alpha_1 .. alpha_K) is then count (ln G(sum of alphas) -
// sum_k ln G(alpha_k)) + sum_k (alpha_k - 1) logs[k], and Q does not change during the move.
int64_t LogAncestrySums(const double* Q, const IndRecord* Individuals, double* logs) {
  const double floor = kProductFloor;
  const int64_t K = MAXPOPS;
  int64_t count = 0;
  for (int64_t k = 0; k < K; ++k) {
    double r = 1.0, s = 0.0;
    for (int64_t i = 0; i < NUMINDS; ++i) {
      if (!CountedInAlpha(Individuals, i)) continue;
      if (k == 0) ++count;
      const double v = Q[QIndex(i, k)];
      r *= (v > floor) ? v : floor;
      if (r < floor) {
        s += std::log(r);
        r = 1.0;
      }
    }
    logs[k] = s + std::log(r);
  }
  return count;
}

}  // namespace

bool AlphaTuningActive() { return TUNEALPHA != 0 && INFERALPHA != 0; }

void StartAlphaTuning(AlphaTuning& state) {
  for (double& s : state.log_step) s = std::log(kAlphaStartStep);
  state.accepted = state.proposed = 0;
}

void UpdateAlphaLog(const double* Q, double* Alpha, const IndRecord* Individuals, int iter,
                    AlphaTuning& state) {
  if (NOADMIX && (iter >= ADMBURNIN || iter > BURNIN)) return;
  const int64_t K = MAXPOPS;
  double logs[kMaxAlphaClusters];
  std::vector<double> wide;
  double* log_q = logs;
  if (K > kMaxAlphaClusters) {
    wide.assign(static_cast<size_t>(K), 0.0);
    log_q = wide.data();
  }
  const double count = static_cast<double>(LogAncestrySums(Q, Individuals, log_q));
  const int n = POPALPHAS ? MAXPOPS : 1;
  int accepted = 0;
  for (int t = 0; t < kAlphaProposals; ++t)
    for (int k = 0; k < n; ++k) {
      const double step = std::exp(state.log_step[k]);
      const double log_ratio = step * RNormal(0.0, 1.0);
      const double current = Alpha[k];
      const double proposed = current * std::exp(log_ratio);
      bool accept = false;
      if (proposed > 0.0 && std::isfinite(proposed) &&
          !(UNIFPRIORALPHA && proposed >= ALPHAMAX)) {
        double d = UNIFPRIORALPHA ? 0.0 : AlphaPriorDiff(proposed, current);
        if (POPALPHAS) {
          double sum = 0.0;
          for (int64_t c = 0; c < K; ++c) sum += Alpha[c];
          const double sum_proposed = sum + (proposed - current);
          d += count * (mylgamma(sum_proposed) - mylgamma(sum) - mylgamma(proposed) +
                        mylgamma(current)) +
               (proposed - current) * log_q[k];
        } else {
          double total = 0.0;
          for (int64_t c = 0; c < K; ++c) total += log_q[c];
          const double kd = static_cast<double>(K);
          d += count * (mylgamma(kd * proposed) - kd * mylgamma(proposed) -
                        mylgamma(kd * current) + kd * mylgamma(current)) +
               (proposed - current) * total;
        }
        // The Jacobian alpha' / alpha of the walk on ln alpha.
        d += log_ratio;
        accept = d >= 0.0 || rnd() < std::exp(d);
      }
      if (accept) {
        ++accepted;
        Alpha[k] = proposed;
        if (!POPALPHAS)
          for (int64_t c = 1; c < K; ++c) Alpha[c] = proposed;
      }
      if (iter < BURNIN) {
        const double s =
            state.log_step[k] + AlphaGain(iter) * ((accept ? 1.0 : 0.0) - kAlphaTarget);
        state.log_step[k] =
            std::min(std::max(s, std::log(kAlphaMinStep)), std::log(kAlphaMaxStep));
      } else {
        ++state.proposed;
        if (accept) ++state.accepted;
      }
    }
  if (REPORTHITRATE && UPDATEFREQ > 0 &&
      (static_cast<int64_t>(iter) - 1) / UPDATEFREQ < iter / UPDATEFREQ)
    Message("Acceptance rate in UpdateAlphaLog %1.3f\n",
            static_cast<double>(accepted) / static_cast<double>(n * kAlphaProposals));
}
