// The progress line of a sweep.
#include <cstdio>

#include "sweep/sweep.h"

std::string FormatDuration(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char buf[64];
  snprintf(buf, sizeof buf, "%lld:%02d:%02d", static_cast<long long>(seconds / 3600),
           static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return buf;
}

std::string FormatProgress(int done, int total, int running, int failed, int64_t elapsed_seconds,
                           int64_t left_seconds) {
  char buf[256];
  snprintf(buf, sizeof buf, "sweep: %d/%d done, %d running, %d failed, elapsed %s, left %s", done,
           total, running, failed, FormatDuration(elapsed_seconds).c_str(),
           left_seconds < 0 ? "?" : ("~" + FormatDuration(left_seconds)).c_str());
  return buf;
}

int64_t EstimateLeft(int finished_now, int remaining, int64_t elapsed_seconds) {
  if (finished_now <= 0) return -1;
  if (remaining <= 0) return 0;
  // Elapsed time per finished run already reflects the runs going on in parallel.
  return (elapsed_seconds * remaining + finished_now / 2) / finished_now;
}
