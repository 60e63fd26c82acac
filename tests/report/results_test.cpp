// Sections of the results file: run summary, means, ancestry table with its population rows
// and probability intervals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/message.h"
#include "report/report_fixture.h"
#include "report/results.h"
#include "support/support.h"

namespace {

// PrintSums opens its output with this line, so the PrintSums tests below put it in front of their
// expected text. The comparisons take the complete text, so one blank or line end more or less in
// the printed section is a failure.
const char kRule[] = "--------------------------------------------\n";

// The iteration count passed in includes the burn-in: 1500 with BURNIN 1000 is reported as 500
// reps, and 1001 further down as 1. The file and standard output get the same summary except for
// the line naming the output file, which standard output alone shows.
TEST(PrintMainParams, RunSummaryInFileAndOnStandardOutput) {
  ResetReportParams();
  strcpy(DATAFILE, "data.txt");
  strcpy(OUTFILE, "out");
  NUMINDS = 4;
  NUMLOCI = 10;
  MAXPOPS = 2;
  BURNIN = 1000;
  // Writable arrays rather than literals, because the argument list is an array of plain char
  // pointers. It ends in a null pointer, as a real argv does, and that entry is not part of the
  // count of 3.
  char prog[] = "quorven", opt[] = "-K", val[] = "3";
  char* argv[] = {prog, opt, val, nullptr};
  const std::string tail =
      "\n"
      "Run parameters:\n"
      "   4 individuals\n"
      "   10 loci\n"
      "   2 populations assumed\n"
      "   1000 Burn-in period\n"
      "   500 Reps\n"
      "\n";
  EXPECT_EQ(CaptureStream([&](FILE* f) { PrintMainParams(f, 1500, 3, argv); }),
            "\nCommand line arguments:   quorven -K 3 \n"
            "Input File:    data.txt\n" + tail);
  // StandardOutput() is called inside the lambda, so the stream is looked up while the capture is
  // in effect and not before it. The expected name is OUTFILE with "_f" appended.
  EXPECT_EQ(CaptureMessages([&] { PrintMainParams(StandardOutput(), 1500, 3, argv); }),
            "\nCommand line arguments:   quorven -K 3 \n"
            "Input File:    data.txt\n"
            "Output File:   out_f\n" + tail);

  // Without arguments no command line; the model notes.
  USEPOPINFO = 1;
  MIGRPRIOR = 0.05;
  NOADMIX = 1;
  STARTATPOPINFO = 1;
  RANDOMIZE = 0;
  // The count of 1 leaves only the program name, so the command line is omitted although argv
  // still holds the two further arguments. The blank line that opens the summary stays.
  EXPECT_EQ(CaptureStream([&](FILE* f) { PrintMainParams(f, 1001, 1, argv); }),
            "\n"
            "Input File:    data.txt\n"
            "\n"
            "Run parameters:\n"
            "   4 individuals\n"
            "   10 loci\n"
            "   2 populations assumed\n"
            "   1000 Burn-in period\n"
            "   1 Reps\n"
            "USEPOPINFO turned on\n"
            "MIGRPRIOR = 0.0500\n"
            "NO ADMIXTURE model assumed\n"
            "STARTATPOPINFO turned on\n"
            "RANDOMIZE turned off\n"
            "\n");
}

// Arguments of PrintSums, held as sums over the iterations after burn-in and not as means. A test
// sets the sums it needs and leaves the rest at zero. The vectors have two entries, which covers
// the tests here, none of which has more than two clusters or two individuals; a larger model
// needs longer vectors, since only bare pointers are passed on.
struct SumsInput {
  double like_sum = 0, like_sqsum = 0;
  std::vector<double> fst = {0, 0}, alpha = {0, 0}, lambda = {0, 0}, r = {0, 0}, rsq = {0, 0};
  // Takes the total iteration count: the divisor of the sums is rep - BURNIN, so BURNIN must be
  // set before the call.
  std::string Print(int rep) {
    return CaptureStream([&](FILE* f) {
      PrintSums(f, rep, like_sum, like_sqsum, fst.data(), alpha.data(), lambda.data(), r.data(),
                rsq.data());
    });
  }
};

// Count 12 with BURNIN 10 leaves two iterations: -201 / 2 = -100.5 and 3.0 / 2 = 1.5. The estimate
// and the variance are left out at this length, so like_sqsum can stay 0 although that does not
// fit the mean.
TEST(PrintSums, FewIterationsShowOnlyTheMeanLikelihood) {
  ResetReportParams();
  COMPUTEPROB = 1;
  MAXPOPS = 2;
  BURNIN = 10;
  SumsInput in;
  in.like_sum = -201;
  in.alpha = {3.0, 0};
  EXPECT_EQ(in.Print(12), std::string(kRule) +
                              "Mean value of ln likelihood = -100.5\n"
                              "Mean value of alpha         = 1.5000\n"
                              "Allele frequencies uncorrelated\n"
                              "\n");
}

TEST(PrintSums, EveryMeanPerCluster) {
  ResetReportParams();
  COMPUTEPROB = 1;
  MAXPOPS = 2;
  NUMINDS = 2;
  BURNIN = 10;
  POPALPHAS = 1;
  INFERLAMBDA = 1;
  POPSPECIFICLAMBDA = 1;
  LINKAGE = 1;
  // One rate for the whole sample, so only r[0] and rsq[0] count. With two individuals and r[1] at
  // 0, averaging over individuals by mistake would print 0.2500 instead of 0.5000.
  SINGLER = 1;
  FREQSCORR = 1;
  ONEFST = 0;
  PFROMPOPFLAGONLY = 1;
  SumsInput in;
  // Four iterations: mean -100, sample variance 6, estimate -103.
  in.like_sum = -400;
  // The sum of squares is variance * (n - 1) + mean * mean * n = 18 + 40000 = 40018. Backwards,
  // (40018 - 400 * 400 / 4) / 3 = 6, and the estimate is the mean less half the variance, -100 - 3
  // = -103.
  in.like_sqsum = 6 * 3 + 100.0 * 100.0 * 4;
  in.alpha = {2.0, 6.0};
  in.lambda = {4.0, 8.0};
  in.r = {2.0, 0};     // mean 0.5
  // 1.16 / 4 = 0.29, less the squared mean 0.25, gives 0.04, whose root is 0.2.
  in.rsq = {1.16, 0};  // mean square 0.29: standard deviation 0.2
  in.fst = {0.4, 0.8};
  EXPECT_EQ(in.Print(14), std::string(kRule) +
                              "Estimated Ln Prob of Data   = -103.0\n"
                              "Mean value of ln likelihood = -100.0\n"
                              "Variance of ln likelihood   = 6.0\n"
                              "\n"
                              "Mean value of alpha_1       = 0.5000\n"
                              "Mean value of alpha_2       = 1.5000\n"
                              "\nMean value of lambda1       = 1.0000\n"
                              "\nMean value of lambda2       = 2.0000\n"
                              "Mean value of r            = 0.5000\n"
                              "Standard deviation of r    = 0.2000\n"
                              "\n"
                              "Mean value of Fst_1         = 0.1000\n"
                              "Mean value of Fst_2         = 0.2000\n"
                              "Allele frequencies updated using individuals with POPFLAG=1 ONLY.\n"
                              "\n");
}

// COMPUTEPROB stays 0 from the reset, so no likelihood lines are expected. The alpha sum is
// nonzero on purpose: with one cluster its mean must not be printed. With SINGLER off the rate is
// averaged over individuals as well, and no standard deviation line follows.
TEST(PrintSums, SharedValuesAndNoAlphaForOneCluster) {
  ResetReportParams();
  MAXPOPS = 1;
  NUMINDS = 2;
  BURNIN = 10;
  INFERLAMBDA = 1;
  LINKAGE = 1;
  SINGLER = 0;
  FREQSCORR = 1;
  ONEFST = 1;
  SumsInput in;
  in.alpha = {4.0, 0};
  in.lambda = {4.0, 0};
  in.r = {2.0, 6.0};  // (2 + 6) / 2 individuals / 4 iterations = 1
  in.fst = {0.4, 0};
  EXPECT_EQ(in.Print(14), std::string(kRule) +
                              "\nMean value of lambda        = 1.0000\n"
                              "Mean value of r           = 1.0000\n"
                              "Mean value of Fst           = 0.1000\n"
                              "\n");
}

TEST(PrintSums, NoAlphaLineWithoutAdmixtureOrWhenAlphaPlaysNoPart) {
  // Each pass starts from a fresh reset and turns on one switch, so either one has to suppress the
  // line without the other. The alpha sums are nonzero, hence a line printed by mistake would read
  // 1.0000; the streamed index tells which pass failed.
  for (int which = 0; which < 2; ++which) {
    ResetReportParams();
    MAXPOPS = 2;
    BURNIN = 10;
    if (which == 0) NOADMIX = 1;
    else NOALPHA = 1;
    SumsInput in;
    in.alpha = {4.0, 4.0};
    EXPECT_EQ(in.Print(14), std::string(kRule) + "Allele frequencies uncorrelated\n\n") << which;
  }
}

TEST(PrintSums, ConstantRateHasZeroDeviation) {
  // A rate that stayed at 0.7 for five iterations: the difference of the two means rounds
  // below zero, which must not become the square root of a negative number.
  ResetReportParams();
  MAXPOPS = 2;
  BURNIN = 10;
  NOADMIX = 1;
  LINKAGE = 1;
  SINGLER = 1;
  SumsInput in;
  for (int it = 0; it < 5; ++it) {
    // The sums are built by repeated addition, as a run would do it, because the rounding error
    // under test comes from accumulating them; writing 3.5 directly could lose it.
    in.r[0] += 0.7;
    in.rsq[0] += 0.7 * 0.7;
  }
  // Checks that the input really rounds below zero. It stops the test otherwise, since the
  // expected 0.0000 would then prove nothing about negative differences.
  ASSERT_LT(in.rsq[0] / 5 - in.r[0] * in.r[0] / 25.0, 0.0);
  EXPECT_EQ(in.Print(15), std::string(kRule) +
                              "Mean value of r            = 0.7000\n"
                              "Standard deviation of r    = 0.0000\n"
                              "Allele frequencies uncorrelated\n"
                              "\n");
}

// The further moves' acceptance: a line per move that is on (below the blank line that ends
// the sums), none at all when every move is off; a move that made no proposal says so instead of dividing by 0.
TEST(PrintMoveAcceptance, OneLinePerMoveThatIsOn) {
  // Left as constructed, this stands for a run with every move off and must print nothing.
  MoveAcceptance off;
  MoveAcceptance marginal;
  marginal.marginal_accepted = 936;
  marginal.marginal_proposed = 3000;
  MoveAcceptance drift;
  drift.ancestral_accepted = 401;
  drift.ancestral_proposed = 1000;
  // Setting the drift counts to 0 still yields a line, "none proposed", whereas `marginal`, whose
  // drift counts keep their defaults, gets no drift line.
  drift.drift_accepted = 0;
  drift.drift_proposed = 0;
  // Copies the ancestral and drift counts and adds the marginal ones. The marginal line still
  // comes first, so the order of the lines is fixed and not that of the assignments.
  MoveAcceptance all = drift;
  all.marginal_accepted = 7;
  all.marginal_proposed = 8;
  const struct {
    const MoveAcceptance* moves;
    const char* text;
  } cases[] = {
      {&off, ""},
      {&marginal, "Acceptance rate of the marginal ancestry move   = 0.3120 (936 of 3000)\n"},
      {&drift,
       "Acceptance rate of the ancestral-frequency move = 0.4010 (401 of 1000)\n"
       "Acceptance rate of the drift moves on ln F      = none proposed\n"},
      {&all,
       "Acceptance rate of the marginal ancestry move   = 0.8750 (7 of 8)\n"
       "Acceptance rate of the ancestral-frequency move = 0.4010 (401 of 1000)\n"
       "Acceptance rate of the drift moves on ln F      = none proposed\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CaptureStream([&](FILE* f) { PrintMoveAcceptance(f, *c.moves); }), c.text);
}

// Four individuals, two lines, ten loci: 0, 1, 3 and 20 of their 20 copies missing.
struct AncestryFixture {
  std::vector<int> genotype;
  std::vector<double> qsum;
  std::vector<IndRecord> inds;
  std::vector<int> counts;
  std::vector<double> popinfo;

  // Resets the parameters and then sizes the arrays from them. A test must therefore build the
  // fixture first and set its own switches afterwards, or the reset would undo them.
  AncestryFixture() {
    ResetReportParams();
    NUMINDS = 4;
    LINES = 2;
    NUMLOCI = 10;
    MAXPOPS = 2;
    BURNIN = 10;
    genotype.assign(80, 0);
    // The single missing copy sits on the second line at the last locus, so a count that stops one
    // line or one locus early gives 0 here. One of 20 copies is the 5 in the tables below.
    genotype[GenoIndex(1, 1, 9)] = MISSING;
    genotype[GenoIndex(2, 0, 0)] = MISSING;
    genotype[GenoIndex(2, 1, 0)] = MISSING;
    genotype[GenoIndex(2, 0, 5)] = MISSING;
    for (int j = 0; j < 2; ++j)
      for (int l = 0; l < 10; ++l) genotype[GenoIndex(3, j, l)] = MISSING;
    // Ten iterations summed.
    qsum = {3.0, 7.0, 10.0, 0.0, 5.0, 5.0, 2.5, 7.5};
    inds.assign(4, IndRecord{});
    const char* labels[] = {"a1", "b22", "c333", "d4444"};
    for (int i = 0; i < 4; ++i) {
      SetLabel(inds[i], labels[i]);
      inds[i].pop = 1 + i % 2;
    }
  }
  // Count 20 less BURNIN 10 gives the ten iterations the sums stand for, so 3.0 prints as 0.300.
  // counts and popinfo are empty unless a test fills them, which it must do before turning on the
  // intervals or the population rows.
  std::string Print() {
    return CaptureStream([&](FILE* f) {
      PrintQ(f, genotype.data(), 20, qsum.data(), inds.data(), counts.data(), popinfo.data());
    });
  }
};

TEST(MissingInd, CountsEveryLocusAndLine) {
  AncestryFixture fx;
  const int expected[] = {0, 1, 3, 20};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(MissingInd(fx.genotype.data(), i), expected[i]) << i;
}

// Labels and populations are set in the records but must not show, as LABEL and POPDATA are 0. A
// two-digit percentage takes one leading blank less, which keeps the colons in line; 100 moves its
// colon one place to the right.
TEST(PrintQ, PlainTableAlignsOneAndTwoDigitPercentages) {
  AncestryFixture fx;
  EXPECT_EQ(fx.Print(),
            "\nInferred ancestry of individuals:\n"
            "     (%Miss) :  Inferred clusters\n"
            "  1    (0)   :  0.300 0.700 \n"
            "  2    (5)   :  1.000 0.000 \n"
            "  3   (15)   :  0.500 0.500 \n"
            "  4   (100)   :  0.250 0.750 \n");
}

TEST(PrintQ, MissingPercentageTruncatedAndAligned) {
  // 100 copies per individual (one line, 100 loci), so the count is the percentage; with
  // 8 copies, 1 missing is 12.5%, truncated to 12.
  struct Case {
    int lines, loci, missing;
    const char* field;
  } cases[] = {{1, 100, 0, "   (0)   "},   {1, 100, 9, "   (9)   "},  {1, 100, 10, "  (10)   "},
               {1, 100, 99, "  (99)   "}, {1, 100, 100, "  (100)   "}, {2, 4, 1, "  (12)   "}};
  for (const Case& c : cases) {
    ResetReportParams();
    NUMINDS = 1;
    MAXPOPS = 1;
    LINES = c.lines;
    NUMLOCI = c.loci;
    BURNIN = 0;
    std::vector<int> genotype(static_cast<size_t>(c.lines * c.loci), 1);
    // With one individual all entries belong to it, so filling the first ones works whatever the
    // order of lines and loci.
    for (int x = 0; x < c.missing; ++x) genotype[x] = MISSING;
    std::vector<double> qsum = {2.0};
    std::vector<IndRecord> inds(1);
    std::string out = CaptureStream([&](FILE* f) {
      PrintQ(f, genotype.data(), 2, qsum.data(), inds.data(), nullptr, nullptr);
    });
    // Searching for the line end plus "  1 " skips the headings, and + 1 drops that line end. If
    // the row is not found, npos + 1 wraps to 0 and the complete output appears in the failure
    // message.
    EXPECT_EQ(out.substr(out.find("\n  1 ") + 1),
              std::string("  1 ") + c.field + ":  1.000 \n")
        << c.missing << " of " << c.lines * c.loci;
  }
}

TEST(PrintQ, LabelsAndPopulations) {
  AncestryFixture fx;
  LABEL = 1;
  POPDATA = 1;
  EXPECT_EQ(fx.Print(),
            "\nInferred ancestry of individuals:\n"
            "        Label (%Miss) Pop:  Inferred clusters\n"
            "  1       a1    (0)    1 :  0.300 0.700 \n"
            "  2      b22    (5)    2 :  1.000 0.000 \n"
            "  3     c333   (15)    1 :  0.500 0.500 \n"
            "  4    d4444   (100)    2 :  0.250 0.750 \n");
}

TEST(PrintQ, IntervalsFollowTheMeans) {
  AncestryFixture fx;
  NUMINDS = 1;
  ANCESTDIST = 1;
  NUMBOXES = 20;
  ANCESTPINT = 0.9;
  // One count for each of the 2 clusters and 20 boxes of the one individual left. Boxes are 1 / 20
  // wide, so box 6 spans 0.300 to 0.350 and box 14 spans 0.700 to 0.750; with all ten iterations
  // in one box, the interval is that box.
  fx.counts.assign(2 * 20, 0);
  fx.counts[AncestDistIndex(0, 0, 6)] = 10;
  fx.counts[AncestDistIndex(0, 1, 14)] = 10;
  EXPECT_EQ(fx.Print(),
            "\nInferred ancestry of individuals:\n"
            "     (%Miss) :  Inferred clusters (and 90% probability intervals)\n"
            "  1    (0)   :  0.300 0.700     (0.300,0.350) (0.700,0.750) \n");
}

// The flagged individual shows popinfo means, 9.0 / 10 = 0.900 for its own population, in place of
// the 0.300 and 0.700 its qsum would give. The other one keeps the ordinary row with intervals, so
// both kinds of row meet in one table.
TEST(PrintQ, PopulationInformationRowsOnlyForFlaggedIndividuals) {
  AncestryFixture fx;
  NUMINDS = 2;
  USEPOPINFO = 1;
  POPDATA = 1;
  ANCESTDIST = 1;
  NUMBOXES = 10;
  GENSBACK = 0;
  fx.inds[0].popflag = 1;  // population 1
  fx.inds[1].popflag = 0;  // population 2
  fx.qsum = {3.0, 7.0, 2.5, 7.5};
  // Two individuals, two populations and GENSBACK + 1 = 1 generation.
  fx.popinfo.assign(2 * 2 * 1, 0.0);
  fx.popinfo[PopInfoIndex(0, 0, 0)] = 9.0;
  fx.popinfo[PopInfoIndex(0, 1, 0)] = 1.0;
  fx.counts.assign(2 * 2 * 10, 0);
  fx.counts[AncestDistIndex(0, 0, 5)] = 10;  // never shown: flagged
  fx.counts[AncestDistIndex(1, 0, 2)] = 10;
  fx.counts[AncestDistIndex(1, 1, 7)] = 10;
  EXPECT_EQ(fx.Print(),
            "\nInferred ancestry of individuals:\n"
            "Probability of being from assumed population | prob of other pops\n"
            "     (%Miss) Pop\n"
            "  1    (0)    1 :  0.900 | Pop 2: 0.100  |  \n"
            "  2    (5)    2 :  0.250 0.750     (0.200,0.300) (0.700,0.800) \n");
}

// Only the own-population sum changes between cases, so the stars follow from it alone. Means of
// 0.1, 0.3 and 0.5 already belong to the milder class: 0.05 gets three stars but 0.1 two, 0.2 two
// but 0.3 one, 0.4 one but 0.5 none.
TEST(PrintGeogQ, OtherPopulationsPerGenerationAndDoubtMarkers) {
  ResetReportParams();
  NUMINDS = 2;
  MAXPOPS = 3;
  GENSBACK = 1;
  BURNIN = 10;
  struct Case {
    double own_sum;
    const char* stars;
  } cases[] = {{0.5, "***"}, {1.0, "**"}, {2.0, "**"}, {3.0, "*"},
               {4.0, "*"},   {5.0, ""},   {6.0, ""}};
  for (const Case& c : cases) {
    // Individual 2, given population 2; ten iterations summed.
    std::vector<double> probs(2 * 3 * 2, 0.0);
    // PopInfoIndex counts individuals and populations from 0, so this is population 2 of the
    // second individual, generation 0. The call below passes the individual from 0 but the
    // population from 1.
    probs[PopInfoIndex(1, 1, 0)] = c.own_sum;
    probs[PopInfoIndex(1, 0, 0)] = 3.0;
    probs[PopInfoIndex(1, 0, 1)] = 1.0;
    probs[PopInfoIndex(1, 2, 0)] = 4.0;
    probs[PopInfoIndex(1, 2, 1)] = 0.0;
    char own[16];
    snprintf(own, sizeof own, "%1.3f", c.own_sum / 10);
    EXPECT_EQ(CaptureStream([&](FILE* f) { PrintGeogQ(f, 1, 2, probs.data(), 20); }),
              std::string(own) + " | Pop 1: 0.300 0.100  | Pop 3: 0.400 0.000  |  " + c.stars)
        << "own " << c.own_sum / 10;
  }
}

TEST(PrintAncestDist, IntervalBoundsFromTheCumulativeCounts) {
  struct Case {
    const char* name;
    double pint;
    int n;
    std::vector<std::pair<int, int>> cluster0, cluster1;  // (box, count)
    const char* expected;
  } cases[] = {
      {"narrow top and bottom boxes", 0.9, 10, {{19, 10}}, {{0, 10}},
       "    (0.950,1.000) (0.000,0.050) "},
      {"spread", 0.9, 10, {{2, 1}, {5, 3}, {8, 5}, {12, 1}}, {{0, 10}},
       "    (0.100,0.650) (0.000,0.050) "},
      // Both bounds need the cumulative count strictly above the threshold (25 and 75).
      {"thresholds reached exactly", 0.5, 100, {{0, 25}, {1, 1}, {3, 49}, {4, 25}}, {{10, 100}},
       "    (0.050,0.250) (0.500,0.550) "},
  };
  for (const Case& c : cases) {
    ResetReportParams();
    NUMINDS = 2;
    MAXPOPS = 2;
    NUMBOXES = 20;
    BURNIN = 10;
    ANCESTPINT = c.pint;
    std::vector<int> counts(2 * 2 * 20, 0);
    // The first individual's counts must not be read for the second.
    counts[AncestDistIndex(0, 0, 10)] = c.n;
    counts[AncestDistIndex(0, 1, 10)] = c.n;
    for (auto [b, h] : c.cluster0) counts[AncestDistIndex(1, 0, b)] = h;
    for (auto [b, h] : c.cluster1) counts[AncestDistIndex(1, 1, b)] = h;
    // The count 10 + n makes the iterations after burn-in equal to the sum of each cluster's
    // counts, which the thresholds rely on.
    EXPECT_EQ(CaptureStream([&](FILE* f) { PrintAncestDist(f, counts.data(), 1, 10 + c.n); }),
              c.expected)
        << c.name;
  }
}

}  // namespace
