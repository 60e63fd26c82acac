// How often the end-of-burn-in checks fire on series that do not trend: the share of checks of
// six series at once (ln L, alpha and four drifts, as SNP data with K = 4 have) that hold an
// adaptive burn-in (UnsettledSeries) and that warn (ReportTrends), on stationary AR(1) series
// and on traces recorded from runs.
//   settle_rates [checks]                       AR(1) series, 500 checks per case by default
//   settle_rates --trace FILE FIRST [FILE ...]  segments of each trace from iteration FIRST on
//   settle_rates --burnin LEAST FILE [...]      the checkpoints of an adaptive burn-in of at
//                                               least LEAST iterations over each trace
// A trace has a line per iteration: the iteration, then one value per series (ln L, alpha,
// then the drifts; any number of drifts). Segments start every 50 iterations.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "chain/burnin.h"
#include "report/trend.h"

namespace {

struct Trace {
  int first = 0;
  std::vector<std::vector<double>> series;  // ln L, alpha, the drifts
};

Trace ReadTrace(const char* path) {
  Trace trace;
  std::ifstream in(path);
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    int iteration = 0;
    if (!(fields >> iteration)) continue;
    std::vector<double> values;
    for (double v = 0.0; fields >> v;) values.push_back(v);
    if (first) {
      trace.first = iteration;
      trace.series.resize(values.size());
      first = false;
    }
    for (size_t s = 0; s < values.size() && s < trace.series.size(); ++s)
      trace.series[s].push_back(values[s]);
  }
  if (trace.series.size() < 3) {
    std::fprintf(stderr, "%s: a trace needs ln L, alpha and at least one drift per line\n", path);
    std::exit(1);
  }
  return trace;
}

// The checks of the n values of every series from offset `begin`: whether they hold an adaptive
// burn-in and whether they warn.
struct Verdict {
  bool holds = false, warns = false;
};

Verdict Check(const std::vector<std::vector<double>>& series, size_t begin, int n) {
  std::vector<double> fst;
  for (size_t s = 2; s < series.size(); ++s)
    fst.insert(fst.end(), series[s].begin() + static_cast<long>(begin),
               series[s].begin() + static_cast<long>(begin) + n);
  TrendSeries t;
  t.like = series[0].data() + begin;
  t.alpha = series[1].data() + begin;
  t.fst = fst.data();
  t.fst_stride = n;
  t.clusters = static_cast<int>(series.size()) - 2;
  t.n = n;
  return {UnsettledSeries(t) > 0, ReportTrends(nullptr, t) > 0};
}

const int kLengths[] = {250, 500, 1000, 1500};

void Ar1Rates(int checks) {
  std::printf("Stationary AR(1) series, six per check, %d checks per case: the share that holds "
              "an adaptive burn-in (and that warns)\n",
              checks);
  std::printf("%6s", "rho");
  for (int n : kLengths) std::printf("  %15d", n);
  std::printf("\n");
  for (double rho : {0.5, 0.9, 0.95, 0.98, 0.99, 0.995}) {
    std::printf("%6.3f", rho);
    for (int n : kLengths) {
      std::mt19937_64 gen(1000003u * static_cast<unsigned>(n) + static_cast<unsigned>(rho * 1e4));
      std::normal_distribution<double> normal(0.0, 1.0);
      const double innovation = std::sqrt(1.0 - rho * rho);
      std::vector<std::vector<double>> series(6, std::vector<double>(n));
      int held = 0, warned = 0;
      for (int c = 0; c < checks; ++c) {
        for (auto& x : series) {
          double v = normal(gen);
          for (int t = 0; t < n; ++t) {
            v = rho * v + innovation * normal(gen);
            x[t] = 10.0 + v;
          }
        }
        const Verdict verdict = Check(series, 0, n);
        held += verdict.holds;
        warned += verdict.warns;
      }
      std::printf("  %6.1f%% (%5.1f%%)", 100.0 * held / checks, 100.0 * warned / checks);
    }
    std::printf("\n");
  }
}

void TraceRates(const std::vector<const char*>& paths, int from) {
  std::printf("Segments of the traces from iteration %d on, every 50 iterations: the share that "
              "holds an adaptive burn-in (and that warns)\n",
              from);
  for (int n : kLengths) {
    int checks = 0, held = 0, warned = 0;
    for (const char* path : paths) {
      const Trace trace = ReadTrace(path);
      const size_t skip = from > trace.first ? static_cast<size_t>(from - trace.first) : 0;
      for (size_t begin = skip; begin + n <= trace.series[0].size(); begin += 50) {
        const Verdict verdict = Check(trace.series, begin, n);
        ++checks;
        held += verdict.holds;
        warned += verdict.warns;
      }
    }
    if (checks == 0) continue;
    std::printf("  %5d values: %5.1f%% (%5.1f%%) of %d segments\n", n, 100.0 * held / checks,
                100.0 * warned / checks, checks);
  }
}

void BurnIns(const std::vector<const char*>& paths, int least) {
  for (const char* path : paths) {
    const Trace trace = ReadTrace(path);
    const int last = trace.first + static_cast<int>(trace.series[0].size());
    std::string marks;
    int ended = -1;
    for (int rep = least; rep <= last; rep += BurnInStep(least)) {
      if (rep / 2 < trace.first) continue;
      const bool holds =
          Check(trace.series, static_cast<size_t>(rep / 2 - trace.first), rep - rep / 2).holds;
      marks += holds ? '+' : '-';
      if (!holds && ended < 0) ended = rep;
    }
    std::printf("%s: ends at %d; checkpoints from %d every %d (+ goes on): %s\n", path, ended,
                least, BurnInStep(least), marks.c_str());
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc >= 4 && std::strcmp(argv[1], "--trace") == 0) {
    TraceRates(std::vector<const char*>(argv + 3, argv + argc), std::atoi(argv[2]));
  } else if (argc >= 4 && std::strcmp(argv[1], "--burnin") == 0) {
    BurnIns(std::vector<const char*>(argv + 3, argv + argc), std::atoi(argv[2]));
  } else {
    Ar1Rates(argc > 1 ? std::atoi(argv[1]) : 500);
  }
  return 0;
}
