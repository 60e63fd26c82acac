// The further moves (MARGINALQ, TUNEDRIFT, TUNEALPHA) and the start near the best mode (EMSTARTS) leave
// the posterior as it is: long chains on small
// data with and without them give the same means and variances of ln L, Alpha, the drifts and
// each individual's ancestry, within their standard errors (batch means, so that the chains'
// autocorrelation is allowed for). The clusters of a small data set change labels during a
// long chain, so the ancestry is compared through label-free summaries: each individual's
// sum of squared components, and its shared ancestry with the first individual.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "chain_harness.h"
#include "base/params.h"
#include "numeric/random.h"
#include "simulate/simulate.h"

namespace {

struct Series {
  std::vector<std::string> names;
  std::vector<std::vector<double>> values;
};

struct Model {
  bool freqscorr = false;
  bool onefst = false;
  bool marginal = false;
  bool tuned = false;
  bool em_start = false;
  bool alpha_tuned = false;
  int em_anchors = 0;
  bool em_screen = false;  // 2 of the 4 fits kept after a screen
};

// One chain on the small data set: every collected iteration's summaries.
Series RunSmallChain(const Model& m, uint64_t seed, int numreps) {
  PresetValues();
  RANDOMIZE = 0;
  UPDATEFREQ = 1000;
  MAXPOPS = 2;
  BURNIN = 2000;
  NUMREPS = numreps;
  INFERLAMBDA = 0;
  // Alpha's own random walk must cross its posterior many times within the chain.
  ALPHAPROPSD = 0.3;
  FREQSCORR = m.freqscorr;
  ONEFST = m.onefst;
  MARGINALQ = m.marginal;
  TUNEDRIFT = m.tuned;
  TUNEALPHA = m.alpha_tuned;
  EMSTARTS = m.em_start ? 4 : 0;
  EMSTEPS = 20;
  EMANCHORS = m.em_anchors;
  EMKEEP = m.em_screen ? 2 : 0;
  SimOptions o;
  o.numinds = 8;
  o.numloci = 10;
  o.K = 2;
  o.numalleles = 3;
  o.alpha = 0.7;
  o.missing = 0.05;
  if (m.freqscorr) o.fst = {0.2};
  o.seed = 21;
  Chain c;
  LoadSimulated(c, Simulate(o), false);
  SeedRandom(seed);
  InitializeChain(c);

  Series s;
  s.names = {"lnL", "alpha"};
  if (m.freqscorr) {
    s.names.push_back("mean Fst");
    s.names.push_back("largest Fst");
  }
  for (int i = 0; i < NUMINDS; ++i) s.names.push_back("sum q^2 of " + std::to_string(i));
  for (int i = 1; i < NUMINDS; ++i) s.names.push_back("q0 . q of " + std::to_string(i));
  s.values.resize(s.names.size());
  RunChain(c, [&](int iter) {
    if (iter < BURNIN) return;
    size_t n = 0;
    s.values[n++].push_back(Settled(c).CurrentLike);
    s.values[n++].push_back(c.Alpha[0]);
    if (m.freqscorr) {
      s.values[n++].push_back(0.5 * (c.Fst[0] + c.Fst[1]));
      s.values[n++].push_back(std::max(c.Fst[0], c.Fst[1]));
    }
    for (int i = 0; i < NUMINDS; ++i)
      s.values[n++].push_back(c.Anc(i, 0) * c.Anc(i, 0) + c.Anc(i, 1) * c.Anc(i, 1));
    for (int i = 1; i < NUMINDS; ++i)
      s.values[n++].push_back(c.Anc(0, 0) * c.Anc(i, 0) + c.Anc(0, 1) * c.Anc(i, 1));
  });
  return s;
}

// Means and variances of every summary agree within kZ standard errors of their difference.
constexpr double kZ = 4.0;

void ExpectSamePosterior(const Series& a, const Series& b) {
  ASSERT_EQ(a.names, b.names);
  for (size_t n = 0; n < a.names.size(); ++n) {
    SCOPED_TRACE(a.names[n]);
    const std::vector<double>& x = a.values[n];
    const std::vector<double>& y = b.values[n];
    const double mx = Mean(x), my = Mean(y);
    EXPECT_NEAR(mx, my, kZ * std::hypot(BatchMeanSE(x), BatchMeanSE(y)));
    // Variances as the means of the squared deviations from the pooled mean.
    const double pooled = 0.5 * (mx + my);
    std::vector<double> dx, dy;
    for (double v : x) dx.push_back((v - pooled) * (v - pooled));
    for (double v : y) dy.push_back((v - pooled) * (v - pooled));
    EXPECT_NEAR(Mean(dx), Mean(dy), kZ * std::hypot(BatchMeanSE(dx), BatchMeanSE(dy)));
  }
}

TEST(MovesPosterior, MarginalAncestryMoveKeepsThePosterior) {
  for (bool freqscorr : {false, true}) {
    SCOPED_TRACE(freqscorr ? "correlated frequencies" : "independent frequencies");
    Model plain;
    plain.freqscorr = freqscorr;
    Model with = plain;
    with.marginal = true;
    ExpectSamePosterior(RunSmallChain(plain, 5, 60000), RunSmallChain(with, 6, 60000));
  }
}

// Four diploids at two biallelic loci, the first two homozygous for one allele at both, the
// others for the other, with Alpha inferred under a uniform prior on (0, 0.2): the chain then
// spends much of its time at Alpha near 0, where the Gibbs ancestry draw leaves components far
// below 1e-50 (and at times exactly 0). Every collected iteration's ln L, Alpha, share of
// individuals with a component below 1e-50, and each individual's sum of squared components.
Series RunSmallAlphaChain(const Model& m, uint64_t seed, int numreps) {
  PresetValues();
  RANDOMIZE = 0;
  UPDATEFREQ = 1000000;
  MAXPOPS = 2;
  BURNIN = 1000;
  NUMREPS = numreps;
  INFERLAMBDA = 0;
  LAMBDA = 1.0;
  ALPHAMAX = 0.2;
  ALPHA = 0.1;
  ALPHAPROPSD = 0.1;
  FREQSCORR = m.freqscorr;
  MARGINALQ = m.marginal;
  TUNEDRIFT = m.tuned;
  TUNEALPHA = m.alpha_tuned;
  MISSING = -9;
  NUMINDS = 4;
  NUMLOCI = 2;
  LINES = 2;
  Chain c;
  AllocateData(c);
  for (int i = 0; i < NUMINDS; ++i)
    for (int j = 0; j < LINES; ++j)
      for (int l = 0; l < NUMLOCI; ++l) c.Genotype[(i * LINES + j) * NUMLOCI + l] = i < 2 ? 1 : 2;
  SeedRandom(seed);
  InitializeChain(c);

  Series s;
  s.names = {"lnL", "alpha", "share below 1e-50"};
  for (int i = 0; i < NUMINDS; ++i) s.names.push_back("sum q^2 of " + std::to_string(i));
  s.values.resize(s.names.size());
  RunChain(c, [&](int iter) {
    if (iter < BURNIN) return;
    size_t n = 0;
    s.values[n++].push_back(Settled(c).CurrentLike);
    s.values[n++].push_back(c.Alpha[0]);
    int below = 0;
    for (int i = 0; i < NUMINDS; ++i) below += c.Anc(i, 0) < 1e-50 || c.Anc(i, 1) < 1e-50;
    s.values[n++].push_back(static_cast<double>(below) / NUMINDS);
    for (int i = 0; i < NUMINDS; ++i)
      s.values[n++].push_back(c.Anc(i, 0) * c.Anc(i, 0) + c.Anc(i, 1) * c.Anc(i, 1));
  });
  return s;
}

// A move whose prior reads the components through a floor (as the Alpha update does) instead
// of the density the Gibbs draw samples lifts them out of the region below the floor, and
// Alpha with them: the share below 1e-50 falls from about 3 % to 0.3 % and mean Alpha rises
// by some 8 %. The correlated model runs it beside the tuned drift moves, as SNP data sets do.
TEST(MovesPosterior, MarginalAncestryMoveKeepsThePosteriorAtSmallAlpha) {
  for (bool freqscorr : {false, true}) {
    SCOPED_TRACE(freqscorr ? "correlated frequencies" : "independent frequencies");
    Model plain;
    plain.freqscorr = freqscorr;
    Model with = plain;
    with.marginal = true;
    with.tuned = freqscorr;
    ExpectSamePosterior(RunSmallAlphaChain(plain, 11, 200000),
                        RunSmallAlphaChain(with, 12, 200000));
  }
}

TEST(MovesPosterior, TunedDriftMovesKeepThePosterior) {
  for (bool onefst : {false, true}) {
    SCOPED_TRACE(onefst ? "one Fst" : "an Fst per cluster");
    Model plain;
    plain.freqscorr = true;
    plain.onefst = onefst;
    Model with = plain;
    with.tuned = true;
    ExpectSamePosterior(RunSmallChain(plain, 7, 60000), RunSmallChain(with, 8, 60000));
  }
}

TEST(MovesPosterior, BothMovesTogetherKeepThePosterior) {
  Model plain;
  plain.freqscorr = true;
  Model with = plain;
  with.marginal = true;
  with.tuned = true;
  ExpectSamePosterior(RunSmallChain(plain, 9, 60000), RunSmallChain(with, 10, 60000));
}

// The tuned Alpha move on ln alpha samples the same posterior as the plain walk: in the settings
// of SNP data sets, and where Alpha spends much of its time near 0 (the densities of both
// moves read the components through the same floor).
TEST(MovesPosterior, TunedAlphaMoveKeepsThePosterior) {
  Model plain;
  plain.freqscorr = true;
  plain.marginal = true;
  plain.tuned = true;
  Model with = plain;
  with.alpha_tuned = true;
  ExpectSamePosterior(RunSmallChain(plain, 15, 60000), RunSmallChain(with, 16, 60000));
  Model small;
  Model small_with = small;
  small_with.alpha_tuned = true;
  ExpectSamePosterior(RunSmallAlphaChain(small, 17, 200000),
                      RunSmallAlphaChain(small_with, 18, 200000));
}

// The start near the best mode changes the start alone: the chain's posterior is the same with
// it, in the settings that SNP data sets run (correlated frequencies, both further moves), and
// with the fit taken to the ends of its clusters (EMANCHORS), and with every fit taken there
// after a third of its steps, 2 of the 4 kept after a screen.
TEST(MovesPosterior, StartNearTheBestModeKeepsThePosterior) {
  Model plain;
  plain.freqscorr = true;
  plain.marginal = true;
  plain.tuned = true;
  Model with = plain;
  with.em_start = true;
  const Series without = RunSmallChain(plain, 13, 60000);
  ExpectSamePosterior(without, RunSmallChain(with, 14, 60000));
  with.em_anchors = 1;
  ExpectSamePosterior(without, RunSmallChain(with, 19, 60000));
  with.em_anchors = 2;
  with.em_screen = true;
  ExpectSamePosterior(without, RunSmallChain(with, 23, 60000));
}

}  // namespace
