// Check that a chain no longer trends at the end of its burn-in: the log likelihood, Alpha and
// (with FREQSCORR) the drift Fst of each cluster over the second half of the burn-in. Each
// series is split into two windows (the third and the fourth quarter of the burn-in), and the
// difference of their means is compared with its standard error under a stationary chain. That
// error comes from the long-run variance of the series about a line fitted to each window: the
// lines take the trend out first (a straight one, most of a decay that slows down, a jump), so
// a trend cannot inflate the error that measures it (a noise-free straight trend is infinitely
// significant), while the
// autocorrelation of the chain is allowed for by Geyer's initial monotone sequence of its
// autocovariances. The series trends when the difference exceeds kTrendZ standard errors and
// also half the standard deviation of the values about the lines, so that a drift too small to
// matter beside the chain's own spread is not reported.
// The warnings go to standard error: standard output and the results files stay as they are.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

constexpr double kTrendZ = 4.0;
constexpr double kTrendMinSpread = 0.5;
// The widening of the variance of series with few effectively independent values.
constexpr double kTrendFewValues = 20.0;
// A second half of the burn-in shorter than this is not checked.
constexpr int kTrendMinLength = 100;
// Longer series are averaged in consecutive blocks down to at most this many values before
// their autocovariances are formed, which keeps the check's cost bounded; the long-run
// variance of block means, times the block length, is that of the series.
constexpr int64_t kTrendMaxPoints = 4096;

// The first iteration (from 0) of the second half of the burn-in, and the number of
// iterations from there to the end of the burn-in.
int TrendStart();
int64_t TrendLength();
// Whether the burn-in is long enough to be checked.
bool TrendChecked();
// The iterations recorded for the check from TrendStart() on: TrendLength(), or under
// ADAPTBURNIN (BURNIN the least burn-in) every iteration up to MAXBURNIN, the most.
int64_t TrendRecordLength();

// How an adaptive burn-in ended, for the results file: its least length, and whether the
// check passed (or the burn-in stopped at MAXBURNIN still trending). Noted by the chain.
struct BurnInEnd {
  bool noted = false;
  int least = 0;
  bool settled = false;
};
void NoteBurnInEnd(int least, bool settled);
BurnInEnd NotedBurnInEnd();

// The series the check covers under the current keys: Alpha when it is inferred by the
// admixture model with more than one cluster (with one cluster every ancestry is 1 and Alpha
// only wanders over its prior), the drifts when FREQSCORR infers them.
bool TrendChecksAlpha();
bool TrendChecksFst();

struct TrendTest {
  bool trends = false;
  double early = 0.0, late = 0.0;  // the means of the two windows
  double z = 0.0;                  // their difference in standard errors
  // The effectively independent values about the windows' lines: n over the ratio of the
  // long-run variance to the variance (n for a series without noise).
  double effective = 0.0;
  double spread = 0.0;  // the standard deviation of the values about the windows' lines
};

// An adaptive burn-in ends at the first checkpoint where no series has moved between the two
// windows by more than a stationary chain moves. The standard error above comes out too small
// on a chain that mixes slowly: the windows' lines take up its slow wander, which is just what
// makes the two means differ (2 standard errors on each series and 20 effective values held 63
// to 92 % of the checks of six series of 250 to 1,500 values recorded from settled converted
// runs of SNP data, whose alpha and Fst wander slowly). So a series holds the burn-in only
// where its change exceeds both SettledZ(m) standard errors and SettledZ(m) times
// kStationaryWander spreads:
// - SettledZ(m) shares the false-alarm rate kSettledFamily of a checkpoint among the m series
//   checked (each at kSettledFamily / m, two-sided);
// - kStationaryWander bounds the change of any stationary reversible chain, whatever its
//   autocorrelation. The autocorrelation of such a chain at lag k is the mean of lambda^k over
//   the spectrum of the chain (weights of sum 1, lambda in [-1, 1]), so the variance of the
//   difference of the means of two adjacent windows of h values is the same mean of that of an
//   AR(1) series of coefficient lambda, which is largest near h (1 - lambda) = 1.9, at 0.763
//   times the series' variance for every h from 50 on: the difference has a standard deviation
//   of at most 0.874 of the series'.
// A chain still settling far from its start moves by many spreads and goes on. The spread is
// measured about the windows' lines, so that a trend does not widen it; on a series that mixes
// very slowly it falls below the series' standard deviation, and such a series (an AR(1) of
// coefficient 0.98 in 250 values) still holds the burn-in more often than kSettledFamily (the
// rates are in the tests and bench/settle_rates).
constexpr double kSettledFamily = 0.10;
constexpr double kStationaryWander = 0.874;
double SettledZ(int series);
// Whether the test of one of `series` series holds an adaptive burn-in.
bool HoldsBurnIn(const TrendTest& t, int series);

// The test on n values in order (the first n / 2 form the early window, the rest the late),
// with z_limit standard errors for a trend.
TrendTest TestTrend(const double* values, int64_t n, double z_limit = kTrendZ);

// The long-run variance (the sum of all autocovariances: n times the variance of the mean of
// a stationary series) of n values of mean 0, by Geyer's initial monotone sequence.
double LongRunVariance(const double* values, int64_t n);

// The series of one check, n values each; a null pointer leaves that series out. The drifts
// are `clusters` series, the one of cluster k at fst + k * fst_stride; one series is named as
// the drift of every cluster (ONEFST).
struct TrendSeries {
  const double* like = nullptr;
  const double* alpha = nullptr;
  const double* fst = nullptr;
  int64_t fst_stride = 0;
  int clusters = 0;
  int64_t n = 0;
};

// Writes a warning to stream for every series that still trends (none when stream is null);
// gives the number of such series.
int ReportTrends(FILE* stream, const TrendSeries& series, double z_limit = kTrendZ);
// The number of series that hold an adaptive burn-in (see kSettledFamily); with names,
// appends them, as "alpha trends" or "Fst of cluster 2 trends", separated by commas.
int UnsettledSeries(const TrendSeries& series, std::string* names = nullptr);
// The warnings for the log likelihood and Alpha alone.
int ReportTrends(FILE* stream, const double* like, const double* alpha, int64_t n);
