// The chain against an independent reference: reference_sampler.py, a numpy sampler of the
// correlated-frequency admixture model written from the model's definition, runs many short
// chains on the same small SNP data; the program's chain, with and without the further moves,
// must give the same posterior means and mean squares of ln L, Alpha, the mean drift and the
// label-free ancestry summaries, within the standard errors of both.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "chain_harness.h"
#include "base/params.h"
#include "numeric/random.h"
#include "simulate/simulate.h"
#include "support/support.h"

namespace {

const char kPython[] = "/usr/bin/python3";

struct Moments {
  double mean, se, square, square_se;
};

void SetModel(bool moves) {
  PresetValues();
  RANDOMIZE = 0;
  UPDATEFREQ = 100000;
  MAXPOPS = 2;
  FREQSCORR = 1;
  INFERLAMBDA = 0;
  LAMBDA = 1.0;
  ALPHAPROPSD = 0.3;
  MARGINALQ = moves;
  TUNEDRIFT = moves;
}

SimData SmallSnpData(uint64_t seed) {
  SimOptions o;
  o.numinds = 10;
  o.numloci = 12;
  o.K = 2;
  o.numalleles = 2;
  o.alpha = 0.8;
  o.fst = {0.2};
  o.missing = 0.05;
  o.seed = seed;
  return Simulate(o);
}

// The program's chain: the moments of every summary over its collected iterations.
std::map<std::string, Moments> ChainMoments(bool moves, const SimData& sim, uint64_t seed) {
  SetModel(moves);
  BURNIN = 3000;
  NUMREPS = 120000;
  Chain c;
  LoadSimulated(c, sim, false);
  SeedRandom(seed);
  InitializeChain(c);
  std::vector<std::string> names = {"lnL", "alpha", "mean Fst"};
  for (int i = 0; i < NUMINDS; ++i) names.push_back("sum q^2 of " + std::to_string(i));
  for (int i = 1; i < NUMINDS; ++i) names.push_back("q0 . q of " + std::to_string(i));
  std::vector<std::vector<double>> values(names.size()), squares(names.size());
  RunChain(c, [&](int iter) {
    if (iter < BURNIN) return;
    std::vector<double> v = {Settled(c).CurrentLike, c.Alpha[0], 0.5 * (c.Fst[0] + c.Fst[1])};
    for (int i = 0; i < NUMINDS; ++i)
      v.push_back(c.Anc(i, 0) * c.Anc(i, 0) + c.Anc(i, 1) * c.Anc(i, 1));
    for (int i = 1; i < NUMINDS; ++i)
      v.push_back(c.Anc(0, 0) * c.Anc(i, 0) + c.Anc(0, 1) * c.Anc(i, 1));
    for (size_t n = 0; n < v.size(); ++n) {
      values[n].push_back(v[n]);
      squares[n].push_back(v[n] * v[n]);
    }
  });
  std::map<std::string, Moments> m;
  for (size_t n = 0; n < names.size(); ++n)
    m[names[n]] = {Mean(values[n]), BatchMeanSE(values[n]), Mean(squares[n]),
                   BatchMeanSE(squares[n])};
  return m;
}

TEST(Reference, ChainMatchesAnIndependentSamplerOfTheModel) {
  if (RunProgram("/", {"-c", "import numpy"}, kPython, 60).status != 0) {
    if (std::getenv("CI")) FAIL() << "python3-numpy must be installed in CI (.ci/run installs it)";
    GTEST_SKIP() << "no numpy for " << kPython << " (Debian package python3-numpy)";
  }
  // The first data set from seed 3 on whose loci all show both alleles (the reference knows
  // no locus with fewer).
  SimData sim;
  Chain c;
  for (uint64_t seed = 3;; ++seed) {
    sim = SmallSnpData(seed);
    SetModel(false);
    c = Chain();
    LoadSimulated(c, sim, false);
    InitializeChain(c);
    bool all = true;
    for (int l = 0; l < NUMLOCI; ++l) all = all && c.NumAlleles[l] == 2;
    if (all) break;
    ASSERT_LT(seed, 100u);
  }
  std::ostringstream data;
  data << NUMINDS << " " << NUMLOCI << " 2\n";
  for (int i = 0; i < NUMINDS; ++i)
    for (int j = 0; j < LINES; ++j) {
      for (int l = 0; l < NUMLOCI; ++l) {
        const int g = c.Geno(i, j, l);
        data << (l ? " " : "") << (g == MISSING ? -1 : g);
      }
      data << "\n";
    }
  const std::string dir = MakeTempDir();
  WriteFile(dir + "/data.txt", data.str());
  const std::string script =
      std::string(QUORVEN_SOURCE_DIR) + "/tests/sampler/reference_sampler.py";
  // K, ALPHAMAX, ALPHAPROPSD, LAMBDA, correlated, FPRIORMEAN, FPRIORSD, chains, burn-in,
  // iterations, seed.
  const RunResult r = RunProgram(dir,
                                 {script, "data.txt", "2", "10", "0.3", "1", "1", "0.1", "0.1",
                                  "24", "800", "1500", "7"},
                                 kPython, 300);
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, Moments> reference;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name;
    std::getline(fields, name, '\t');
    Moments m;
    fields >> m.mean >> m.se >> m.square >> m.square_se;
    reference[name] = m;
  }
  ASSERT_EQ(reference.size(), 3u + 2 * NUMINDS - 1);

  for (bool moves : {false, true}) {
    SCOPED_TRACE(moves ? "with the further moves" : "the specified moves");
    const std::map<std::string, Moments> chain = ChainMoments(moves, sim, moves ? 21 : 22);
    ASSERT_EQ(chain.size(), reference.size());
    for (const auto& [name, ref] : reference) {
      SCOPED_TRACE(name);
      ASSERT_EQ(chain.count(name), 1u);
      const Moments& m = chain.at(name);
      EXPECT_NEAR(m.mean, ref.mean, 4.0 * std::hypot(m.se, ref.se));
      EXPECT_NEAR(m.square, ref.square, 4.0 * std::hypot(m.square_se, ref.square_se));
    }
  }
}

}  // namespace
