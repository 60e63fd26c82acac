// Ancestral-frequency start and the checks of prior population information.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/message.h"
#include "base/model.h"
#include "base/params.h"
#include "init/priors.h"
#include "support/scoped_params.h"
#include "support/support.h"

namespace {

class PriorsTest : public ::testing::Test {
 protected:
  // The presets for every test, and every key put back after it.
  ScopedParams params_;

  void SetUp() override {
    NUMINDS = 8;
    LINES = 2;
    NUMLOCI = 2;
    MAXPOPS = 2;
    MAXALLELES = 2;
    MISSING = -9;
    POPDATA = 1;
    POPFLAG = 1;
    USEPOPINFO = 1;
    MIGRPRIOR = 0.05;
    INFERALPHA = 1;
    NOADMIX = 0;
    NOALPHA = 0;
    individuals.assign(NUMINDS, IndRecord{});
    for (int i = 0; i < NUMINDS; ++i) individuals[i] = {"", 1 + i % 2, 1, 0};
  }

  // Runs CheckPopPriors, which is to stop the run with a fatal error (status 1); gives what it
  // printed.
  std::string FatalText() {
    int status = 0;
    const std::string out = CaptureFatal([&] { CheckPopPriors(individuals.data()); }, &status);
    EXPECT_EQ(status, 1);
    return out;
  }

