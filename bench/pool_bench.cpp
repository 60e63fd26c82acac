// What one step on the thread pool costs beyond its work: steps of ParallelForPieces whose
// pieces add up to a given time of work, each followed by a short piece of work on the caller
// alone (the serial part between the steps of an iteration), on 4 threads and on every core.
// Prints the median, 10th and 90th percentile of a step's wall time beside the least it could
// take (the work split evenly, plus the serial part).
//
// Usage: pool_bench [steps [work microseconds [serial microseconds]]]   (default 3000 1000 3)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/thread_pool.h"

namespace {

volatile double sink = 0.0;

// Work of the processor alone for `us` microseconds.
void Busy(double us) {
  const auto t0 = std::chrono::steady_clock::now();
  double x = 1.0;
  while (std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
             .count() < us)
    for (int n = 0; n < 64; ++n) x = x * 1.0000001 + 1e-9;
  sink = x;
}

}  // namespace

int main(int argc, char* argv[]) {
  const int steps = argc > 1 ? atoi(argv[1]) : 3000;
  const double work = argc > 2 ? atof(argv[2]) : 1000.0;
  const double serial = argc > 3 ? atof(argv[3]) : 3.0;
  const int cores = AvailableCores();
  std::vector<int> counts = {4};
  if (cores > 4) counts.push_back(cores);
  printf("steps of %.0f us of work in 8 pieces per thread, each followed by %.0f us on the "
         "caller\n",
         work, serial);
  printf("%7s %10s %8s %8s %10s\n", "threads", "median us", "p10", "p90", "least us");
  for (int threads : counts) {
    ThreadPool pool(threads);
    const int pieces = 8 * threads;
    std::vector<double> t(static_cast<size_t>(steps));
    for (int s = 0; s < steps; ++s) {
      const auto t0 = std::chrono::steady_clock::now();
      ParallelForPieces(&pool, pieces, 1, [&](int64_t, int64_t, int) { Busy(work / pieces); });
      Busy(serial);
      t[static_cast<size_t>(s)] =
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
              .count();
    }
    std::sort(t.begin(), t.end());
    printf("%7d %10.1f %8.1f %8.1f %10.1f\n", threads, t[t.size() / 2], t[t.size() / 10],
           t[t.size() * 9 / 10], work / threads + serial);
  }
  return 0;
}
