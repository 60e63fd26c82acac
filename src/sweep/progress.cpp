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
  // The time of one iteration at K, t(K) = a + b K, from the runs' own rows: a least-squares
  // line through their seconds per iteration (each weighted by its iterations) when they span
  // two values of K, else one proportional to K + 1 (the part that does not grow with K, such
  // as the frequencies and the likelihood, is about as large as one cluster's share).
  int64_t total = 0;
  double sw = 0, sk = 0, st = 0, skk = 0, skt = 0, seconds = 0, weighted = 0;
  int kmin = 0, kmax = 0;
  bool any = false;
  for (const RunWork& r : started) {
    if (r.total > 0) total = r.total;
    if (r.done <= 0 || r.seconds <= 0) continue;
    const double k = std::max(r.k, 1), w = static_cast<double>(r.done);
    const double t = static_cast<double>(r.seconds) / w;
    sw += w, sk += w * k, st += w * t, skk += w * k * k, skt += w * k * t;
    seconds += static_cast<double>(r.seconds), weighted += (k + 1) * w;
    kmin = any ? std::min(kmin, r.k) : r.k, kmax = any ? std::max(kmax, r.k) : r.k;
    any = true;
  }
  if (!any || total <= 0) return -1;
  double a = 0, b = seconds / weighted;  // t = b (K + 1)
  if (kmax > kmin) {
    double det = sw * skk - sk * sk;
    double fb = det > 0 ? (sw * skt - sk * st) / det : 0, fa = (st - fb * sk) / sw;
    if (fb < 0) {
      a = st / sw, b = 0;  // no growth with K seen: the mean
    } else if (fa < 0) {
      a = 0, b = skt / skk;  // through the origin
    } else {
      a = fa, b = fb;
    }
  } else {
    a = b;  // b (K + 1)
  }
  auto per_iteration = [&](int k) { return a + b * std::max(k, 1); };
  // The running runs hold their slots until they end; the waiting ones take the first free.
  std::vector<double> free_at;
  for (const RunWork& r : started) {
    if (r.finished) continue;
    int64_t length = r.total > 0 ? r.total : total;
    free_at.push_back(std::max<double>(0, static_cast<double>(length - r.done)) * per_iteration(r.k));
  }
  while (static_cast<int>(free_at.size()) < std::max(jobs, 1)) free_at.push_back(0);
  for (int k : waiting) {
    auto slot = std::min_element(free_at.begin(), free_at.end());
    *slot += static_cast<double>(total) * per_iteration(k);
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
