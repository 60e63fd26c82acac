// Random-walk Metropolis update of Alpha, the Dirichlet parameter of the ancestry proportions:
// one value shared by all clusters, or one per cluster under POPALPHAS.
#include "sampler/alpha.h"

#include <cmath>
#include <cstdint>

#include "base/floors.h"
#include "base/message.h"
#include "base/model.h"
#include "base/params.h"
#include "numeric/helpers.h"
#include "numeric/random.h"

namespace {

// Rows governed by a population prior do not follow the Dirichlet(Alpha) model.
inline bool CountedInAlpha(const IndRecord* Individuals, int64_t i) {
  return !(USEPOPINFO && Individuals[i].popflag != 0);
}

}  // namespace

void UpdateAlpha(const double* Q, double* Alpha, const IndRecord* Individuals, int iter) {
  // Under the no-admixture model Alpha only serves the admixture updates of the first
  // iterations.
  if (NOADMIX && (iter >= ADMBURNIN || iter > BURNIN)) return;

  const int n = POPALPHAS ? MAXPOPS : 1;
  for (int k = 0; k < n; ++k) {
    const double proposed = RNormal(Alpha[k], ALPHAPROPSD);
    if (proposed <= 0.0) continue;
    if (UNIFPRIORALPHA && proposed >= ALPHAMAX) continue;

    double d = UNIFPRIORALPHA ? 0.0 : AlphaPriorDiff(proposed, Alpha[k]);
    if (POPALPHAS) {
      double sum = 0.0;
      for (int c = 0; c < MAXPOPS; ++c) sum += Alpha[c];
      d = d - LogProbQonepop(Q, Alpha[k], sum, Individuals, k) +
          LogProbQonepop(Q, proposed, sum + (proposed - Alpha[k]), Individuals, k);
    } else {
      d = d + LogProbQ(Q, proposed, Individuals) - LogProbQ(Q, Alpha[k], Individuals);
    }

    if (rnd() < std::exp(d)) {
      Alpha[k] = proposed;
      if (!POPALPHAS)
        for (int c = 1; c < MAXPOPS; ++c) Alpha[c] = proposed;
    }
  }
}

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
