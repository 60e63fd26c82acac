// Log gamma, the weighted draw of a category and the sample variance.
#include "numeric/helpers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/message.h"
#include "numeric/random.h"

// Lanczos approximation with g = 7 and nine coefficients.
double mylgamma(double x) {
  if (x <= 0.0) return LgammaOfSeries(x, 0.0);
  return LgammaOfSeries(x, LgammaSeries(x));
}

double LgammaOfSeries(double x, double s) {
  const double* c = kLgammaCoefficients;
  if (x <= 0.0) {
    // The one fatal error reported outside Kill, on the standard error stream, whose run
    // ends with status -1.
    FMessage(stderr, "lgamma function failed with wrong input (%lf)\n", x);
    throw FatalRunError{-1};
  }
  // Below about 4e-306 the first term of the series overflows, and the value would be inf
  // (and a difference of two such values nan, which no Metropolis step ever accepts, so that
  // a parameter started there would never move). There ln Gamma(x) = ln Gamma(x + 1) - ln x,
  // with ln Gamma(x + 1) = 0 to double precision.
  if (!std::isfinite(s) && x > 0.0) return -std::log(x);
  // 0.9189385332046727 is ln(2 pi) / 2.
  return (x - 0.5) * std::log(x + 6.5) + (std::log(s + c[0]) + 0.9189385332046727 - (x + 6.5));
}

// The uniform is drawn first, whatever n is. Callers pass as total the sum of their weights,
// so a partial sum always reaches the draw; should it not (weights adding up to less than
// total, or not numbers), the last index with a positive weight is returned (n - 1 when there
// is none), so that the result is always an index into the weights.
int PickAnOption(int n, double total, const double* weights) {
  const double x = RandomReal(0.0, total);
  if (n < 1) return 0;
  double sum = 0.0;
  int last_positive = n - 1;
  for (int i = 0; i < n; ++i) {
    sum += weights[i];
    if (x <= sum) return i;
    if (weights[i] > 0.0) last_positive = i;
  }
  return last_positive;
}

// With n = 1 the divisor n - 1 is zero; one value has no spread, so the result is 0.
double SampleVar(double sumsq, double sum, int n) {
  if (n == 0) {
    Message("Division by zero in variance calculation.\n");
    return 0.0;
  }
  if (n == 1) return 0.0;
  return (sumsq - sum * sum / n) / (n - 1);
}
