// Trend check of the second half of the burn-in.
#include "report/trend.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/message.h"
#include "base/params.h"

namespace {

double Mean(const double* x, int64_t n) {
  double sum = 0.0;
  for (int64_t t = 0; t < n; ++t) sum += x[t];
  return sum / static_cast<double>(n);
}

// The autocovariance at lag k of n values of mean 0, with the divisor n (which keeps the
// sequence of them positive definite).
double Autocovariance(const double* x, int64_t n, int64_t k) {
  double sum = 0.0;
  for (int64_t t = 0; t + k < n; ++t) sum += x[t] * x[t + k];
  return sum / static_cast<double>(n);
}

// Geyer's initial monotone sequence on n values of mean 0: the sums of adjacent pairs of
// autocovariances, Gamma_m = gamma_2m + gamma_2m+1, are taken while they stay positive and
// each is cut to the one before it; the long-run variance is -gamma_0 + 2 * sum of Gamma_m.
double MonotoneSequenceVariance(const double* x, int64_t n) {
  const double gamma0 = Autocovariance(x, n, 0);
  if (!(gamma0 > 0.0)) return 0.0;
  double sum = 0.0;
  double previous = HUGE_VAL;
  for (int64_t m = 0; 2 * m + 1 < n; ++m) {
    const double pair =
        (m == 0 ? gamma0 : Autocovariance(x, n, 2 * m)) + Autocovariance(x, n, 2 * m + 1);
    if (!(pair > 0.0)) break;
    previous = std::min(previous, pair);
    sum += previous;
  }
  return std::max(0.0, -gamma0 + 2.0 * sum);
}

// The residuals of values [begin, end) about their least-squares line against the index, into
// residuals[begin, end); gives their sum of squares.
double WindowLineResiduals(const double* values, int64_t begin, int64_t end, double* residuals) {
  const int64_t n = end - begin;
  const double mean = Mean(values + begin, n);
  const double centre = 0.5 * static_cast<double>(n - 1);
  double sdd = 0.0, sdx = 0.0;
  for (int64_t t = 0; t < n; ++t) {
    const double d = static_cast<double>(t) - centre;
    sdd += d * d;
    sdx += d * (values[begin + t] - mean);
  }
  const double slope = sdx / sdd;
  double ss = 0.0;
  for (int64_t t = 0; t < n; ++t) {
    const double e = values[begin + t] - mean - slope * (static_cast<double>(t) - centre);
    residuals[begin + t] = e;
    ss += e * e;
  }
  return ss;
}

}  // namespace

int TrendStart() { return BURNIN / 2; }

// Subtracting the start keeps an odd burn-in whole: 1001 gives start 500 and length 501.
int64_t TrendLength() { return static_cast<int64_t>(BURNIN) - BURNIN / 2; }

// The chain allocates and fills its trend series only when this holds.
bool TrendChecked() { return TrendLength() >= kTrendMinLength; }

int64_t TrendRecordLength() {
  return ADAPTBURNIN ? static_cast<int64_t>(MAXBURNIN) - TrendStart() : TrendLength();
}

namespace {
BurnInEnd noted_end;
}  // namespace

void NoteBurnInEnd(int least, bool settled) {
  noted_end.noted = true;
  noted_end.least = least;
  noted_end.settled = settled;
}

BurnInEnd NotedBurnInEnd() { return noted_end; }

bool TrendChecksAlpha() { return INFERALPHA != 0 && NOADMIX == 0 && MAXPOPS > 1; }

bool TrendChecksFst() { return FREQSCORR != 0; }

double LongRunVariance(const double* values, int64_t n) {
  if (n < 2) return 0.0;
  if (n <= kTrendMaxPoints) return MonotoneSequenceVariance(values, n);
  // Means of consecutive blocks of `length` values; the values past the last whole block are
  // left out. Their mean is still 0 up to those values, and is taken out again.
  const int64_t length = (n + kTrendMaxPoints - 1) / kTrendMaxPoints;
  const int64_t blocks = n / length;
  std::vector<double> means(static_cast<size_t>(blocks));
  for (int64_t b = 0; b < blocks; ++b) means[b] = Mean(values + b * length, length);
  const double centre = Mean(means.data(), blocks);
  for (double& m : means) m -= centre;
  return static_cast<double>(length) * MonotoneSequenceVariance(means.data(), blocks);
}

