// A short chain with the further moves on reaches the simulated truth on a small SNP case:
// correlated frequencies with Lambda fixed at 1, the marginal ancestry move and the tuned
// drift moves, 200 + 300 iterations.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "chain_harness.h"
#include "base/params.h"
#include "numeric/random.h"
#include "simulate/simulate.h"

namespace {

struct Recovery {
  double rmse = 0.0;  // of the posterior mean ancestry, clusters matched to the truth
  double alpha = 0.0, fst = 0.0;  // posterior means
};

Recovery RunSnpCase(bool moves) {  // moves: MARGINALQ and TUNEDRIFT
  PresetValues();
  RANDOMIZE = 0;
  UPDATEFREQ = 1000;
  const int K = 3;
  MAXPOPS = K;
  BURNIN = 200;
  NUMREPS = 300;
  FREQSCORR = 1;
  INFERLAMBDA = 0;
  LAMBDA = 1.0;
  MARGINALQ = moves;
  TUNEDRIFT = moves;
  SimOptions o;
  o.numinds = 100;
  o.numloci = 1500;
  o.K = K;
  o.numalleles = 2;
  o.alpha = 0.3;
  o.fst = {0.1};
  o.missing = 0.01;
  o.seed = 2024;
  const SimData sim = Simulate(o);
  Chain c;
  LoadSimulated(c, sim, false);
  SeedRandom(11);
  InitializeChain(c);
  RunChain(c);

  Recovery r;
  std::vector<double> qmean(c.QSum.size());
  for (size_t n = 0; n < qmean.size(); ++n) qmean[n] = c.QSum[n] / NUMREPS;
  const std::vector<int> perm = BestLabelMatch(sim.q, qmean.data(), NUMINDS, K, K);
  double ss = 0.0;
  for (int i = 0; i < NUMINDS; ++i)
    for (int k = 0; k < K; ++k) {
      const double d = qmean[i * K + perm[k]] - sim.q[i * K + k];
      ss += d * d;
    }
  r.rmse = std::sqrt(ss / (NUMINDS * K));
  r.alpha = c.AlphaSum[0] / NUMREPS;
  for (int k = 0; k < K; ++k) r.fst += c.FstSum[k] / NUMREPS / K;
  return r;
}

// 100 individuals x 1,500 SNPs, K = 3, Fst 0.1, ancestry Dirichlet(0.3). The bounds are
// those a chain of this length reaches only with the moves: the specified moves alone end this
// chain with an RMSE near 0.07, Alpha more than twice the truth and Fst 35 % high.
TEST(MovesRecovery, ShortChainReachesTheSimulatedTruthOnSnpData) {
  const Recovery r = RunSnpCase(true);
  EXPECT_LT(r.rmse, 0.06);
  EXPECT_NEAR(r.alpha, 0.3, 0.1);
  EXPECT_NEAR(r.fst, 0.1, 0.015);
}

}  // namespace
