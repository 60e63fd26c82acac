// The location prior against an independent reference: location_reference.py, a numpy sampler
// of the model of docs/location_prior.md with moves of its own (eta kept and drawn exactly
// under no admixture, whole-simplex moves on log ratios, ln Alpha and log10 r random walks),
// runs many short chains on the same small SNP data; the program's chain must give the same
// posterior means and mean squares of ln L, ln r, Alpha and the label-free ancestry
// summaries, within the standard errors of both.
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

// Admixture with one Alpha per cluster, with one shared Alpha (the centre the uniform vector),
// and with one shared Alpha and a free centre (LOCGAMMA).
enum class Model { kNoAdmixture, kAdmixture, kAdmixtureOneAlpha, kAdmixtureFreeCentre };

const char* ReferenceModel(Model model) {
  switch (model) {
    case Model::kNoAdmixture: return "noadmix";
    case Model::kAdmixture: return "admix";
    case Model::kAdmixtureOneAlpha: return "admix1";
    case Model::kAdmixtureFreeCentre: return "admix1gamma";
  }
  return "";
}

void SetModel(Model model) {
  const bool admix = model != Model::kNoAdmixture;
  PresetValues();
  RANDOMIZE = 0;
  UPDATEFREQ = 100000;
  MAXPOPS = 3;
  INFERLAMBDA = 0;
  LAMBDA = 1.0;
  ALPHAPROPSD = 0.3;
  POPALPHAS = model == Model::kAdmixture ? 1 : 0;
  NOADMIX = admix ? 0 : 1;
  ADMBURNIN = 500;
  LOCPRIOR = 1;
  LOCGAMMA = model == Model::kAdmixtureFreeCentre ? 1 : 0;
}

SimData SmallSnpData(uint64_t seed, bool admix) {
  SimOptions o;
  o.numinds = 12;
  o.numloci = 10;
  o.K = 3;
  o.numalleles = 2;
  o.admixture = admix;
  o.alpha = 0.5;
  o.missing = 0.05;
  o.seed = seed;
  return Simulate(o);
}

// Each individual's location is the population of its largest true ancestry, the
// populations that occur numbered 0, 1, ... (no location is empty).
std::vector<int> Locations(const SimData& sim) {
  std::vector<int> index(static_cast<size_t>(sim.options.K + 1), -1);
  std::vector<int> loc;
  int next = 0;
  for (int pop : sim.true_pop) {
    if (index[pop] < 0) index[pop] = next++;
    loc.push_back(index[pop]);
  }
  return loc;
}

void LoadWithLocations(Chain& c, const SimData& sim, const std::vector<int>& loc) {
  LoadSimulated(c, sim, false);
  for (int i = 0; i < NUMINDS; ++i) c.Individuals[i].location = loc[i] + 1;
}

std::vector<std::string> SummaryNames(bool admix) {
  std::vector<std::string> names = {"lnL", "ln r"};
  if (admix) {
    names.push_back("sum alpha");
    names.push_back("sum alpha^2");
    for (int i = 0; i < NUMINDS; ++i) names.push_back("sum q^2 of " + std::to_string(i));
  }
  for (int i = 1; i < NUMINDS; ++i) names.push_back("q0 . q of " + std::to_string(i));
  return names;
}

// The program's chains: each of `chains` independent chains (seeds seed, seed + 1, ...) gives
// its means of every summary and of its square over its collected iterations; the spread of
// the chains' means gives the standard errors, as for the reference.
std::map<std::string, Moments> ChainMoments(Model model, const SimData& sim,
                                            const std::vector<int>& loc, uint64_t seed,
                                            int chains) {
  const bool admix = model != Model::kNoAdmixture;
  const std::vector<std::string> names = SummaryNames(admix);
  std::vector<std::vector<double>> means(names.size()), squares(names.size());
  for (int run = 0; run < chains; ++run) {
    SetModel(model);
    BURNIN = 1000;
    NUMREPS = 10000;
    Chain c;
    LoadWithLocations(c, sim, loc);
    SeedRandom(seed + static_cast<uint64_t>(run));
    InitializeChain(c);
    std::vector<double> sum(names.size(), 0.0), sq(names.size(), 0.0);
    const int K = MAXPOPS;
    RunChain(c, [&](int iter) {
      if (iter < BURNIN) return;
      std::vector<double> v = {Settled(c).CurrentLike, c.location.log_r};
      if (admix) {
        double a = 0.0, a2 = 0.0;
        for (int k = 0; k < K; ++k) {
          a += c.Alpha[k];
          a2 += c.Alpha[k] * c.Alpha[k];
        }
        v.push_back(a);
        v.push_back(a2);
        for (int i = 0; i < NUMINDS; ++i) {
          double s2 = 0.0;
          for (int k = 0; k < K; ++k) s2 += c.Anc(i, k) * c.Anc(i, k);
          v.push_back(s2);
        }
      }
      for (int i = 1; i < NUMINDS; ++i) {
        double d = 0.0;
        for (int k = 0; k < K; ++k) d += c.Anc(0, k) * c.Anc(i, k);
        v.push_back(d);
      }
      for (size_t n = 0; n < v.size(); ++n) {
        sum[n] += v[n];
        sq[n] += v[n] * v[n];
      }
    });
    for (size_t n = 0; n < names.size(); ++n) {
      means[n].push_back(sum[n] / NUMREPS);
      squares[n].push_back(sq[n] / NUMREPS);
    }
  }
  std::map<std::string, Moments> m;
  const double root = std::sqrt(static_cast<double>(chains));
  for (size_t n = 0; n < names.size(); ++n)
    m[names[n]] = {Mean(means[n]), std::sqrt(Variance(means[n])) / root, Mean(squares[n]),
                   std::sqrt(Variance(squares[n])) / root};
  return m;
}

