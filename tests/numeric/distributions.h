// Distribution functions for the statistical tests, written from their textbook series and
// continued fractions, independently of the generators under test.
#pragma once
#include <cmath>
#include <vector>

namespace testdist {

// Upper tail of the standard normal, 1 - Phi(x).
inline double NormalUpper(double x) { return 0.5 * std::erfc(x / std::sqrt(2.0)); }

// Regularised lower incomplete gamma P(a, x).
inline double GammaP(double a, double x) {
  if (x <= 0.0) return 0.0;
  const double log_front = -x + a * std::log(x) - std::lgamma(a);
  if (x < a + 1.0) {
    double term = 1.0 / a, sum = term;
    for (int n = 1; n < 10000; ++n) {
      term *= x / (a + n);
      sum += term;
      if (std::fabs(term) < std::fabs(sum) * 1e-16) break;
    }
    return sum * std::exp(log_front);
  }
  const double tiny = 1e-300;
  double b = x + 1.0 - a, c = 1.0 / tiny, d = 1.0 / b, h = d;
  for (int n = 1; n < 10000; ++n) {
    const double an = -n * (n - a);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1.0 / d;
    const double del = d * c;
    h *= del;
    if (std::fabs(del - 1.0) < 1e-16) break;
  }
  return 1.0 - std::exp(log_front) * h;
}

inline double BetaFraction(double a, double b, double x) {
  const double tiny = 1e-300;
  const double qab = a + b, qap = a + 1.0, qam = a - 1.0;
  double c = 1.0, d = 1.0 - qab * x / qap;
  if (std::fabs(d) < tiny) d = tiny;
  d = 1.0 / d;
  double h = d;
  for (int m = 1; m < 10000; ++m) {
    const double m2 = 2.0 * m;
    double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
    d = 1.0 + aa * d;
    if (std::fabs(d) < tiny) d = tiny;
    c = 1.0 + aa / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1.0 / d;
    h *= d * c;
    aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
    d = 1.0 + aa * d;
    if (std::fabs(d) < tiny) d = tiny;
    c = 1.0 + aa / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1.0 / d;
    const double del = d * c;
    h *= del;
    if (std::fabs(del - 1.0) < 1e-16) break;
  }
  return h;
}

// Regularised incomplete beta I_x(a, b): the Beta(a, b) distribution function.
inline double BetaCdf(double a, double b, double x) {
  if (x <= 0.0) return 0.0;
  if (x >= 1.0) return 1.0;
  const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) +
                                a * std::log(x) + b * std::log1p(-x));
  if (x < (a + 1.0) / (a + b + 2.0)) return front * BetaFraction(a, b, x) / a;
  return 1.0 - front * BetaFraction(b, a, 1.0 - x) / b;
}

// Pearson's statistic of values that should be uniform on [0, 1], over equal bins.
inline double UniformChiSquare(const std::vector<double>& u, int bins) {
  std::vector<double> count(bins, 0.0);
  for (double v : u) {
    int b = static_cast<int>(v * bins);
    if (b < 0) b = 0;
    if (b >= bins) b = bins - 1;
    count[b] += 1.0;
  }
  const double expected = static_cast<double>(u.size()) / bins;
  double stat = 0.0;
  for (double c : count) stat += (c - expected) * (c - expected) / expected;
  return stat;
}

// Pearson's statistic of category counts against probabilities (categories of probability 0
// must be empty and are left out of the sum).
inline double ChiSquare(const std::vector<double>& count, const std::vector<double>& prob) {
  double total = 0.0;
  for (double c : count) total += c;
  double stat = 0.0;
  for (size_t i = 0; i < count.size(); ++i) {
    if (prob[i] <= 0.0) continue;
    const double e = total * prob[i];
    stat += (count[i] - e) * (count[i] - e) / e;
  }
  return stat;
}

// Upper 1e-6 quantiles of the chi-square distribution, by degrees of freedom.
constexpr double kChi2_3 = 30.66, kChi2_6 = 38.26, kChi2_19 = 63.68, kChi2_39 = 96.13,
                 kChi2_63 = 131.37;

}  // namespace testdist