  std::vector<IndRecord> individuals;
};

const char kKillLine[] = "\nExiting the program due to error(s) listed above.\n\n";

TEST_F(PriorsTest, FixedStartWithoutCorrelatedFrequencies) {
  FREQSCORR = 0;
  for (double lambda : {1.0, 0.7}) {
    LAMBDA = lambda;
    const int num_alleles[2] = {2, 1};
    std::vector<int> genotype(NUMINDS * LINES * NUMLOCI, 0);
    std::vector<double> epsilon(4, -1.0), fst(2, -1.0);
    InitFreqPriors(epsilon.data(), fst.data(), genotype.data(), num_alleles);
    EXPECT_EQ(epsilon[0], lambda);
    EXPECT_EQ(epsilon[1], lambda);
    EXPECT_EQ(epsilon[2], lambda);
    EXPECT_EQ(fst[0], 0.5);
    EXPECT_EQ(fst[1], 0.5);
  }
}

// Pooled frequencies with missing copies left out: at locus 0 the copies 0, 0, 1 and one
// missing give 2/3 and 1/3; locus 1, all missing, has no allele and gets nothing.
TEST_F(PriorsTest, CorrelatedFrequenciesStartAtThePooledFrequencies) {
  FREQSCORR = 1;
  FPRIORMEAN = 0.03;
  NUMINDS = 2;
  // [i][j][l]: locus 0 holds 0, 0 / 1, -9; locus 1 is missing throughout.
  const std::vector<int> genotype = {0, -9, 0, -9, 1, -9, -9, -9};
  const int num_alleles[2] = {2, 0};
  std::vector<double> epsilon(4, -1.0), fst(2, -1.0);
  const std::string text = CaptureMessages(
      [&] { InitFreqPriors(epsilon.data(), fst.data(), genotype.data(), num_alleles); });
  EXPECT_EQ(text, "");
  EXPECT_DOUBLE_EQ(epsilon[0], 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(epsilon[1], 1.0 / 3.0);
  EXPECT_EQ(epsilon[2], -1.0);
  EXPECT_EQ(epsilon[3], -1.0);
  EXPECT_EQ(fst[0], 0.03);
  EXPECT_EQ(fst[1], 0.03);
}

// A value outside the locus's alleles is reported (indices from 0), counted among the copies
// seen, and given to no allele.
TEST_F(PriorsTest, UnexpectedAlleleValueIsReported) {
  FREQSCORR = 1;
  NUMINDS = 2;
  const std::vector<int> genotype = {0, 0, 1, 5, 1, 1, 0, 1};  // locus 1: 0, 5, 1, 1
  const int num_alleles[2] = {2, 2};
  std::vector<double> epsilon(4, -1.0), fst(2, -1.0);
  const std::string text = CaptureMessages(
      [&] { InitFreqPriors(epsilon.data(), fst.data(), genotype.data(), num_alleles); });
  EXPECT_EQ(text, "WARNING: expected allele value, InitFreqPriors: loc 1, allele 5\n");
  EXPECT_DOUBLE_EQ(epsilon[2], 0.25);
  EXPECT_DOUBLE_EQ(epsilon[3], 0.5);
}

TEST_F(PriorsTest, MigrationPriorBoundsAreAccepted) {
  for (double m : {0.0, 1.0}) {
    MIGRPRIOR = m;
    const std::string text = CaptureMessages([&] { CheckPopPriors(individuals.data()); });
    EXPECT_EQ(text, "") << m;
  }
}

TEST_F(PriorsTest, MigrationPriorOutOfRangeEndsTheRun) {
  struct Case {
    double migrprior;
    const char* shown;
  };
  const Case cases[] = {{1.5, "1.500"}, {-0.2, "-0.200"}};
  for (const Case& c : cases) {
    MIGRPRIOR = c.migrprior;
    EXPECT_EQ(FatalText(), std::string("MIGRPRIOR (which is currently set to ") + c.shown +
                               ") must be in the range [0.0, 1.0]\n" + kKillLine);
  }
}

TEST_F(PriorsTest, PopulationPriorsWithoutPopulationDataEndTheRun) {
  POPDATA = 0;
  EXPECT_EQ(FatalText(),
            std::string("Can't apply USEPOPINFO because no POPDATA in input data file\n") +
                kKillLine);
}

// The seventh individual's population 3 is outside 1..2: warned about and its prior dropped.
// Individual 5's population is out of range too but it carries no flag: nothing is said.
TEST_F(PriorsTest, PriorOutOfRangeIsDropped) {
  individuals[6].pop = 3;
  individuals[4] = {"", 0, 0, 0};
  const std::string text = CaptureMessages([&] { CheckPopPriors(individuals.data()); });
  EXPECT_EQ(text,
            "Warning: population prior for individual 7 is 3, which is not\n"
            "  in the range 1..2.  Population prior for this individual will\n"
            "  be ignored\n");
  for (int i = 0; i < NUMINDS; ++i) EXPECT_EQ(individuals[i].popflag, (i == 6 || i == 4) ? 0 : 1);
  EXPECT_EQ(INFERALPHA, 1);
  EXPECT_EQ(NOALPHA, 0);
}

// Without a flag column every individual is flagged before the range test.
TEST_F(PriorsTest, NoFlagColumnFlagsEveryIndividual) {
  POPFLAG = 0;
  for (IndRecord& ind : individuals) ind.popflag = 0;
  individuals[2].pop = 0;
  const std::string text = CaptureMessages([&] { CheckPopPriors(individuals.data()); });
  EXPECT_EQ(text,
            "Warning: population prior for individual 3 is 0, which is not\n"
            "  in the range 1..2.  Population prior for this individual will\n"
            "  be ignored\n");
  for (int i = 0; i < NUMINDS; ++i) EXPECT_EQ(individuals[i].popflag, i == 2 ? 0 : 1);
  // Individual 3 is left without a prior, so Alpha is still inferred.
  EXPECT_EQ(INFERALPHA, 1);
}

TEST_F(PriorsTest, AlphaInferenceIsSwitchedOffWhenEveryIndividualHasAPrior) {
  struct Case {
    int inferalpha, noadmix;
    bool one_without_prior;
    int inferalpha_after, noalpha_after;
  };
  const Case cases[] = {
      {1, 0, false, 0, 1},
      {1, 0, true, 1, 0},
      {1, 1, false, 1, 0},
      {0, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    INFERALPHA = c.inferalpha;
    NOADMIX = c.noadmix;
    if (c.one_without_prior) individuals[3].popflag = 0;
    CaptureMessages([&] { CheckPopPriors(individuals.data()); });
    EXPECT_EQ(INFERALPHA, c.inferalpha_after) << c.inferalpha << c.noadmix << c.one_without_prior;
    EXPECT_EQ(NOALPHA, c.noalpha_after) << c.inferalpha << c.noadmix << c.one_without_prior;
  }
}

}  // namespace
