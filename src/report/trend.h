// Check that a chain no longer trends at the end of its burn-in: the log likelihood and Alpha
// of the iterations of the second half of the burn-in are split into two quarters, and the
// difference of the quarters' means is compared with its standard error by batch means
// (kTrendBatches batches per quarter, so the autocorrelation of the chain is allowed for). The
// series trends when the difference exceeds kTrendZ standard errors and also half the
// standard deviation of the values within the quarters, so that a drift too small to matter
// beside the chain's own spread is not reported. The warning goes to standard error: standard
// output and the results files stay as they are.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int kTrendBatches = 5;
constexpr double kTrendZ = 4.0;
constexpr double kTrendMinSpread = 0.5;
// A second half of the burn-in shorter than this is not checked.
constexpr int kTrendMinLength = 100;

// The first iteration (from 0) of the second half of the burn-in, and the number of
// iterations from there to the end of the burn-in.
int TrendStart();
int64_t TrendLength();
// Whether the burn-in is long enough to be checked.
bool TrendChecked();

struct TrendTest {
  bool trends = false;
  double early = 0.0, late = 0.0;  // the means of the two quarters
  double z = 0.0;                  // their difference in standard errors
};

// The test on n values in order (the first n / 2 form the early quarter, the rest the late).
TrendTest TestTrend(const double* values, int64_t n);

// Writes a warning to stream for the log likelihood (when like is not null) and for Alpha
// (when alpha is not null) where each still trends; n values each.
void ReportTrends(FILE* stream, const double* like, const double* alpha, int64_t n);