class LocationReference : public testing::TestWithParam<Model> {};

TEST_P(LocationReference, ChainMatchesAnIndependentSamplerOfTheModel) {
  const Model model = GetParam();
  const bool admix = model != Model::kNoAdmixture;
  if (RunProgram("/", {"-c", "import numpy"}, kPython, 60).status != 0) {
    if (std::getenv("CI")) FAIL() << "python3-numpy must be installed in CI (.ci/run installs it)";
    GTEST_SKIP() << "no numpy for " << kPython << " (Debian package python3-numpy)";
  }
  // The first data set from seed 3 on whose loci all show both alleles (the reference knows
  // no locus with fewer).
  SimData sim;
  Chain c;
  std::vector<int> loc;
  for (uint64_t seed = 3;; ++seed) {
    sim = SmallSnpData(seed, admix);
    loc = Locations(sim);
    SetModel(model);
    c = Chain();
    LoadWithLocations(c, sim, loc);
    InitializeChain(c);
    bool all = true;
    for (int l = 0; l < NUMLOCI; ++l) all = all && c.NumAlleles[l] == 2;
    if (all) break;
    ASSERT_LT(seed, 100u);
  }
  std::ostringstream data;
  data << NUMINDS << " " << NUMLOCI << " 2\n";
  for (int i = 0; i < NUMINDS; ++i) data << (i ? " " : "") << loc[i];
  data << "\n";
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
      std::string(QUORVEN_SOURCE_DIR) + "/tests/sampler/location_reference.py";
  // K, model, ALPHAMAX, LAMBDA, chains, burn-in, iterations, seed.
  const RunResult r =
      RunProgram(dir,
                 {script, "data.txt", "3", ReferenceModel(model), "10", "1", "32", "400", "800",
                  "7"},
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
  const std::map<std::string, Moments> chain = ChainMoments(model, sim, loc, 22, 5);
  ASSERT_EQ(reference.size(), SummaryNames(admix).size());
  ASSERT_EQ(chain.size(), reference.size());
  for (const auto& [name, ref] : reference) {
    SCOPED_TRACE(name);
    ASSERT_EQ(chain.count(name), 1u);
    const Moments& m = chain.at(name);
    // A summary that is nearly constant (an assignment that almost never changes) may show
    // a chain's rare change with a spread of 0 in the other: a small floor of 5e-4.
    EXPECT_NEAR(m.mean, ref.mean, 4.0 * std::hypot(m.se, ref.se) + 5e-4);
    EXPECT_NEAR(m.square, ref.square, 4.0 * std::hypot(m.square_se, ref.square_se) + 5e-4);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, LocationReference,
                         testing::Values(Model::kNoAdmixture, Model::kAdmixture,
                                         Model::kAdmixtureOneAlpha, Model::kAdmixtureFreeCentre),
                         [](const testing::TestParamInfo<Model>& p) {
                           switch (p.param) {
                             case Model::kNoAdmixture: return "NoAdmixture";
                             case Model::kAdmixture: return "AdmixtureAlphaPerCluster";
                             case Model::kAdmixtureOneAlpha: return "AdmixtureOneAlpha";
                             case Model::kAdmixtureFreeCentre: return "AdmixtureFreeCentre";
                           }
                           return "";
                         });

}  // namespace
