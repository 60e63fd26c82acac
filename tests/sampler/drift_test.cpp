// The tuned drift moves on their own: the tuning brings both acceptances near their aim and
// ends with the burn-in; under ONEFST the drifts stay equal.
#include "sampler/drift.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "chain_harness.h"
#include "base/params.h"
#include "simulate/simulate.h"

namespace {

class DriftTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The presets go in first, since they would overwrite the settings below.
    PresetValues();
    RANDOMIZE = 0;
    UPDATEFREQ = 1000;
    FREQSCORR = 1;
    INFERLAMBDA = 0;
    TUNEDRIFT = 1;
  }
};

SimData SnpData() {
  SimOptions o;
  o.numinds = 40;
  o.numloci = 300;
  o.K = 3;
  o.numalleles = 2;
  o.alpha = 0.5;
  o.fst = {0.05, 0.1, 0.2};
  o.seed = 12;
  return Simulate(o);
}

TEST_F(DriftTest, TuningReachesItsAimAndEndsWithTheBurnIn) {
  MAXPOPS = 3;
  BURNIN = 300;
  NUMREPS = 300;
  Chain c;
  LoadSimulated(c, SnpData(), false);
  InitializeChain(c);
  double width = 0.0;
  std::vector<double> steps;
  RunChain(c, [&](int iter) {
    // The callback runs after the iteration, so at 299 it sees the last tuned width and steps. The
    // proposal counters must be back at zero by then, so that the totals checked later cover only
    // the kept iterations.
    if (iter == BURNIN - 1) {
      width = c.drift.log_width;
      steps.assign(c.drift.log_step.begin(), c.drift.log_step.end());
      EXPECT_EQ(c.drift.fst_proposed, 0);
      EXPECT_EQ(c.drift.epsilon_proposed, 0);
    }
  });
  // The starting width NUMINDS^-0.5 and step 0.1 have moved, and stay fixed afterwards.
  EXPECT_NE(width, std::log(std::pow(40.0, -0.5)));
  EXPECT_EQ(c.drift.log_width, width);
  EXPECT_EQ(std::vector<double>(c.drift.log_step.begin(), c.drift.log_step.end()), steps);
  // Each of the 300 kept iterations makes kDriftProposals tries for each of three drifts, 900 *
  // kDriftProposals in all.
  EXPECT_EQ(c.drift.fst_proposed, int64_t{NUMREPS} * kDriftProposals * MAXPOPS);
  // The cast comes before the division, as dividing two integer counts would truncate the rate.
  const double fst_rate = static_cast<double>(c.drift.fst_accepted) / c.drift.fst_proposed;
  const double eps_rate =
      static_cast<double>(c.drift.epsilon_accepted) / c.drift.epsilon_proposed;
  EXPECT_NEAR(fst_rate, kDriftTarget, 0.15);
  EXPECT_NEAR(eps_rate, kDriftTarget, 0.15);
}

TEST_F(DriftTest, OneSharedDriftStaysShared) {
  MAXPOPS = 3;
  ONEFST = 1;
  BURNIN = 50;
  NUMREPS = 50;
  Chain c;
  LoadSimulated(c, SnpData(), false);
  InitializeChain(c);
  const double start = c.Fst[0];
  // A failed ASSERT leaves only this lambda, so the chain still runs to its end and may report
  // again.
  RunChain(c, [&](int) {
    ASSERT_EQ(c.Fst[1], c.Fst[0]);
    ASSERT_EQ(c.Fst[2], c.Fst[0]);
    ASSERT_GT(c.Fst[0], 0.0);
    ASSERT_LT(c.Fst[0], 1.0);
  });
  EXPECT_NE(c.Fst[0], start);
  // A shared drift counts once per try, not once per cluster, so MAXPOPS is no factor here.
  EXPECT_EQ(c.drift.fst_proposed, int64_t{NUMREPS} * kDriftProposals);
}

}  // namespace
