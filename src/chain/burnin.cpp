/*
 * Judges a checkpoint of the burn-in from pointers into the chain's own record, not copies, and
 * either raises the global BURNIN, which keeps RunIteration recording instead of summing, or lets
 * the burn-in end.
 */
#include "chain/burnin.h"

#include <algorithm>
#include <string>

#include "base/message.h"
#include "base/params.h"
#include "report/trend.h"

int BurnInStep(int least) { return std::max(50, least / 4); }

namespace {

// The series of the check over iterations [rep / 2, rep) of the chain's record.
TrendSeries SeriesUpTo(Chain& c, int rep) {
  // The record's first entry is iteration trend_start, so with rep 1000 and trend_start 400 the
  // window starts at entry 100.
  const int64_t begin = rep / 2 - c.trend_start;
  TrendSeries s;
  s.n = static_cast<int64_t>(rep) - rep / 2;
  // Settled first waits for likelihoods still being formed on other threads; without it the newest
  // entries could be unfilled.
  s.like = c.trend_has_like ? Settled(c).trend_like.data() + begin : nullptr;
  s.alpha = TrendChecksAlpha() ? c.trend_alpha.data() + begin : nullptr;
  s.fst = c.trend_fst.empty() ? nullptr : c.trend_fst.data() + begin;
  // Drifts lie one cluster after another, trend_length apart, however short the window.
  s.fst_stride = c.trend_length;
  s.clusters = ONEFST ? 1 : MAXPOPS;
  return s;
}

}  // namespace

bool CheckBurnInEnd(Chain& c, int rep) {
  const TrendSeries series = SeriesUpTo(c, rep);
  if (!ADAPTBURNIN) {
    ReportTrends(stderr, series);
    return true;
  }
  std::string holding;
  const int trending = UnsettledSeries(series, &holding);
  if (trending > 0 && BURNIN < MAXBURNIN) {
    // The step comes from the least burn-in, so it stays constant as BURNIN grows; the 64-bit sum
    // cannot overflow before the cap.
    BURNIN = static_cast<int>(std::min<int64_t>(
        static_cast<int64_t>(BURNIN) + BurnInStep(c.burnin_least), MAXBURNIN));
    Message("Burn-in goes on to %d iterations: the chain still trends (%s)\n", BURNIN,
            holding.c_str());
    return false;
  }
  NoteBurnInEnd(c.burnin_least, trending == 0);
  if (trending == 0) {
    Message("Burn-in ended after %d iterations: the chain no longer trends\n", BURNIN);
  } else {
    Message("Burn-in stopped at its most, %d iterations (MAXBURNIN): the chain still trends "
            "(%s)\n",
            BURNIN, holding.c_str());
    FMessage(stderr,
             "Warning: the burn-in stopped at its most, %d iterations (MAXBURNIN), while the "
             "chain still trends; a longer MAXBURNIN is advised\n",
             BURNIN);
    ReportTrends(stderr, series);
  }
  return true;
}
