// Split R-hat and effective sample size across the replicates of a K: by hand on tiny chains,
// statistically on chains of known autocorrelation, and read from the progress rows of runs.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "support/support.h"
#include "sweep/summary.h"

namespace {

// Halves {1,2} {3,4} {2,3} {4,5}: means 1.5 3.5 2.5 4.5, W = 0.5, B = 2 x 5/3, var+ = 0.25 +
// 5/3 = 1.916667, R-hat = sqrt(3.833333) = 1.957890. Lag-1 autocovariance -0.125 in every half:
// rho(1) = 1 - 0.625 / 1.916667 = 0.673913, tau = -1 + 2 x 1.673913 = 2.347826, ESS = 8 / tau.
TEST(SweepConvergence, HandWorkedTinyChains) {
  ConvergenceStats s = SplitRhatAndEss({{1, 2, 3, 4}, {2, 3, 4, 5}});
  ASSERT_TRUE(s.has);
  EXPECT_EQ(s.rows, 4);
  EXPECT_NEAR(s.rhat, 1.957890, 1e-6);
  EXPECT_NEAR(s.ess, 8 / 2.347826, 1e-5);
  // A longer chain is cut to the shortest, its last rows kept.
  ConvergenceStats cut = SplitRhatAndEss({{9, 9, 9, 1, 2, 3, 4}, {2, 3, 4, 5}});
  EXPECT_NEAR(cut.rhat, s.rhat, 1e-12);
  EXPECT_FALSE(SplitRhatAndEss({{1, 2, 3}, {2, 3, 4, 5}}).has);  // halves of one row
  EXPECT_FALSE(SplitRhatAndEss({{2, 2, 2, 2}, {2, 2, 2, 2}}).has);  // no variation
  EXPECT_FALSE(SplitRhatAndEss({}).has);
}

std::vector<double> Ar1(double phi, int n, double offset, std::mt19937_64& gen) {
  std::normal_distribution<double> noise(0, 1);
  std::vector<double> x(n);
  double v = noise(gen) / std::sqrt(1 - phi * phi);  // started in the stationary distribution
  for (int t = 0; t < n; ++t) {
    v = phi * v + noise(gen);
    x[t] = v + offset;
  }
  return x;
}

// Chains of known autocorrelation: an AR(1) chain with coefficient phi has an integrated
// autocorrelation time (1 + phi) / (1 - phi), so ESS = draws x (1 - phi) / (1 + phi). Over
// 20 seeds the mean lands within 5 % and no single estimate strays far (the spread grows with
// the autocorrelation); chains of one distribution give R-hat near 1, chains with shifted
// means far above.
TEST(SweepConvergence, KnownAutocorrelationAndShiftedChains) {
  struct Case {
    double phi;
    int chains, length;
    double spread, rhat;  // of a single estimate
  } cases[] = {{0.0, 4, 1000, 0.25, 1.01}, {0.5, 4, 2000, 0.25, 1.01}, {0.9, 4, 4000, 0.4, 1.03}};
  for (const Case& c : cases) {
    double expected = c.chains * c.length * (1 - c.phi) / (1 + c.phi), sum = 0;
    for (int seed = 1; seed <= 20; ++seed) {
      std::mt19937_64 gen(seed * 7919 + static_cast<int>(c.phi * 10));
      std::vector<std::vector<double>> chains;
      for (int j = 0; j < c.chains; ++j) chains.push_back(Ar1(c.phi, c.length, 0, gen));
      ConvergenceStats s = SplitRhatAndEss(chains);
      ASSERT_TRUE(s.has);
      EXPECT_LT(s.rhat, c.rhat) << "phi " << c.phi << " seed " << seed;
      EXPECT_NEAR(s.ess, expected, c.spread * expected) << "phi " << c.phi << " seed " << seed;
      sum += s.ess;
    }
    EXPECT_NEAR(sum / 20, expected, 0.05 * expected) << "phi " << c.phi;
  }
  std::mt19937_64 gen(3);
  std::vector<std::vector<double>> apart = {Ar1(0.5, 1000, 0, gen), Ar1(0.5, 1000, 0, gen),
                                            Ar1(0.5, 1000, 3, gen), Ar1(0.5, 1000, 3, gen)};
  EXPECT_GT(SplitRhatAndEss(apart).rhat, 1.5);
  // One chain that drifts: its halves disagree although it is alone.
  std::vector<double> drift = Ar1(0.5, 1000, 0, gen);
  for (int t = 0; t < 1000; ++t) drift[t] += t * 0.005;
  EXPECT_GT(SplitRhatAndEss({drift}).rhat, 1.2);
}

TEST(SweepConvergence, ProgressRowsReadByTheirHeader) {
  // The layout of the progress table: a header before the rows, "BURNIN completed" and a new
  // header with the estimate, acceptance rates and per-iteration likelihoods between rows.
  const std::string admixture =
      "\n Rep#:   Lambda   Alpha    D1,2  D1,3  D2,3    Ln Like \n"
      "   30:    0.96    1.251    0.965 1.090 0.983   -1021  \n"
      "Acceptance rate in UpdateQMetro 0.167\n"
      "   60:    0.85    1.301    1.014 0.989 0.629   -1038  \n\nBURNIN completed\n"
      " Rep#:   Lambda   Alpha    D1,2  D1,3  D2,3    Ln Like  Est Ln P(D)\n"
      "   90:    0.78    1.287    1.264 1.171 1.412   -1007    -1147 \n"
      "  -1003\n"
      "  120:    0.80    0.835    0.810 1.063 0.821   -996    -1098 \n"
      "  150:    0.84    0.407    0.999 1.018 0.923   -986    -1097 \n"
      "\nBURNIN completed  180:    0.97    0.327    0.774 0.751 0.815   -1016    -1108 \n"
      "\nMCMC completed\n\nInferred ancestry of individuals:\n"
      "  1     ind1    (7)   :  0.102 0.594 0.303 \n";
  std::vector<double> like, alpha;
  ParseProgressRows(admixture, 60, like, alpha);
  EXPECT_EQ(like, (std::vector<double>{-1007, -996, -986, -1016}));
  EXPECT_EQ(alpha, (std::vector<double>{1.287, 0.835, 0.407, 0.327}));
  ParseProgressRows(admixture, 0, like, alpha);
  EXPECT_EQ(like.size(), 6u);

  // Alpha of each cluster: their mean. Linked loci: the rate column first.
  ParseProgressRows(" Rep#:    Alpha1 Alpha2     Ln Like \n   90:    0.926  0.978      -794  \n", 60,
                    like, alpha);
  EXPECT_EQ(like, (std::vector<double>{-794}));
  ASSERT_EQ(alpha.size(), 1u);
  EXPECT_NEAR(alpha[0], 0.952, 1e-12);
  ParseProgressRows(" Rep#:    r            Alpha    D1,2    Ln Like \n"
                    "   90:    0.012345678   0.500    0.2   -900  \n", 60, like, alpha);
  EXPECT_EQ(like, (std::vector<double>{-900}));
  EXPECT_EQ(alpha, (std::vector<double>{0.5}));
  // Without admixture there is no Alpha; without COMPUTEPROB no likelihood, so no rows.
  ParseProgressRows(" Rep#:      Fst   D1,2    Ln Like \n   90:      0.05 0.2    -900  \n", 60,
                    like, alpha);
  EXPECT_EQ(like, (std::vector<double>{-900}));
  EXPECT_TRUE(alpha.empty());
  ParseProgressRows(" Rep#:   Alpha  \n   90:    0.500  \n", 60, like, alpha);
  EXPECT_TRUE(like.empty());

  // The location prior's r: its ln, from the column LocR, without or with Alpha before it.
  std::vector<double> log_r = {7.0};
  ParseProgressRows(" Rep#:    Alpha       LocR      Ln Like \n"
                    "   90:    0.500      2.000      -900  \n"
                    "  120:    0.400  10000.000      -901  \n", 60, like, alpha, &log_r);
  EXPECT_EQ(like, (std::vector<double>{-900, -901}));
  EXPECT_EQ(alpha, (std::vector<double>{0.5, 0.4}));
  ASSERT_EQ(log_r.size(), 2u);
  EXPECT_NEAR(log_r[0], 0.693147, 1e-6);
  EXPECT_NEAR(log_r[1], 9.210340, 1e-6);
  ParseProgressRows(" Rep#:         LocR     Fst       Ln Like \n"
                    "   90:        0.001    0.010      -900  \n", 60, like, alpha, &log_r);
  ASSERT_EQ(log_r.size(), 1u);
  EXPECT_NEAR(log_r[0], -6.907755, 1e-6);
  EXPECT_TRUE(alpha.empty());
  // Rows without it: none.
  ParseProgressRows(" Rep#:   Alpha    Ln Like \n   90:    0.500   -900  \n", 60, like, alpha,
                    &log_r);
  EXPECT_TRUE(log_r.empty());
}

// With the location prior's r in the rows, two columns more: split R-hat and ESS of ln r.
// The rows' ln r is the ln likelihood of the table below shifted by 10, so R-hat and ESS are
// the same, 1.958 and 3 (as there); at K = 1 r says nothing of convergence.
TEST(SweepConvergence, TheLocationPriorsRWhenTheRowsShowIt) {
  std::string dir = MakeTempDir();
  auto write = [&](int k, int rep, const std::vector<int>& like) {
    std::string run = dir + "/K" + std::to_string(k) + "/rep" + std::to_string(rep);
    ASSERT_EQ(system(("mkdir -p " + run).c_str()), 0);
    WriteFile(run + "/results_f",
              "Run parameters:\n   2 individuals\n   3 loci\n   " + std::to_string(k) +
                  " populations assumed\n   2 Burn-in period\n   4 Reps\n\n"
                  "Estimated Ln Prob of Data   = -10.0\n");
    std::string out = " Rep#:    Alpha       LocR      Ln Like  Est Ln P(D)\n";
    for (size_t t = 0; t < like.size(); ++t) {
      char row[128];
      snprintf(row, sizeof row, "%5d:    0.500  %9.3f      %d    -9 \n", static_cast<int>(t + 3),
               std::exp(like[t] + 10.0), like[t]);
      out += row;
    }
    WriteFile(run + "/stdout", out);
  };
  write(2, 1, {-4, -3, -2, -1});
  write(2, 2, {-9, -5, -4, -3, -2});
  write(1, 1, {-4, -3, -2, -1});
  write(1, 2, {-9, -5, -4, -3, -2});
  CaptureMessages([&] { SummarizeSweep(dir); });
  EXPECT_EQ(ReadFileText(dir + "/convergence.tsv"),
            "K\truns\trows\trhat_ln_likelihood\tess_ln_likelihood\trhat_alpha\tess_alpha\t"
            "rhat_ln_location_r\tess_ln_location_r\n"
            "1\t2\t4\t1.958\t3\tNA\tNA\tNA\tNA\n"
            "2\t2\t4\t1.958\t3\tNA\tNA\t1.958\t3\n");
  EXPECT_NE(ReadFileText(dir + "/notes.txt").find("K = 2: the split R-hat of ln r is 1.96"),
            std::string::npos);
}

TEST(SweepConvergence, TableOfTheSummary) {
  std::string dir = MakeTempDir();
  auto write = [&](int rep, const std::vector<double>& like) {
    std::string run = dir + "/K2/rep" + std::to_string(rep);
    ASSERT_EQ(system(("mkdir -p " + run).c_str()), 0);
    WriteFile(run + "/results_f",
              "Run parameters:\n   2 individuals\n   3 loci\n   2 populations assumed\n"
              "   2 Burn-in period\n   4 Reps\n\nEstimated Ln Prob of Data   = -10.0\n");
    std::string out = " Rep#:   Alpha    Ln Like \n    1:    0.900   -99  \n    2:    0.900   -99  \n"
                      " Rep#:   Alpha    Ln Like  Est Ln P(D)\n";
    for (size_t t = 0; t < like.size(); ++t)
      out += "    " + std::to_string(t + 3) + ":    0.500   " + std::to_string(static_cast<int>(like[t])) +
             "    -9 \n";
    WriteFile(run + "/stdout", out);
  };
  write(1, {-4, -3, -2, -1});
  write(2, {-9, -5, -4, -3, -2});  // one row longer: its first is left out
  CaptureMessages([&] { SummarizeSweep(dir); });
  // As the tiny chains above: R-hat 1.958, ESS 3.4; Alpha does not vary.
  EXPECT_EQ(ReadFileText(dir + "/convergence.tsv"),
            "K\truns\trows\trhat_ln_likelihood\tess_ln_likelihood\trhat_alpha\tess_alpha\n"
            "2\t2\t4\t1.958\t3\tNA\tNA\n");
  // The sentences in the notes, where a plain reader of the table does not take them for rows.
  const std::string notes = ReadFileText(dir + "/notes.txt");
  EXPECT_NE(notes.find(
                "convergence.tsv: K = 2: the split R-hat of the ln likelihood is 1.96, above 1.1: "
                "its replicates (or the halves of a run) did not settle on one distribution; run "
                "longer chains.\n"
                "convergence.tsv: From the progress rows after the burn-in (one every UPDATEFREQ "
                "iterations), every run of a K cut to the shortest; R-hat near 1 (below 1.1, "
                "better 1.01) and an effective sample size of a few hundred rows mean the "
                "replicates agree.\n"),
            std::string::npos)
      << notes;
  std::string page = ReadFileText(dir + "/summary.html");
  EXPECT_NE(page.find("<h2>Convergence across replicates</h2>"), std::string::npos);
  EXPECT_NE(page.find("<td>1.958</td>"), std::string::npos);
}

// Runs too short for a split R-hat (fewer than two rows in each half) get NA and a sentence
// that says why and what gives more rows, not bare NA.
TEST(SweepConvergence, TooFewRowsAreSaid) {
  std::string dir = MakeTempDir();
  for (int rep = 1; rep <= 2; ++rep) {
    std::string run = dir + "/K3/rep" + std::to_string(rep);
    ASSERT_EQ(system(("mkdir -p " + run).c_str()), 0);
    WriteFile(run + "/results_f",
              "Run parameters:\n   2 individuals\n   3 loci\n   3 populations assumed\n"
              "   10 Burn-in period\n   30 Reps\n\nEstimated Ln Prob of Data   = -10.0\n");
    WriteFile(run + "/stdout", " Rep#:   Alpha    Ln Like  Est Ln P(D)\n"
                               "   20:    0.500   -7    -9 \n   30:    0.600   -6    -9 \n"
                               "   40:    0.400   -8    -9 \n");
  }
  CaptureMessages([&] { SummarizeSweep(dir); });
  std::string table = ReadFileText(dir + "/convergence.tsv");
  EXPECT_NE(table.find("3\t2\t0\tNA\tNA\tNA\tNA\n"), std::string::npos) << table;
  EXPECT_NE(ReadFileText(dir + "/notes.txt")
                .find("convergence.tsv: K = 3: R-hat and ESS need at least 4 progress rows after the burn-in "
                       "in every run, and a run of this K has 3; a smaller UPDATEFREQ or a "
                       "longer NUMREPS gives more.\n"),
            std::string::npos)
      << table;
  EXPECT_NE(ReadFileText(dir + "/summary.html").find("need at least 4 progress rows"),
            std::string::npos);
}

}  // namespace