TrendTest TestTrend(const double* values, int64_t n, double z_limit) {
  TrendTest result;
  if (n < 20) return result;
  const int64_t half = n / 2;
  result.early = Mean(values, half);
  result.late = Mean(values + half, n - half);
  const double difference = result.late - result.early;
  if (difference == 0.0 || !std::isfinite(difference)) return result;

  // Each window's least-squares line through its values against their index, and the
  // residuals about the two lines. The lines take out a straight trend, most of the curve of a
  // decay that slows down, and a jump between the windows, so none of them inflates the
  // variance below.
  std::vector<double> residuals(static_cast<size_t>(n));
  const double ss = WindowLineResiduals(values, 0, half, residuals.data()) +
                    WindowLineResiduals(values, half, n, residuals.data());
  const double spread = std::sqrt(ss / static_cast<double>(n - 4));
  result.spread = spread;
  double variance = LongRunVariance(residuals.data(), n);
  // With few effectively independent values the sequence of autocovariances is cut short and
  // the fit has taken out part of the slow noise: the variance comes out too small. It is
  // widened by 1 + kTrendFewValues / (effective number of values), which keeps false alarms
  // on strongly autocorrelated stationary series rare (see the tests).
  result.effective = static_cast<double>(n);
  if (variance > 0.0) {
    result.effective = ss / variance;
    variance *= 1.0 + kTrendFewValues / result.effective;
  }
  const double se = std::sqrt(variance * (1.0 / static_cast<double>(half) +
                                          1.0 / static_cast<double>(n - half)));
  // Values on exact lines leave no noise to measure against: any change between the windows
  // then counts as significant.
  result.z = se > 0.0 ? difference / se : (difference > 0.0 ? HUGE_VAL : -HUGE_VAL);
  result.trends = std::fabs(result.z) > z_limit && std::fabs(difference) > kTrendMinSpread * spread;
  return result;
}

int ReportTrends(FILE* stream, const TrendSeries& s, double z_limit) {
  int trending = 0;
  if (s.like != nullptr) {
    const TrendTest t = TestTrend(s.like, s.n, z_limit);
    if (t.trends) {
      ++trending;
      if (stream != nullptr)
        FMessage(stream,
                 "Warning: the ln likelihood still trends over the second half of the burn-in "
                 "(mean %.2f in the third quarter of the burn-in, %.2f in the fourth); a longer "
                 "BURNIN is advised\n",
                 t.early, t.late);
    }
  }
  if (s.alpha != nullptr) {
    const TrendTest t = TestTrend(s.alpha, s.n, z_limit);
    if (t.trends) {
      ++trending;
      if (stream != nullptr)
        FMessage(stream,
                 "Warning: alpha still trends over the second half of the burn-in (mean %.4f in "
                 "the third quarter of the burn-in, %.4f in the fourth); a longer BURNIN is "
                 "advised\n",
                 t.early, t.late);
    }
  }
  if (s.fst != nullptr) {
    for (int k = 0; k < s.clusters; ++k) {
      const TrendTest t = TestTrend(s.fst + k * s.fst_stride, s.n, z_limit);
      if (!t.trends) continue;
      ++trending;
      if (stream == nullptr) continue;
      if (s.clusters == 1)
        FMessage(stream,
                 "Warning: Fst still trends over the second half of the burn-in (mean %.4f in "
                 "the third quarter of the burn-in, %.4f in the fourth); a longer BURNIN is "
                 "advised\n",
                 t.early, t.late);
      else
        FMessage(stream,
                 "Warning: Fst of cluster %d still trends over the second half of the burn-in "
                 "(mean %.4f in the third quarter of the burn-in, %.4f in the fourth); a longer "
                 "BURNIN is advised\n",
                 k + 1, t.early, t.late);
    }
  }
  return trending;
}

int ReportTrends(FILE* stream, const double* like, const double* alpha, int64_t n) {
  TrendSeries s;
  s.like = like;
  s.alpha = alpha;
  s.n = n;
  return ReportTrends(stream, s);
}

double SettledZ(int series) {
  // The two-sided normal quantile by bisection on the tail: erfc(z / sqrt 2) = kSettledFamily /
  // series.
  const double tail = kSettledFamily / static_cast<double>(std::max(series, 1));
  double low = 0.0, high = 40.0;
  for (int step = 0; step < 100; ++step) {
    const double mid = 0.5 * (low + high);
    (std::erfc(mid / std::sqrt(2.0)) > tail ? low : high) = mid;
  }
  return 0.5 * (low + high);
}

bool HoldsBurnIn(const TrendTest& t, int series) {
  const double z = SettledZ(series);
  return std::fabs(t.z) > z && std::fabs(t.late - t.early) > kStationaryWander * z * t.spread;
}

int UnsettledSeries(const TrendSeries& s, std::string* names) {
  const int series = (s.like != nullptr) + (s.alpha != nullptr) + (s.fst != nullptr) * s.clusters;
  int unsettled = 0;
  auto test = [&](const double* values, const std::string& name) {
    if (!HoldsBurnIn(TestTrend(values, s.n), series)) return;
    ++unsettled;
    if (names != nullptr) *names += (names->empty() ? "" : ", ") + name + " trends";
  };
  if (s.like != nullptr) test(s.like, "ln L");
  if (s.alpha != nullptr) test(s.alpha, "alpha");
  if (s.fst != nullptr)
    for (int k = 0; k < s.clusters; ++k)
      test(s.fst + k * s.fst_stride,
           s.clusters == 1 ? std::string("Fst") : "Fst of cluster " + std::to_string(k + 1));
  return unsettled;
}
