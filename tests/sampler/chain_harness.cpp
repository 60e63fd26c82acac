/*
 * Drives a chain for the tests through the program's global parameters: the setup steps write
 * dimensions to globals such as NUMINDS and LINES, and the allocation that follows reads them. For
 * simulated data the order is LoadSimulated, InitializeChain, RunChain, with MAXPOPS set by the
 * test beforehand, while MakeModel runs both allocation stages at once for hand-filled genotypes.
 * The numeric helpers below touch no chain.
 */
#include "chain_harness.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>

#include "base/params.h"
#include "input/alleles.h"
#include "support/support.h"

void AllocateData(Chain& c) {
  if (!AllocateDataStage(c)) {
    std::fprintf(stderr, "chain harness: cannot allocate the data arrays\n");
    std::abort();
  }
}

void AllocateModel(Chain& c) {
  if (!AllocateModelStage(c)) {
    std::fprintf(stderr, "chain harness: cannot allocate the model arrays\n");
    std::abort();
  }
}

void MakeModel(Chain& c, int numinds, int lines, int numloci, int maxpops, int maxalleles) {
  NUMINDS = numinds;
  LINES = lines;
  NUMLOCI = numloci;
  MAXPOPS = maxpops;
  MAXALLELES = maxalleles;
  AllocateData(c);
  AllocateModel(c);
  for (int& n : c.NumAlleles) n = maxalleles;
}

void LoadSimulated(Chain& c, const SimData& sim, bool labels) {
  NUMINDS = sim.options.numinds;
  NUMLOCI = sim.options.numloci;
  LINES = sim.options.ploidy;
  MISSING = sim.options.missing_value;
  AllocateData(c);
  // std::copy does not grow its target, so AllocateData must already have sized Genotype from the
  // dimensions set above.
  std::copy(sim.genotype.begin(), sim.genotype.end(), c.Genotype.begin());
  for (int i = 0; i < NUMINDS; ++i) {
    const std::string label = "ind" + std::to_string(i + 1);
    std::snprintf(c.Individuals[i].label, LABELLEN, "%.11s", label.c_str());
    c.Individuals[i].pop = labels ? sim.pop[i] : 0;
    c.Individuals[i].popflag = labels ? 1 : 0;
  }
  if (labels) {
    POPDATA = 1;
    POPFLAG = 1;
  }
}

void InitializeChain(Chain& c) {
  // The allele summary it prints is not wanted here.
  CaptureMessages([&] { MAXALLELES = FindMaxAlleles(c.Genotype.data()); });
  // Has to follow the MAXALLELES count, which sizes these arrays, and precede StartChain, which
  // needs them in place.
  AllocateModel(c);
  // The start-up messages (allele counts, starting configuration) are not wanted here.
  CaptureMessages([&] { StartChain(c); });
}

void RunChain(Chain& c, const std::function<void(int iter)>& after_iteration) {
  const int total = BURNIN + NUMREPS;
  for (int iter = 0; iter < total; ++iter) {
    RunIteration(c, iter);
    // An empty std::function tests false here; calling it would throw.
    if (after_iteration) after_iteration(iter);
  }
}

double Mean(const std::vector<double>& values) {
  if (values.empty()) return 0.0;
  return std::accumulate(values.begin(), values.end(), 0.0) / values.size();
}

double Variance(const std::vector<double>& values) {
  if (values.size() < 2) return 0.0;
  const double m = Mean(values);
  double s = 0.0;
  for (double v : values) s += (v - m) * (v - m);
  return s / (values.size() - 1);
}

double BatchMeanSE(const std::vector<double>& series, int batches) {
  // Integer division drops the tail: 103 values in 25 batches give batches of 4, and the last 3
  // values go unused.
  const size_t size = series.size() / batches;
  if (size == 0) return INFINITY;
  std::vector<double> means;
  for (int b = 0; b < batches; ++b) {
    double s = 0.0;
    for (size_t t = 0; t < size; ++t) s += series[b * size + t];
    means.push_back(s / size);
  }
  return std::sqrt(Variance(means) / batches);
}

double Integrate(const std::function<double(double)>& f, double lo, double hi, int n) {
  const double h = (hi - lo) / n;
  double s = 0.0;
  // Samples sit at interval centres, 0.125 to 0.875 for four intervals on (0, 1), so f is not
  // evaluated at lo or hi, where a density may be infinite.
  for (int t = 0; t < n; ++t) s += f(lo + (t + 0.5) * h);
  return s * h;
}

std::vector<int> BestLabelMatch(const std::vector<double>& truth, const double* estimate,
                                int numinds, int true_k, int model_k) {
  std::vector<int> perm(model_k);
  std::iota(perm.begin(), perm.end(), 0);
  std::vector<int> best = perm;
  double best_cost = INFINITY;
  // The sorted start lets next_permutation reach all model_k! orders. For truth (1, 0) and
  // estimate (0.1, 0.9) the identity costs 1.8 and the swap 0.2, giving {1, 0}.
  do {
    double cost = 0.0;
    for (int i = 0; i < numinds; ++i)
      for (int k = 0; k < true_k; ++k)
        cost += std::fabs(truth[i * true_k + k] - estimate[i * model_k + perm[k]]);
    if (cost < best_cost) {
      best_cost = cost;
      best = perm;
    }
  } while (std::next_permutation(perm.begin(), perm.end()));
  // Entries past true_k did not enter the cost; model_k must be at least true_k.
  best.resize(true_k);
  return best;
}
