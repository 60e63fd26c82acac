// Divergence between clusters (table and compact forms) and the site-by-site block.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "report/divergence.h"
#include "report/report_fixture.h"
#include "support/support.h"

namespace {

// Two loci of two alleles; a third allele slot holds values that must never be read
// (a frequency of 0 in cluster 2 would make the divergence infinite).
struct TwoClusters {
  std::vector<double> p;
  std::vector<int> num_alleles = {2, 2};
  TwoClusters() {
    ResetReportParams();
    NUMLOCI = 2;
    MAXPOPS = 2;
    MAXALLELES = 3;
    // [l][k][a]
    p = {0.5, 0.5, 0.3,  0.25, 0.75, 0.0,   // locus 1
         0.9, 0.1, 0.3,  0.5,  0.5,  0.0};  // locus 2
  }
};

// The divergences written out term by term.
const double kD12 = (0.5 * std::log(0.5 / 0.25) + 0.5 * std::log(0.5 / 0.75) +
                     0.9 * std::log(0.9 / 0.5) + 0.1 * std::log(0.1 / 0.5)) / 2;
const double kD21 = (0.25 * std::log(0.25 / 0.5) + 0.75 * std::log(0.75 / 0.5) +
                     0.5 * std::log(0.5 / 0.9) + 0.5 * std::log(0.5 / 0.1)) / 2;

TEST(KLDiv, AveragesOverLociAndIsNotSymmetric) {
  TwoClusters fx;
  EXPECT_NEAR(KLDiv(0, 1, fx.p.data(), fx.num_alleles.data(), 1), kD12, 1e-12);
  EXPECT_NEAR(KLDiv(1, 0, fx.p.data(), fx.num_alleles.data(), 1), kD21, 1e-12);
  EXPECT_NEAR(KLDiv(0, 0, fx.p.data(), fx.num_alleles.data(), 1), 0.0, 1e-15);
  // Sums over reps iterations give the same divergence as their means.
  std::vector<double> sums(fx.p.size());
  for (size_t x = 0; x < sums.size(); ++x) sums[x] = 40.0 * fx.p[x];
  EXPECT_NEAR(KLDiv(0, 1, sums.data(), fx.num_alleles.data(), 40), kD12, 1e-12);
}

TEST(PrintKLD, TableRowsAreTheDivergenceFromTheRowCluster) {
  TwoClusters fx;
  // kD12 = 0.256, kD21 = 0.321
  const std::string body =
      ".\n\n"
      "      1     2    \n"
      " 1    -   0.26  \n"
      " 2  0.32    -   \n";
  EXPECT_EQ(CaptureStream([&](FILE* f) { PrintKLD(f, fx.p.data(), fx.num_alleles.data(), 1, 1); }),
            "\nAllele-freq. divergence among pops (Kullback-Leibler distance)" + body);

  std::vector<double> sums(fx.p.size());
  for (size_t x = 0; x < sums.size(); ++x) sums[x] = 4.0 * fx.p[x];
  EXPECT_EQ(CaptureStream([&](FILE* f) { PrintKLD(f, sums.data(), fx.num_alleles.data(), 4, 1); }),
            "\nAllele-freq. divergence among pops (Kullback-Leibler distance)"
            ",\ncomputed using point estimates of P" + body);
}

TEST(PrintKLD, CompactFormIsTheSymmetricValue) {
  TwoClusters fx;
  // (0.255953 + 0.320819) / 2 = 0.288
  EXPECT_EQ(CaptureStream([&](FILE* f) { PrintKLD(f, fx.p.data(), fx.num_alleles.data(), 1, 0); }),
            "0.288 ");
}

TEST(PrintKLD, SingleCluster) {
  ResetReportParams();
  NUMLOCI = 1;
  MAXPOPS = 1;
  std::vector<double> p = {0.4, 0.6};
  std::vector<int> num_alleles = {2};
  EXPECT_EQ(CaptureStream([&](FILE* f) { PrintKLD(f, p.data(), num_alleles.data(), 1, 0); }), "");
  EXPECT_EQ(CaptureStream([&](FILE* f) { PrintKLD(f, p.data(), num_alleles.data(), 1, 1); }),
            "\nAllele-freq. divergence among pops (Kullback-Leibler distance).\n\n"
            "      1    \n"
            " 1    -   \n");
}

TEST(PrintKLD, CompactFormWidensFromClusterPairsOfThreeDigits) {
  // Identical clusters: every value is 0.000. Cluster indices from 0: pairs (a, b) with
  // 10 <= a <= 99 and b >= 100 get one extra space, (100, 101) gets two, the rest none.
  ResetReportParams();
  NUMLOCI = 1;
  MAXPOPS = 102;
  std::vector<double> p(static_cast<size_t>(MAXPOPS) * MAXALLELES);
  for (int k = 0; k < MAXPOPS; ++k) {
    p[PIndex(0, k, 0)] = 0.25;
    p[PIndex(0, k, 1)] = 0.75;
  }
  std::vector<int> num_alleles = {2};
  std::string out =
      CaptureStream([&](FILE* f) { PrintKLD(f, p.data(), num_alleles.data(), 1, 0); });
  const size_t pairs = 102 * 101 / 2;
  EXPECT_EQ(out.size(), pairs * 6 + 90 * 2 * 1 + 2);
  // Cluster 0's pairs come first, with no extra space.
  std::string first;
  for (int b = 1; b < MAXPOPS; ++b) first += "0.000 ";
  EXPECT_EQ(out.substr(0, first.size()), first);
  // The last three pairs: (99,100), (99,101), (100,101).
  const std::string tail = "0.000  0.000  0.000   ";
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

TEST(PrintSiteBySite, PhasedDataPerLineThenCluster) {
  ResetReportParams();
  LINKAGE = 1;
  PHASED = 1;
  LINES = 2;
  NUMINDS = 1;
  NUMLOCI = 2;
  MAXPOPS = 2;
  BURNIN = 10;
  MARKERNAMES = 1;
  LABEL = 1;
  std::vector<IndRecord> inds(1);
  SetLabel(inds[0], "ind1");
  std::vector<char> names = NameSlots({"m1", "m2"});
  // [i][j][l][k], two iterations summed.
  std::vector<double> site(8);
  auto at = [](int j, int l, int k) { return SiteIndexPhased(0, j, l, k); };
  site[at(0, 0, 0)] = 0.5;
  site[at(0, 0, 1)] = 1.5;
  site[at(1, 0, 0)] = 2.0;
  site[at(1, 0, 1)] = 0.0;
  site[at(0, 1, 0)] = 0.2;
  site[at(0, 1, 1)] = 1.8;
  site[at(1, 1, 0)] = 1.0;
  site[at(1, 1, 1)] = 1.0;
  const std::string expected =
      "\n\nHere are the site by site outputs for each individual.\n"
      "See user guide for details \n"
      "   1    1 m1     ind1 2.50E-01 7.50E-01 1.00E+00 0.00E+00 \n"
      "   1    2 m2     ind1 1.00E-01 9.00E-01 5.00E-01 5.00E-01 \n"
      "\n";
  EXPECT_EQ(CaptureStream([&](FILE* f) {
              PrintSiteBySite(f, site.data(), 12, names.data(), inds.data());
            }),
            expected);
}

TEST(PrintSiteBySite, UnphasedDataFirstCopyClusterSlowest) {
  ResetReportParams();
  LINKAGE = 1;
  PHASED = 0;
  LINES = 2;
  NUMINDS = 2;
  NUMLOCI = 1;
  MAXPOPS = 2;
  BURNIN = 10;
  std::vector<IndRecord> inds(2);
  std::vector<char> names = NameSlots({"m1"});
  // Stored at [i][k2][l][k1]; the value of (first copy k1, second copy k2) of individual i
  // is 0.1 * (4 i + 2 k1 + k2 + 1), one iteration summed.
  std::vector<double> site(8);
  for (int i = 0; i < 2; ++i)
    for (int k1 = 0; k1 < 2; ++k1)
      for (int k2 = 0; k2 < 2; ++k2)
        site[SiteIndexUnphased(i, k2, 0, k1)] = 0.1 * (4 * i + 2 * k1 + k2 + 1);
  const std::string expected =
      "\n\nHere are the site by site outputs for each individual.\n"
      "See user guide for details \n"
      "   1    1 1.00E-01 2.00E-01 3.00E-01 4.00E-01 \n"
      "\n"
      "   2    1 5.00E-01 6.00E-01 7.00E-01 8.00E-01 \n"
      "\n";
  EXPECT_EQ(CaptureStream([&](FILE* f) {
              PrintSiteBySite(f, site.data(), 11, names.data(), inds.data());
            }),
            expected);
}

}  // namespace
