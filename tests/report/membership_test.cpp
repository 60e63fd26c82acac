// Membership summary per predefined population and for the whole sample.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/membership.h"
#include "report/report_fixture.h"
#include "support/support.h"

namespace {

// Every table expected here is framed by this rule, once above the heading and once below the last
// row.
const char kRule[] = "--------------------------------------------\n";
// One cluster column, such as "0.800  ", is seven characters wide. A table of fewer than three
// clusters gets one filler for each absent column, so two clusters need one and a single cluster
// needs two.
const char kFill[] = "       ";  // seven spaces

// Sets the population alone; every other field of the records keeps its default value.
std::vector<IndRecord> WithPops(const std::vector<int>& pops) {
  std::vector<IndRecord> inds(pops.size());
  for (size_t i = 0; i < pops.size(); ++i) inds[i].pop = pops[i];
  return inds;
}

// q holds MAXPOPS values per individual, one individual after another. No size is passed along, so
// NUMINDS and MAXPOPS must already match q and inds when this is called.
std::string Print(const std::vector<double>& q, const std::vector<IndRecord>& inds) {
  return CaptureStream([&](FILE* f) { PrintMembership(f, q.data(), inds.data()); });
}

// The populations are given out of order and with 3 and 4 unused: rows must come out sorted, with
// none for the gaps. Population 1 holds the second and fourth individuals, so its first column is
// (0.9 + 0.7) / 2 = 0.800 with a count of 2.
TEST(PrintMembership, PopulationsWithGapsInAscendingOrder) {
  ResetReportParams();
  POPDATA = 1;
  MAXPOPS = 2;
  NUMINDS = 4;
  std::vector<IndRecord> inds = WithPops({5, 1, 2, 1});
  std::vector<double> q = {0.2, 0.8, 0.9, 0.1, 0.5, 0.5, 0.7, 0.3};
  const std::string expected = std::string("\n") + kRule +
                               "Proportion of membership of each pre-defined\n"
                               " population in each of the 2 clusters\n\n"
                               "Given    Inferred Clusters       Number of\n"
                               " Pop       1      2   " + kFill + "   Individuals\n\n"
                               "  1:     0.800  0.200  " + kFill + "      2\n"
                               "  2:     0.500  0.500  " + kFill + "      1\n"
                               "  5:     0.200  0.800  " + kFill + "      1\n" +
                               kRule;
  EXPECT_EQ(Print(q, inds), expected);

  // Sums over iterations give the same table as one iteration's proportions.
  std::vector<double> sums(q.size());
  // The factor must cancel because each row is divided by its own total: population 1 sums to 400
  // and 100, and 400 / 500 is again 0.800.
  for (size_t x = 0; x < q.size(); ++x) sums[x] = 250.0 * q[x];
  EXPECT_EQ(Print(sums, inds), expected);
}

// Population numbers are labels, not positions in a table: -3 gets its own row ahead of 0, and the
// two individuals of population 0 are counted together.
TEST(PrintMembership, ZeroAndNegativePopulationsSingleCluster) {
  ResetReportParams();
  POPDATA = 1;
  MAXPOPS = 1;
  NUMINDS = 3;
  std::vector<IndRecord> inds = WithPops({0, -3, 0});
  std::vector<double> q = {1.0, 1.0, 1.0};
  const std::string expected = std::string("\n") + kRule +
                               "Proportion of membership of each pre-defined\n"
                               " population in each of the 1 clusters\n\n"
                               "Given    Inferred Clusters       Number of\n"
                               " Pop       1   " + kFill + kFill + "   Individuals\n\n"
                               " -3:     1.000  " + kFill + kFill + "      1\n"
                               "  0:     1.000  " + kFill + kFill + "      2\n" +
                               kRule;
  EXPECT_EQ(Print(q, inds), expected);
}

// The spaces are spelled out in the literals instead of built from kFill, so the alignment is
// checked independently. Up to three clusters share one line width; with four there is no filler
// left and the heading itself grows.
TEST(PrintMembership, FillersKeepTheCountColumnForOneToFourClusters) {
  // Everyone in population 7 with ancestry proportional to 1, 2, ..., MAXPOPS.
  struct Case {
    int maxpops;
    const char* given;
    const char* pops;
    const char* row;
  } cases[] = {
      {1, "Given    Inferred Clusters       Number of\n",
       " Pop       1                    Individuals\n\n",
       "  7:     1.000                      2\n"},
      {2, "Given    Inferred Clusters       Number of\n",
       " Pop       1      2             Individuals\n\n",
       "  7:     0.333  0.667               2\n"},
      {3, "Given    Inferred Clusters       Number of\n",
       " Pop       1      2      3      Individuals\n\n",
       "  7:     0.167  0.333  0.500        2\n"},
      {4, "Given    Inferred Clusters              Number of\n",
       " Pop       1      2      3      4      Individuals\n\n",
       "  7:     0.100  0.200  0.300  0.400        2\n"},
  };
  for (const Case& c : cases) {
    // The parameters are globals, so each case starts again from the same state.
    ResetReportParams();
    POPDATA = 1;
    MAXPOPS = c.maxpops;
    NUMINDS = 2;
    std::vector<IndRecord> inds = WithPops({7, 7});
    std::vector<double> q;
    // These values are not proportions: with three clusters each individual has 1, 2, 3, and the
    // row must divide by the total to show 0.167, 0.333 and 0.500.
    for (int i = 0; i < NUMINDS; ++i)
      for (int k = 0; k < MAXPOPS; ++k) q.push_back(k + 1.0);
    const std::string expected = std::string("\n") + kRule +
                                 "Proportion of membership of each pre-defined\n"
                                 " population in each of the " + std::to_string(c.maxpops) +
                                 " clusters\n\n" + c.given + c.pops + c.row + kRule;
    EXPECT_EQ(Print(q, inds), expected) << "MAXPOPS " << c.maxpops;
  }
}

// The only member of population 1 has zero ancestry in both clusters, so the row total is 0 and
// there is nothing to divide by. The row is left out, while population 2 is still printed.
TEST(PrintMembership, PopulationWithoutAncestryGetsNoRow) {
  ResetReportParams();
  POPDATA = 1;
  MAXPOPS = 2;
  NUMINDS = 2;
  std::vector<IndRecord> inds = WithPops({1, 2});
  std::vector<double> q = {0.0, 0.0, 0.25, 0.75};
  std::string out = Print(q, inds);
  // The heading also contains a 1, but without a colon, so this search can match only a row.
  EXPECT_EQ(out.find("  1:"), std::string::npos);
  EXPECT_NE(out.find("  2:     0.250  0.750  " + std::string(kFill) + "      1\n"),
            std::string::npos);
}

// With POPDATA off there is one line of averages over all individuals and no count column. The
// first value is (0.2 + 0.4) / 2 = 0.300.
TEST(PrintMembership, OverallTableWithoutPopulationData) {
  ResetReportParams();
  POPDATA = 0;
  MAXPOPS = 3;
  NUMINDS = 2;
  std::vector<IndRecord> inds = WithPops({0, 0});
  std::vector<double> q = {0.2, 0.3, 0.5, 0.4, 0.5, 0.1};
  const std::string expected = std::string("\n") + kRule +
                               "Overall proportion of membership of the\n"
                               "sample in each of the 3 clusters\n\n"
                               "Inferred Clusters\n"
                               "  1      2      3    \n"
                               "0.300  0.400  0.300  \n\n" +
                               kRule;
  EXPECT_EQ(Print(q, inds), expected);
}

}  // namespace
