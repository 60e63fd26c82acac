// Allele-frequency listing, marker names and the missing-data counts per locus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/allele_freqs.h"
#include "report/report_fixture.h"
#include "support/support.h"

namespace {

// Two individuals, two lines, two loci; the second locus is missing everywhere.
// Locus 1 has the allele values 12 and 7, met in that order, and one missing copy of four.
struct ListingFixture {
  std::vector<int> genotype;
  std::vector<double> psum, epssum;
  std::vector<int> translation, num_alleles;
  std::vector<char> names;

  ListingFixture() {
    ResetReportParams();
    NUMINDS = 2;
    LINES = 2;
    NUMLOCI = 2;
    MAXPOPS = 2;
    MAXALLELES = 2;
    BURNIN = 10;
    MARKERNAMES = 1;
    const int M = MISSING;
    // [i][j][l]
    genotype = {0, M, 1, M, M, M, 0, M};
    translation = {12, 7, 0, 0};
    num_alleles = {2, 0};
    // [l][k][a], four iterations summed.
    psum = {2.0, 2.0, 1.0, 3.0, 0, 0, 0, 0};
    epssum = {1.8, 2.2, 0, 0};
    names = NameSlots({"locA", ""});
  }
  std::string Print(int rep) {
    return CaptureStream([&](FILE* f) {
      PrintP(f, rep, genotype.data(), psum.data(), translation.data(), num_alleles.data(),
             epssum.data(), names.data());
    });
  }
};

TEST(PrintP, ListingInAlleleIndexOrderWithMissingShares) {
  ListingFixture fx;
  const std::string expected =
      "\n\nEstimated Allele Frequencies in each population\n"
      "\n\n"
      "Locus 1 : locA \n"
      "2 alleles\n"
      "25.0% missing data\n"
      "  12   0.500 0.250 \n"
      "   7   0.500 0.750 \n"
      "\n"
      "Locus 2 : XXX \n"
      "0 alleles\n"
      "100.0% missing data\n"
      "\n";
  EXPECT_EQ(fx.Print(14), expected);
}

TEST(PrintP, AncestralColumnUnderCorrelatedFrequencies) {
  ListingFixture fx;
  FREQSCORR = 1;
  MARKERNAMES = 0;
  const std::string expected =
      "\n\nEstimated Allele Frequencies in each population\n"
      "First column gives estimated ancestral frequencies\n"
      "\n\n"
      "Locus 1 : \n"
      "2 alleles\n"
      "25.0% missing data\n"
      "  12   (0.450) 0.500 0.250 \n"
      "   7   (0.550) 0.500 0.750 \n"
      "\n"
      "Locus 2 : \n"
      "0 alleles\n"
      "100.0% missing data\n"
      "\n";
  EXPECT_EQ(fx.Print(14), expected);
}

TEST(MissingLoc, CountsEveryLineOfEveryIndividual) {
  // A locus missing everywhere counts NUMINDS * LINES whatever the ploidy; the other locus
  // has exactly one missing copy, on the last line of the last individual.
  for (int lines : {1, 2, 3}) {
    ResetReportParams();
    NUMINDS = 3;
    LINES = lines;
    NUMLOCI = 2;
    std::vector<int> genotype(static_cast<size_t>(NUMINDS * LINES * NUMLOCI), 0);
    for (int i = 0; i < NUMINDS; ++i)
      for (int j = 0; j < LINES; ++j) genotype[GenoIndex(i, j, 1)] = MISSING;
    genotype[GenoIndex(NUMINDS - 1, LINES - 1, 0)] = MISSING;
    EXPECT_EQ(MissingLoc(genotype.data(), 1), NUMINDS * LINES) << "LINES " << lines;
    EXPECT_EQ(MissingLoc(genotype.data(), 0), 1) << "LINES " << lines;
  }
}

TEST(PrintGeneName, SlotsEmptyAndFull) {
  ResetReportParams();
  // Slot 0: 14 characters; slot 1: empty; slot 2: fills all 15 characters without a
  // terminator, so only its own characters may be written; slot 3 follows it.
  std::vector<char> names = NameSlots({"ABCDEFGHIJKLMN", "", "OPQRSTUVWXYZ123", "next"});
  struct Case {
    int slot;
    const char* expected;
  } cases[] = {{0, "ABCDEFGHIJKLMN "}, {1, "XXX "}, {2, "OPQRSTUVWXYZ123 "}, {3, "next "}};
  for (const Case& c : cases)
    EXPECT_EQ(CaptureStream([&](FILE* f) { PrintGeneName(f, c.slot, names.data()); }),
              c.expected)
        << "slot " << c.slot;
}

TEST(PrintNonpolymorphicP, NumberedAfterTheModelledLoci) {
  ResetReportParams();
  NUMLOCI = 3;
  MAXPOPS = 2;
  MARKERNAMES = 1;
  NONPOLYMORPHICMARKERS = 2;
  std::vector<int> alleles = {5, 123};
  std::vector<char> names = NameSlots({"np1", ""});
  const std::string plain =
      "\n\n here are the non polymorphic markers, helpfully in the same format \n"
      "\n\n"
      "Locus 4 : np1 \n"
      "1 allele\n"
      "0.0% missing data\n"
      "   5   1.0 1.0 \n"
      "\n"
      "Locus 5 : XXX \n"
      "1 allele\n"
      "0.0% missing data\n"
      " 123   1.0 1.0 \n"
      "\n";
  EXPECT_EQ(CaptureStream([&](FILE* f) { PrintNonpolymorphicP(f, alleles.data(), names.data()); }),
            plain);

  FREQSCORR = 1;
  MARKERNAMES = 0;
  const std::string correlated =
      "\n\n here are the non polymorphic markers, helpfully in the same format \n"
      "as before, first column gives estimated ancestral frequencies\n"
      "\n\n"
      "Locus 4 : \n"
      "1 allele\n"
      "0.0% missing data\n"
      "   5   1.0 1.0 1.0 \n"
      "\n"
      "Locus 5 : \n"
      "1 allele\n"
      "0.0% missing data\n"
      " 123   1.0 1.0 1.0 \n"
      "\n";
  EXPECT_EQ(CaptureStream([&](FILE* f) { PrintNonpolymorphicP(f, alleles.data(), names.data()); }),
            correlated);
}

}  // namespace
