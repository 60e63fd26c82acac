// What the machine itself gives on several threads: a loop that keeps the processor's
// arithmetic units busy from registers alone (no memory traffic, no data shared, no waiting
// between threads), split evenly over 1, 2, 4, 8 threads and every core, with the speedup
// over one thread. The origin update is of that kind (bound by its instructions, not by its
// reads), so its speedup on a machine cannot exceed this one: on a virtual machine whose cores
// share physical cores, or under other work, it stops well short of the thread count.
//
// Usage: cores_bench [rounds [millions of steps]]   (default 5 rounds of 60 million steps)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "base/thread_pool.h"

namespace {

// n steps of sixteen independent multiply-adds and an xorshift with a multiply-add: work
// enough per step for the units of one core, none of it waiting on memory.
double Work(int64_t n, double seed) {
  double a[16];
  for (int i = 0; i < 16; ++i) a[i] = seed + i;
  uint64_t x = static_cast<uint64_t>(seed * 1000.0) + 1, y = 7;
  for (int64_t i = 0; i < n; ++i) {
#pragma GCC unroll 16
    for (int j = 0; j < 16; ++j) a[j] = a[j] * 0.9999999 + 1e-7;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    y += x * 5;
  }
  double s = static_cast<double>(y);
  for (int i = 0; i < 16; ++i) s += a[i];
  return s;
}

}  // namespace

int main(int argc, char* argv[]) {
  const int rounds = argc > 1 ? atoi(argv[1]) : 5;
  const int64_t steps = (argc > 2 ? atoll(argv[2]) : 60) * 1000000;
  const int cores = AvailableCores();
  std::vector<int> counts = {1, 2, 4, 8};
  if (cores > 8) counts.push_back(cores);
  std::vector<double> best(counts.size(), 1e300);
  std::vector<double> sink(64 * 8, 0.0);
  // The counts take turns, round after round; each figure is the best round.
  for (int r = 0; r < rounds; ++r)
    for (size_t n = 0; n < counts.size(); ++n) {
      const int threads = counts[n];
      const auto t0 = std::chrono::steady_clock::now();
      std::vector<std::thread> pool;
      for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] { sink[(t % 64) * 8] += Work(steps / threads, t); });
      for (std::thread& t : pool) t.join();
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
              .count();
      best[n] = std::min(best[n], ms);
    }
  printf("cores available: %d; a register-only loop of %lld million steps split over the "
         "threads, best of %d rounds\n",
         cores, static_cast<long long>(steps / 1000000), rounds);
  printf("%7s %9s %8s\n", "threads", "ms", "speedup");
  for (size_t n = 0; n < counts.size(); ++n)
    printf("%7d %9.1f %8.2f\n", counts[n], best[n], best[0] / best[n]);
  double total = 0.0;
  for (double v : sink) total += v;
  return total == 12345.0 ? 1 : 0;  // keeps the work from being left out
}
