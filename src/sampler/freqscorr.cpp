// Correlated allele-frequency model: the frequencies of cluster k at locus l are drawn from
// Dirichlet(t_k * Epsilon[l]) with t_k = (1 - Fst[k]) / Fst[k], around shared ancestral
// frequencies Epsilon. Both Epsilon and Fst move by random-walk Metropolis steps.
#include "sampler/freqscorr.h"

#include <cmath>

#include "base/model.h"
#include "numeric/helpers.h"
#include "numeric/random.h"

void UpdateEpsilon(const double* P, double* Epsilon, const double* Fst, const int* NumAlleles,
                   double lambda) {
  UpdateEpsilonWidth(P, Epsilon, Fst, NumAlleles, lambda,
                     std::pow(static_cast<double>(NUMINDS), -0.5));
}

int64_t UpdateEpsilonWidth(const double* P, double* Epsilon, const double* Fst,
                           const int* NumAlleles, double lambda, double step) {
  const int64_t K = MAXPOPS;
  int64_t accepted = 0;
  for (int64_t l = 0; l < NUMLOCI; ++l) {
    const int A = NumAlleles[l];
    if (A <= 1) continue;
    // Move an amount delta of ancestral frequency from allele a2 to allele a1.
    const int a1 = RandomInteger(0, A - 1);
    int a2 = RandomInteger(0, A - 1);
    while (a2 == a1) a2 = RandomInteger(0, A - 1);
    const double delta = RandomReal(0.0, step);
    double* eps = Epsilon + EpsIndex(l, 0);
    const double e1 = eps[a1], e2 = eps[a2];
    if (e1 + delta >= 1.0 || e2 - delta <= 0.0) continue;
    double d = 0.0;
    for (int64_t k = 0; k < K; ++k) {
      const double t = (1.0 - Fst[k]) / Fst[k];
      d += mylgamma(t * e1) + mylgamma(t * e2) - mylgamma(t * (e1 + delta)) -
           mylgamma(t * (e2 - delta)) + t * delta * std::log(P[PIndex(l, k, a1)]) -
           t * delta * std::log(P[PIndex(l, k, a2)]);
    }
    if (lambda != 1.0) d += (lambda - 1.0) * std::log((e1 + delta) * (e2 - delta) / e1 / e2);
    if (rnd() < std::exp(d)) {
      eps[a1] = e1 + delta;
      eps[a2] = e2 - delta;
      ++accepted;
    }
  }
  return accepted;
}

void UpdateFst(const double* Epsilon, double* Fst, const double* P, const int* NumAlleles) {
  const int n = ONEFST ? 1 : MAXPOPS;
  for (int k = 0; k < n; ++k) {
    const double F = Fst[k];
    const double proposed = RNormal(F, FPRIORSD);
    if (proposed <= 0.0 || proposed >= 1.0) continue;
    double d = FPriorDiff(proposed, F);
    // Under ONEFST the one drift governs every cluster's frequencies.
    const int first = ONEFST ? 0 : k;
    const int end = ONEFST ? MAXPOPS : k + 1;
    for (int j = first; j < end; ++j)
      d += FlikeFreqs(proposed, Epsilon, P, NumAlleles, j) -
           FlikeFreqs(F, Epsilon, P, NumAlleles, j);
    if (d >= 0.0 || rnd() < std::exp(d))
      for (int j = first; j < end; ++j) Fst[j] = proposed;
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
