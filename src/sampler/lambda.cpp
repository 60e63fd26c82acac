// Random-walk Metropolis updates of Lambda, the Dirichlet parameter of the allele frequencies:
// prior uniform on (0, 10), normal proposal steps of standard deviation 0.3.
#include "sampler/lambda.h"

#include <cmath>
#include <cstdint>

#include "base/model.h"
#include "base/params.h"
#include "numeric/helpers.h"
#include "numeric/random.h"

namespace {

constexpr double kLambdaMax = kLambdaPriorMax;
constexpr double kLambdaPropSd = 0.3;

}  // namespace

// One value serves all clusters: it is read from entry 0 and, on acceptance, written to every
// entry, so the entries must be equal on entry.
void UpdateLambda(const double* P, const double* Epsilon, double* Lambda, const int* NumAlleles) {
  const double current = Lambda[0];
  const double proposed = RNormal(current, kLambdaPropSd);
  // Outside the open interval the prior is zero, so the step is refused before mylgamma sees a
  // value that is not positive.
  if (proposed <= 0.0 || proposed >= kLambdaMax) return;

  // Judged on the ancestral frequencies under the correlated model, else on every cluster.
  const double m = FREQSCORR ? 1.0 : static_cast<double>(MAXPOPS);
  const double lgamma_diff = mylgamma(current) - mylgamma(proposed);
  double d = 0.0;
  for (int64_t l = 0; l < NUMLOCI; ++l) {
    const int A = NumAlleles[l];
    // With one allele the gamma terms cancel and the log frequency is 0, so the locus cannot
    // change d.
    if (A <= 1) continue;
    double s = 0.0;
    if (FREQSCORR) {
      const double* eps = Epsilon + EpsIndex(l, 0);
      for (int a = 0; a < A; ++a) s += std::log(eps[a]);
    } else {
      for (int64_t k = 0; k < MAXPOPS; ++k) {
        const double* p = P + PIndex(l, k, 0);
        for (int a = 0; a < A; ++a) s += std::log(p[a]);
      }
    }
    // m scales only the normalising terms, because s already sums over the clusters. For A = 2, m
    // = 1, frequencies 0.5 and 0.5, and a step from 1 to 2: ln 6 + 0 - ln 4, so exp(d) = 1.5.
    d = d + m * (mylgamma(A * proposed) - mylgamma(A * current)) + m * A * lgamma_diff +
        (proposed - current) * s;
  }

  // The normal step is symmetric and the prior flat, so the density ratio alone decides; a NaN d
  // refuses.
  if (rnd() < std::exp(d))
    for (int k = 0; k < MAXPOPS; ++k) Lambda[k] = proposed;
}

// Each cluster's own value is judged on its own frequencies in P, so one cluster's refusal leaves
// the others' updates untouched.
void UpdatePopLambda(const double* P, double* Lambda, const int* NumAlleles) {
  for (int64_t k = 0; k < MAXPOPS; ++k) {
    const double current = Lambda[k];
    const double proposed = RNormal(current, kLambdaPropSd);
    if (proposed <= 0.0 || proposed >= kLambdaMax) continue;

    const double lgamma_diff = mylgamma(current) - mylgamma(proposed);
    double d = 0.0;
    for (int64_t l = 0; l < NUMLOCI; ++l) {
      const int A = NumAlleles[l];
      if (A <= 1) continue;
      const double* p = P + PIndex(l, k, 0);
      double s = 0.0;
      for (int a = 0; a < A; ++a) s += std::log(p[a]);
      d += mylgamma(A * proposed) - mylgamma(A * current) + A * lgamma_diff +
           (proposed - current) * s;
    }

    if (rnd() < std::exp(d)) Lambda[k] = proposed;
  }
}
