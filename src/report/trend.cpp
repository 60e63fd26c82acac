// Trend check of the second half of the burn-in.
#include "report/trend.h"

#include <cmath>

#include "base/message.h"
#include "base/params.h"

namespace {

struct QuarterStats {
  double mean = 0.0;
  double variance = 0.0;      // of the values
  double mean_variance = 0.0;  // of the mean, by batch means
};

QuarterStats Quarter(const double* x, int64_t n) {
  QuarterStats q;
  double sum = 0.0;
  for (int64_t t = 0; t < n; ++t) sum += x[t];
  q.mean = sum / static_cast<double>(n);
  double ss = 0.0;
  for (int64_t t = 0; t < n; ++t) ss += (x[t] - q.mean) * (x[t] - q.mean);
  q.variance = ss / static_cast<double>(n - 1);
  // Batches of equal length; the values past the last whole batch are left out of them.
  const int64_t length = n / kTrendBatches;
  double batch_ss = 0.0;
  double batch_total = 0.0;
  double means[kTrendBatches];
  for (int b = 0; b < kTrendBatches; ++b) {
    double s = 0.0;
    for (int64_t t = b * length; t < (b + 1) * length; ++t) s += x[t];
    means[b] = s / static_cast<double>(length);
    batch_total += means[b];
  }
  const double batch_mean = batch_total / kTrendBatches;
  for (double m : means) batch_ss += (m - batch_mean) * (m - batch_mean);
  q.mean_variance = batch_ss / (kTrendBatches - 1) / kTrendBatches;
  return q;
}

}  // namespace

int TrendStart() { return BURNIN / 2; }

int64_t TrendLength() { return static_cast<int64_t>(BURNIN) - BURNIN / 2; }

bool TrendChecked() { return TrendLength() >= kTrendMinLength; }

TrendTest TestTrend(const double* values, int64_t n) {
  TrendTest result;
  if (n < 2 * kTrendBatches * 2) return result;
  const int64_t half = n / 2;
  const QuarterStats a = Quarter(values, half);
  const QuarterStats b = Quarter(values + half, n - half);
  result.early = a.mean;
  result.late = b.mean;
  const double se = std::sqrt(a.mean_variance + b.mean_variance);
  const double spread = std::sqrt(0.5 * (a.variance + b.variance));
  const double difference = b.mean - a.mean;
  if (difference == 0.0 || !std::isfinite(difference)) return result;
  // Batch means that agree exactly leave no noise to measure against: any change between the
  // quarters then counts as significant.
  result.z = se > 0.0 ? difference / se : (difference > 0.0 ? HUGE_VAL : -HUGE_VAL);
  result.trends = std::fabs(result.z) > kTrendZ &&
                  std::fabs(difference) > kTrendMinSpread * spread;
  return result;
}

void ReportTrends(FILE* stream, const double* like, const double* alpha, int64_t n) {
  if (like != nullptr) {
    const TrendTest t = TestTrend(like, n);
    if (t.trends)
      FMessage(stream,
               "Warning: the ln likelihood still trends over the second half of the burn-in "
               "(mean %.2f in the third quarter of the burn-in, %.2f in the fourth); a longer "
               "BURNIN is advised\n",
               t.early, t.late);
  }
  if (alpha != nullptr) {
    const TrendTest t = TestTrend(alpha, n);
    if (t.trends)
      FMessage(stream,
               "Warning: alpha still trends over the second half of the burn-in (mean %.4f in "
               "the third quarter of the burn-in, %.4f in the fourth); a longer BURNIN is "
               "advised\n",
               t.early, t.late);
  }
}
