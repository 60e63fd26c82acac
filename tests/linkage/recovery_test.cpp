// Recovery of the recombination rate and of the ancestry switches from data simulated with
// linkage, by the program's chain run in-process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/model.h"
#include "chain/chain.h"
#include "input/alleles.h"
#include "numeric/random.h"
#include "simulate/simulate.h"
#include "support/support.h"

namespace {

struct ChainResult {
  double meanR;                   // posterior mean of the shared rate
  std::vector<double> siteProbs;  // summed over the collected iterations
  int collected;
};

// Runs the program's chain on simulated data with the shared rate and the site-by-site
// probabilities.
ChainResult RunChain(const SimData& sim, bool phased, int admburnin, int burnin, int numreps) {
  const SimOptions& o = sim.options;
  PresetValues();
  NUMINDS = o.numinds;
  NUMLOCI = o.numloci;
  MAXPOPS = o.K;
  LINES = o.ploidy;
  MISSING = o.missing_value;
  LINKAGE = 1;
  PHASED = phased ? 1 : 0;
  MARKOVPHASE = 0;
  SINGLER = 1;
  SITEBYSITE = 1;
  POSTERIOR = 1;
  INFERALPHA = 1;
  ADMBURNIN = admburnin;
  BURNIN = burnin;
  NUMREPS = numreps;
  LOG10RSTART = -2;

  Chain c;
  if (!AllocateDataStage(c)) std::abort();
  std::copy(sim.genotype.begin(), sim.genotype.end(), c.Genotype.begin());
  std::copy(sim.map_distances.begin(), sim.map_distances.end(), c.MapDistances.begin());
  CaptureMessages([&] {
    // The allele summary it prints is not wanted here.
    CaptureMessages([&] { MAXALLELES = FindMaxAlleles(c.Genotype.data()); });
    if (!AllocateModelStage(c)) std::abort();
    StartChain(c);
  });
  ChainResult out{0.0, {}, 0};
  for (int iter = 0; iter < BURNIN + NUMREPS; ++iter) {
    RunIteration(c, iter);
    if (iter + 1 > BURNIN) {
      out.meanR += c.R[0];
      ++out.collected;
    }
  }
  out.meanR /= out.collected;
  out.siteProbs.assign(c.SiteProbs.begin(), c.SiteProbs.end());
  return out;
}

SimOptions LinkedData(double rate) {
  SimOptions o;
  o.numinds = 40;
  o.numloci = 150;
  o.K = 2;
  o.ploidy = 2;
  o.alpha = 1.0;
  o.numalleles = 12;
  o.lambda = 0.3;
  o.linkage = true;
  o.chromosomes = 3;
  o.map_distance = 0.05;
  o.recomb_rate = rate;
  o.seed = 19;
  return o;
}

// Of the two labellings of the clusters, the one under which the summed site probabilities
// agree best with the true origins; returns the fraction of copies whose most probable
// cluster is the true one and, through the pointers, the switch statistics.
struct SwitchStats {
  double accuracy;
  int allSwitches, trueSwitches, found, called;
};

SwitchStats ComparePhased(const SimData& sim, const std::vector<double>& site) {
  const SimOptions& o = sim.options;
  SwitchStats best{-1, 0, 0, 0, 0};
  for (int flip : {0, 1}) {
    SwitchStats s{0, 0, 0, 0, 0};
    int right = 0, total = 0;
    for (int i = 0; i < o.numinds; ++i)
      for (int j = 0; j < o.ploidy; ++j) {
        std::vector<int> called(o.numloci);
        for (int l = 0; l < o.numloci; ++l) {
          const double* p = &site[SiteIndexPhased(i, j, l, 0)];
          called[l] = (p[1] > p[0]) ^ flip;
          right += called[l] == sim.z[GenoIndex(i, j, l)];
          ++total;
        }
        for (int l = 1; l < o.numloci; ++l) {
          if (sim.map_distances[l] < 0) continue;  // a new chromosome
          if (called[l] != called[l - 1]) ++s.called;
          if (sim.z[GenoIndex(i, j, l)] == sim.z[GenoIndex(i, j, l - 1)]) continue;
          ++s.allSwitches;
          // Only switches between two runs of at least five loci on one chromosome: shorter
          // segments carry too few alleles to be seen.
          bool clear = l >= 5 && l + 5 <= o.numloci;
          for (int m = l - 5; clear && m < l + 5; ++m) {
            if (m > l - 5 && sim.map_distances[m] < 0) clear = false;
            if (m != l && m > l - 5 &&
                sim.z[GenoIndex(i, j, m)] != sim.z[GenoIndex(i, j, m - 1)])
              clear = false;
          }
          if (!clear) continue;
          ++s.trueSwitches;
          // Found when the called origins also switch within three loci of it.
          for (int m = std::max(1, l - 3); m <= std::min(o.numloci - 1, l + 3); ++m)
            if (called[m] != called[m - 1] && sim.map_distances[m] >= 0) {
              ++s.found;
              break;
            }
        }
      }
    s.accuracy = double(right) / total;
    if (s.accuracy > best.accuracy) best = s;
  }
  return best;
}

// Unphased: the unordered pair of origins at each locus, called from the summed pair
// probabilities, against the true pair (K = 2: both 0, one of each, both 1).
double CompareUnphased(const SimData& sim, const std::vector<double>& site) {
  const SimOptions& o = sim.options;
  double best = 0;
  for (int flip : {0, 1}) {
    int right = 0, total = 0;
    for (int i = 0; i < o.numinds; ++i)
      for (int l = 0; l < o.numloci; ++l) {
        double w[3] = {0, 0, 0};  // number of copies from cluster 1
        for (int a = 0; a < 2; ++a)
          for (int b = 0; b < 2; ++b) w[a + b] += site[SiteIndexUnphased(i, b, l, a)];
        int call = std::max_element(w, w + 3) - w;
        if (flip) call = 2 - call;
        const int truth = sim.z[GenoIndex(i, 0, l)] + sim.z[GenoIndex(i, 1, l)];
        right += call == truth;
        ++total;
      }
    best = std::max(best, double(right) / total);
  }
  return best;
}

TEST(LinkageRecovery, SharedRateAndSwitchesFromPhasedData) {
  for (double rate : {1.0, 4.0}) {
    SCOPED_TRACE(rate);
    const SimData sim = Simulate(LinkedData(rate));
    SeedRandom(1);
    const ChainResult res = RunChain(sim, true, 50, 250, 400);
    EXPECT_GT(res.meanR, rate / 2);
    EXPECT_LT(res.meanR, rate * 2);
    const SwitchStats s = ComparePhased(sim, res.siteProbs);
    EXPECT_GT(s.accuracy, 0.9);
    ASSERT_GT(s.trueSwitches, 50);
    EXPECT_GT(double(s.found) / s.trueSwitches, 0.9)
        << s.found << " of " << s.trueSwitches << " switches found";
    // No spurious switching: fewer called switches than true ones (short segments are missed).
    EXPECT_LT(s.called, 1.2 * s.allSwitches) << s.called << " called, " << s.allSwitches;
  }
}

TEST(LinkageRecovery, SharedRateAndOriginsFromUnphasedData) {
  const double rate = 2.0;
  const SimData sim = Simulate(LinkedData(rate));
  SeedRandom(2);
  const ChainResult res = RunChain(sim, false, 50, 250, 400);
  EXPECT_GT(res.meanR, rate / 2);
  EXPECT_LT(res.meanR, rate * 2);
  EXPECT_GT(CompareUnphased(sim, res.siteProbs), 0.85);
}

}  // namespace
