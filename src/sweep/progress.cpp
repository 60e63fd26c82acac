// The progress line of a sweep.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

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

int64_t EstimateLeftFromRows(const std::vector<RunWork>& started, const std::vector<int>& waiting,
                             int jobs) {
  double work = 0, seconds = 0;
  int64_t total = 0;
  for (const RunWork& r : started) {
    if (r.total > 0) total = r.total;
    if (r.done <= 0 || r.seconds <= 0) continue;
    work += static_cast<double>(std::max(r.k, 1)) * static_cast<double>(r.done);
    seconds += static_cast<double>(r.seconds);
  }
  if (work <= 0 || seconds <= 0 || total <= 0) return -1;
  const double speed = work / seconds;  // K x iterations per second of one run
  // The running runs hold their slots until they end; the waiting ones take the first free.
  std::vector<double> free_at;
  for (const RunWork& r : started) {
    if (r.finished) continue;
    int64_t length = r.total > 0 ? r.total : total;
    free_at.push_back(std::max<double>(0, std::max(r.k, 1) * static_cast<double>(length - r.done)) /
                      speed);
  }
  while (static_cast<int>(free_at.size()) < std::max(jobs, 1)) free_at.push_back(0);
  for (int k : waiting) {
    auto slot = std::min_element(free_at.begin(), free_at.end());
    *slot += std::max(k, 1) * static_cast<double>(total) / speed;
  }
  double end = 0;
  for (double t : free_at) end = std::max(end, t);
  return static_cast<int64_t>(std::llround(end));
}

void ParseRunProgress(const std::string& head, const std::string& tail, int64_t& total,
                      int64_t& done) {
  std::istringstream h(head);
  std::string line;
  while (std::getline(h, line)) {
    long long reps = 0, burnin = 0;
    if (sscanf(line.c_str(), "%lld iterations + %lld burnin", &reps, &burnin) == 2) {
      total = reps + burnin;
      break;
    }
  }
  // A row starts with the iteration count and a colon; "BURNIN completed" may stand before it.
  std::istringstream t(tail);
  while (std::getline(t, line)) {
    const std::string mark = "BURNIN completed";
    size_t at = line.find(mark);
    if (at != std::string::npos) line = line.substr(at + mark.size());
    size_t p = line.find_first_not_of(' ');
    if (p == std::string::npos || !isdigit(static_cast<unsigned char>(line[p]))) continue;
    size_t q = p;
    while (q < line.size() && isdigit(static_cast<unsigned char>(line[q]))) ++q;
    if (q < line.size() && line[q] == ':' && q + 1 < line.size()) done = atoll(line.c_str() + p);
  }
}
