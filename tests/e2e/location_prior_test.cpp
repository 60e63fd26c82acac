// Whole runs with the location prior: its section of the results file beside the other
// estimates, and its keys in the parameter echo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support/support.h"

namespace {

// Six diploid individuals at three loci in two clearly different groups, each group sampled
// at a location of its own (the column after the label: 2 and 9).
const char* kData =
    "a1 2 1 1 1\n"
    "a1 2 1 1 2\n"
    "a2 2 1 1 1\n"
    "a2 2 1 2 1\n"
    "a3 2 1 1 1\n"
    "a3 2 1 1 -9\n"
    "b1 9 5 5 5\n"
    "b1 9 5 5 6\n"
    "b2 9 5 6 5\n"
    "b2 9 5 5 5\n"
    "b3 9 5 5 5\n"
    "b3 9 6 5 5\n";

std::string RunDir(const std::string& extra) {
  std::string dir = MakeTempDir();
  WriteFile(dir + "/data.txt", kData);
  WriteFile(dir + "/mainparams",
            "#define INFILE data.txt\n#define OUTFILE out\n#define NUMINDS 6\n"
            "#define NUMLOCI 3\n#define LABEL 1\n#define POPDATA 0\n#define POPFLAG 0\n"
            "#define PHENOTYPE 0\n#define EXTRACOLS 1\n#define MAXPOPS 2\n"
            "#define BURNIN 200\n#define NUMREPS 400\n#define UPDATEFREQ 100\n"
            "#define RANDOMIZE 0\n#define LOCPRIOR 1\n#define LOCCOL 2\n");
  WriteFile(dir + "/extraparams", extra);
  return dir;
}

// The numbers of a piece of text, in order.
std::vector<double> Numbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<double> v;
  double x;
  while (in >> x) v.push_back(x);
  return v;
}

double ValueAfter(const std::string& results, const std::string& key) {
  const size_t at = results.find(key);
  if (at == std::string::npos) return -1.0;
  return std::stod(results.substr(results.find('=', at) + 1));
}

TEST(LocationPrior, AdmixtureSectionBesideTheOtherEstimates) {
  const std::string dir = RunDir("");
  const RunResult r = RunProgram(dir, {});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string f = ReadFileText(dir + "/out_f");
  const size_t section = f.find("\nLocation prior: 2 locations\n");
  ASSERT_NE(section, std::string::npos) << f;
  // After the means of the run's other parameters, before the ancestry of the individuals.
  EXPECT_LT(f.find("Mean value of alpha "), section);
  EXPECT_LT(section, f.find("Inferred ancestry of individuals:"));
  EXPECT_NE(f.find("LOCPRIOR=1,\tLOCCOL=2,\t"), std::string::npos);
  // The centre is Alpha's own direction: no free centre is named or reported.
  EXPECT_EQ(f.find("LOCGAMMA"), std::string::npos);
  EXPECT_EQ(f.find("Mean global cluster probabilities"), std::string::npos);
  const double r_mean = ValueAfter(f, "Mean value of location r    =");
  const double log_r_mean = ValueAfter(f, "Mean value of ln location r =");
  EXPECT_GE(r_mean, 1e-3);
  EXPECT_LE(r_mean, 1e4);
  // The mean of r is at least the exponential of the mean of ln r (Jensen).
  EXPECT_GE(r_mean * 1.001, std::exp(log_r_mean));
  EXPECT_NE(f.find("Location   Inds:  Mean ancestry of the location (eta)  |  Dirichlet "
                   "parameters (alpha)\n"),
            std::string::npos);
  // One row per location, by its label, with the individuals counted there; each location's
  // mean ancestry sums to 1 and its parameters to the mean total of Alpha (2 alpha).
  const double alpha = ValueAfter(f, "Mean value of alpha         =");
  for (const char* row : {"\n       2      3: ", "\n       9      3: "}) {
    SCOPED_TRACE(row);
    const size_t at = f.find(row);
    ASSERT_NE(at, std::string::npos);
    const std::string line = f.substr(at + strlen(row), f.find('\n', at + 1) - at - strlen(row));
    const size_t bar = line.find('|');
    ASSERT_NE(bar, std::string::npos);
    const std::vector<double> eta = Numbers(line.substr(0, bar));
    const std::vector<double> par = Numbers(line.substr(bar + 1));
    ASSERT_EQ(eta.size(), 2u);
    ASSERT_EQ(par.size(), 2u);
    EXPECT_NEAR(eta[0] + eta[1], 1.0, 0.0015);
    EXPECT_NEAR(par[0] + par[1], 2.0 * alpha, 0.0002 + 0.0001);
  }
}

// With LOCGAMMA 1 the one shared Alpha's locations have a free centre gamma: named in the
// parameter list and its mean reported, a point of the simplex.
TEST(LocationPrior, FreeCentreNamedAndReported) {
  const std::string dir = RunDir("#define LOCGAMMA 1\n");
  const RunResult r = RunProgram(dir, {});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string f = ReadFileText(dir + "/out_f");
  EXPECT_NE(f.find("LOCPRIOR=1,\tLOCCOL=2,\tLOCGAMMA=1,\t"), std::string::npos);
  const size_t section = f.find("\nLocation prior: 2 locations\n");
  const size_t at = f.find("Mean global cluster probabilities (gamma): ");
  ASSERT_NE(section, std::string::npos) << f;
  ASSERT_NE(at, std::string::npos) << f;
  EXPECT_LT(section, at);
  const std::vector<double> gamma = Numbers(f.substr(at + 43, f.find('\n', at) - at - 43));
  ASSERT_EQ(gamma.size(), 2u);
  EXPECT_GT(std::min(gamma[0], gamma[1]), 0.0);
  EXPECT_NEAR(gamma[0] + gamma[1], 1.0, 0.0015);
}

TEST(LocationPrior, NoAdmixtureSectionWithTheGlobalProbabilities) {
  const std::string dir = RunDir("#define NOADMIX 1\n#define ADMBURNIN 50\n");
  const RunResult r = RunProgram(dir, {});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string f = ReadFileText(dir + "/out_f");
  ASSERT_NE(f.find("\nLocation prior: 2 locations\n"), std::string::npos) << f;
  const size_t at = f.find("Mean global cluster probabilities (gamma): ");
  ASSERT_NE(at, std::string::npos);
  const std::vector<double> gamma =
      Numbers(f.substr(at + 43, f.find('\n', at) - at - 43));
  ASSERT_EQ(gamma.size(), 2u);
  EXPECT_NEAR(gamma[0] + gamma[1], 1.0, 0.0015);
  EXPECT_NE(f.find("Location   Inds:  Mean ancestry of the location (eta)\n"), std::string::npos);
  // The two groups are clearly apart and each sampled at one location: each location's
  // individuals are of one cluster, so its mean ancestry leans to it.
  for (const char* row : {"\n       2      3: ", "\n       9      3: "}) {
    SCOPED_TRACE(row);
    const size_t p = f.find(row);
    ASSERT_NE(p, std::string::npos);
    const std::vector<double> eta =
        Numbers(f.substr(p + strlen(row), f.find('\n', p + 1) - p - strlen(row)));
    ASSERT_EQ(eta.size(), 2u);
    EXPECT_NEAR(eta[0] + eta[1], 1.0, 0.0015);
    EXPECT_GT(std::max(eta[0], eta[1]), 0.6);
  }
}

}  // namespace
