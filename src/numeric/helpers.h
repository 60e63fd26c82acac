// Log gamma, the weighted draw of a category and the sample variance.
#pragma once

// The coefficients of mylgamma's series: c[0], and the terms c[k] / (x + k - 1) for k = 8
// down to 1.
inline constexpr double kLgammaCoefficients[9] = {
    0.9999999999995183,  676.5203681218835,     -1259.139216722289,
    771.3234287757674,   -176.6150291498386,    12.50734324009056,
    -0.1385710331296526, 9.934937113930748e-06, 1.659470187408462e-07,
};

double mylgamma(double x);
// The series of mylgamma at x: the terms added from k = 8 down to 1 onto 0, each divisor
// formed as (x + k) - 1 with k as a double. A vector lane doing these divisions and
// additions in this order gives the same bits.
inline double LgammaSeries(double x) {
  double s = 0.0;
  for (int k = 8; k >= 1; --k) s += kLgammaCoefficients[k] / (x + k - 1);
  return s;
}
// mylgamma(x) from x and its series s = LgammaSeries(x) (however formed, with its bits): the
// same value and the same fatal error for x <= 0.
double LgammaOfSeries(double x, double s);
int PickAnOption(int n, double total, const double* weights);
double SampleVar(double sumsq, double sum, int n);
