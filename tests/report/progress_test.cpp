// Progress rows, their header and the burn-in messages on standard output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/message.h"
#include "report/progress.h"
#include "report/report_fixture.h"
#include "support/support.h"

namespace {

// A model state whose log likelihood is known: every copy is allele 0, whose frequency is
// 0.5 in every cluster, so the likelihood is NUMINDS * NUMLOCI * LINES * ln 0.5.
// With one individual, one line and ten loci that is -6.93, printed "-7".
struct ProgressFixture {
  std::vector<int> genotype, num_alleles;
  std::vector<double> alpha, fst, p, q, r, lambda;
  std::vector<IndRecord> inds;
  double location_r = 1.0;

  explicit ProgressFixture(int maxpops, int numinds = 1) {
    ResetReportParams();
    MAXPOPS = maxpops;
    NUMINDS = numinds;
    LINES = 1;
    NUMLOCI = 10;
    MAXALLELES = 2;
    genotype.assign(static_cast<size_t>(NUMINDS * LINES * NUMLOCI), 0);
    num_alleles.assign(NUMLOCI, 2);
    p.assign(static_cast<size_t>(NUMLOCI * MAXPOPS * MAXALLELES), 0.5);
    q.assign(static_cast<size_t>(NUMINDS * MAXPOPS), 1.0 / MAXPOPS);
    alpha.assign(MAXPOPS, 1.0);
    fst.assign(MAXPOPS, 0.5);
    lambda.assign(MAXPOPS, 1.0);
    r.assign(NUMINDS, 0.0);
    inds.assign(NUMINDS, IndRecord{});
  }
  void Update(int rep, double current = 0, double sum = 0, double sqsum = 0,
              double linkage = 0) {
    PrintUpdate(rep, genotype.data(), alpha.data(), fst.data(), p.data(), q.data(), current, sum,
                sqsum, num_alleles.data(), r.data(), lambda.data(), inds.data(), linkage,
                location_r);
  }
  std::string Row(int rep, double current = 0, double sum = 0, double sqsum = 0,
                  double linkage = 0) {
    return CaptureMessages([&] { Update(rep, current, sum, sqsum, linkage); });
  }
};

// Likelihood sums of n iterations with the given mean and sample variance.
struct LikeSums {
  double sum, sqsum;
};
LikeSums SumsFor(int n, double mean, double variance) {
  return {mean * n, variance * (n - 1) + mean * mean * n};
}

TEST(PrintUpdate, BurnInEndsOnARowThenEstimatesFollow) {
  ProgressFixture fx(2);
  BURNIN = 1000;
  NUMREPS = 2000;
  UPDATEFREQ = 100;
  COMPUTEPROB = 1;
  const std::string header = "\n Rep#:   " " " "Alpha  " " " "   Ln Like " "\n";
  const std::string header_est = "\n Rep#:   " " " "Alpha  " " " "   Ln Like " " Est Ln P(D)" "\n";

  EXPECT_EQ(fx.Row(100), header + "  100:    1.000    " "  -7  " "\n");
  // During burn-in a header comes before every tenth row, counted from iteration 0.
  EXPECT_EQ(fx.Row(900), "  900:    1.000    " "  -7  " "\n");
  EXPECT_EQ(fx.Row(1000), " 1000:    1.000    " "  -7  " "\n" "\nBURNIN completed" + header_est);

  // The first two iterations after burn-in still show the likelihood of the current state.
  LikeSums two = SumsFor(2, -123, 4);
  EXPECT_EQ(fx.Row(1002, -123.4, two.sum, two.sqsum),
            "\nBURNIN completed 1002:    1.000    " "  -7  " "\n");
  LikeSums three = SumsFor(3, -123, 4);  // estimate -123 - 4 / 2 = -125
  EXPECT_EQ(fx.Row(1003, -123.4, three.sum, three.sqsum),
            "\nBURNIN completed 1003:    1.000    " "  -123  " "  -125 " "\n");

  LikeSums s100 = SumsFor(100, -120, 10);  // estimate -125
  EXPECT_EQ(fx.Row(1100, -123.4, s100.sum, s100.sqsum),
            " 1100:    1.000    " "  -123  " "  -125 " "\n");
  // After burn-in the header comes every tenth row counted from iteration BURNIN.
  LikeSums s1000 = SumsFor(1000, -120, 10);
  EXPECT_EQ(fx.Row(2000, -121.6, s1000.sum, s1000.sqsum),
            header_est + " 2000:    1.000    " "  -122  " "  -125 " "\n");
  // The last row of the run has no header although one would be due.
  LikeSums s2000 = SumsFor(2000, -120, 10);
  EXPECT_EQ(fx.Row(3000, -121.6, s2000.sum, s2000.sqsum),
            " 3000:    1.000    " "  -122  " "  -125 " "\n");
}

TEST(PrintUpdate, BurnInMessageContinuesTheLineOfTheFirstLaterRow) {
  ProgressFixture fx(2);
  BURNIN = 1005;
  NUMREPS = 100;
  UPDATEFREQ = 10;
  COMPUTEPROB = 0;
  const std::string header = "\n Rep#:   " " " "Alpha  " " " "\n";
  EXPECT_EQ(fx.Row(10), header + "   10:    1.000    \n");
  EXPECT_EQ(fx.Row(1000), header + " 1000:    1.000    \n");
  EXPECT_EQ(fx.Row(1010), "\nBURNIN completed 1010:    1.000    \n");
  EXPECT_EQ(fx.Row(1100), " 1100:    1.000    \n");
  // 1105 is the last count and not a multiple of UPDATEFREQ: a row without a header.
  EXPECT_EQ(fx.Row(1105), " 1105:    1.000    \n");
  NUMREPS = 200;
  EXPECT_EQ(fx.Row(1105), header + " 1105:    1.000    \n");
}

TEST(PrintUpdate, EveryIterationWithAHeaderEveryTenRows) {
  ProgressFixture fx(2);
  BURNIN = 5;
  NUMREPS = 25;
  UPDATEFREQ = 1;
  const std::string header = "\n Rep#:   " " " "Alpha  " " " "\n";
  std::string expected;
  for (int rep = 1; rep <= 30; ++rep) {
    // Headers before rows 1 (the first), 15 and 25 (ten and twenty after burn-in); none
    // before 30, the last row.
    if (rep == 1 || rep == 15 || rep == 25) expected += header;
    char row[32];
    snprintf(row, sizeof row, "%5d:    1.000    \n", rep);
    expected += row;
    if (rep == 5) expected += "\nBURNIN completed" + header;
  }
  EXPECT_EQ(CaptureMessages([&] {
              for (int rep = 1; rep <= 30; ++rep) fx.Update(rep);
            }),
            expected);
}

TEST(PrintBanner, WidensWithTheDigitsOfTheCount) {
  struct Case {
    int rep;
    int lead, mid;
  } cases[] = {{1, 0, 0}, {99999, 0, 0}, {100000, 1, 0}, {123456789, 4, 0}, {1000000000, 5, 1}};
  for (const Case& c : cases) {
    ResetReportParams();
    MAXPOPS = 2;
    BURNIN = 0;
    COMPUTEPROB = 1;
    const std::string expected = "\n" + std::string(c.lead, ' ') + " Rep#:   " " " "Alpha  " " " +
                                 "   Ln Like " + std::string(c.mid, ' ') + " Est Ln P(D)" + "\n";
    EXPECT_EQ(CaptureMessages([&] { PrintBanner(c.rep); }), expected) << "rep " << c.rep;
  }
}

TEST(PrintUpdate, LargeCountsKeepTheirDigits) {
  ProgressFixture fx(2);
  BURNIN = 1000;
  NUMREPS = 1000000;
  UPDATEFREQ = 100;
  EXPECT_EQ(fx.Row(123400), "123400:    1.000    \n");
}

TEST(PrintUpdate, TwelveClusterAlphasAlignWithTheirLabels) {
  ProgressFixture fx(12);
  POPALPHAS = 1;
  BURNIN = 1000;
  NUMREPS = 1000;
  UPDATEFREQ = 100;
  for (int k = 0; k < 12; ++k) fx.alpha[k] = 0.1 * (k + 1);
  const std::string header =
      "\n Rep#:   " " "
      "Alpha1 Alpha2 Alpha3 Alpha4 Alpha5 Alpha6 Alpha7 Alpha8 Alpha9 Alpha10 Alpha11 Alpha12 "
      " " "\n";
  const std::string row =
      "  100:    "
      "0.100  0.200  0.300  0.400  0.500  0.600  0.700  0.800  0.900  1.000   1.100   1.200   "
      "  " "\n";
  EXPECT_EQ(fx.Row(100), header + row);
}

TEST(PrintUpdate, EveryColumnUnderLinkage) {
  ProgressFixture fx(2);
  LINKAGE = 1;
  SINGLER = 1;
  ADMBURNIN = 50;
  BURNIN = 100;
  NUMREPS = 2000;
  UPDATEFREQ = 10;
  PRINTLAMBDA = 1;
  POPSPECIFICLAMBDA = 1;
  FREQSCORR = 1;
  ONEFST = 0;
  PRINTKLD = 1;
  COMPUTEPROB = 1;
  fx.r = {0.5};
  fx.lambda = {1.0, 2.0};
  fx.fst = {0.05, 0.1};
  LikeSums s = SumsFor(1000, -250, 4);  // estimate -252
  const std::string header = "\n Rep#:   " " r           " "Lambda1 Lambda2 " " " "Alpha  "
                             "   " " F1   " " F2   " " " " D1,2 " "   Ln Like " " Est Ln P(D)"
                             "\n";
  const std::string row = " 1100:    " "0.500000000  " "1.00    2.00    " "1.000  "
                          "  " "0.050 0.100 " "   " "0.000 " "  -251  " "  -252 " "\n";
  EXPECT_EQ(fx.Row(1100, 0, s.sum, s.sqsum, -250.6), header + row);

  // One Fst, one Lambda and the mean recombination rate.
  ProgressFixture fy(2, 2);
  LINKAGE = 1;
  SINGLER = 0;
  ADMBURNIN = 50;
  BURNIN = 100;
  NUMREPS = 2000;
  UPDATEFREQ = 10;
  PRINTLAMBDA = 1;
  FREQSCORR = 1;
  ONEFST = 1;
  COMPUTEPROB = 1;
  fy.r = {0.5, 1.5};
  fy.fst = {0.05, 0.1};
  LikeSums t = SumsFor(1010, -250, 4);
  EXPECT_EQ(fy.Row(1110, 0, t.sum, t.sqsum, -250.6),
            " 1110:    " "1.000000000   " "1.00    " "1.000  " "  " "0.050 " "   " "  -251  "
            "  -252 " "\n");
  EXPECT_EQ(CaptureMessages([] { PrintBanner(1110); }),
            "\n Rep#:   " " r           " "Lambda  " " " "Alpha  " "   " "Fst   " " "
            "   Ln Like " " Est Ln P(D)" "\n");
}

TEST(PrintUpdate, RecombinationBurnInMessageAndLikelihoodSource) {
  ProgressFixture fx(2, 2);  // likelihood 20 ln 0.5 = -13.86, printed "-14"
  LINKAGE = 1;
  SINGLER = 0;
  ADMBURNIN = 500;
  BURNIN = 1000;
  NUMREPS = 1000;
  UPDATEFREQ = 100;
  COMPUTEPROB = 1;
  fx.r = {0.5, 1.5};
  // Before ADMBURNIN: no rate column.
  EXPECT_EQ(fx.Row(400, 0, 0, 0, -99), "  400:    1.000    " "  -14  " "\n");
  // At ADMBURNIN: the message, a header with the rate column, and the likelihood of the
  // current state, since the linkage update has not run yet in this iteration.
  EXPECT_EQ(fx.Row(500, 0, 0, 0, -99),
            "\nNo recombination Burnin complete.  Current rec = 1.000"
            "\n Rep#:   " " r           " " " "Alpha  " " " "   Ln Like " "\n"
            "  500:    1.000000000   1.000    " "  -14  " "\n");
  // The linkage update first runs in the iteration with index ADMBURNIN + 1 (count 502), so
  // a row for count 501 (a last row inside the window) still shows the current state's.
  EXPECT_EQ(fx.Row(501, 0, 0, 0, -99),
            "\nNo recombination Burnin complete.  Current rec = 1.000"
            "\n Rep#:   " " r           " " " "Alpha  " " " "   Ln Like " "\n"
            "  501:    1.000000000   1.000    " "  -14  " "\n");
  // Afterwards the linkage update's likelihood.
  EXPECT_EQ(fx.Row(600, 0, 0, 0, -99), "  600:    1.000000000   1.000    " "  -99  " "\n");
}

TEST(PrintUpdate, AdmixtureBurnInMessage) {
  struct Case {
    int popalphas, admburnin, rep;
    const char* message;
  } cases[] = {
      {1, 500, 500, "\nAdmixture Burnin complete.  Current alphas = 0.100 0.200 0.300 \n\n"},
      {0, 500, 500, "\nAdmixture Burnin complete.  Current alpha = 0.100 \n\n"},
      {0, 500, 550, "\nAdmixture Burnin complete.  Current alpha = 0.100 \n\n"},
      {0, 500, 600, ""},
      {0, 0, 50, ""},
  };
  for (const Case& c : cases) {
    ProgressFixture fx(3);
    NOADMIX = 1;
    POPALPHAS = c.popalphas;
    ADMBURNIN = c.admburnin;
    BURNIN = 1000;
    NUMREPS = 1000;
    UPDATEFREQ = 100;
    fx.alpha = {0.1, 0.2, 0.3};
    char row[32];
    snprintf(row, sizeof row, "%5d:      \n", c.rep);
    EXPECT_EQ(fx.Row(c.rep), std::string(c.message) + row)
        << "POPALPHAS " << c.popalphas << " ADMBURNIN " << c.admburnin << " rep " << c.rep;
  }
}

// Under LOCPRIOR the rows carry r after Alpha, 9 characters and two blanks, with "LocR"
// right-aligned over it; without Alpha (no admixture) the header stands one character left of
// the rows, as the columns after it already do. The rest of the row is as without it.
TEST(PrintUpdate, TheLocationPriorsRInAColumnOfItsOwn) {
  const char* admixture =
      "\n Rep#:   " " " "Alpha  " "     LocR  " "   " "Fst   " " " "   Ln Like " "\n";
  struct Case {
    int noadmix;
    double r;
    const char* header;
    const char* row;
  } cases[] = {
      {0, 1.0, admixture,
       "  100:    " "1.000  " "    1.000  " "  " "0.500 " "   " "  -7  " "\n"},
      // The ends of its range: the widest value fills the 9 characters.
      {0, 0.001, admixture,
       "  100:    " "1.000  " "    0.001  " "  " "0.500 " "   " "  -7  " "\n"},
      {0, 10000.0, admixture,
       "  100:    " "1.000  " "10000.000  " "  " "0.500 " "   " "  -7  " "\n"},
      {1, 23.45678, "\n Rep#:   " "      LocR " "   " "Fst   " " " "   Ln Like " "\n",
       "  100:    " "   23.457  " "  " "0.500 " "   " "  -7  " "\n"},
  };
  for (const Case& c : cases) {
    ProgressFixture fx(2);
    LOCPRIOR = 1;
    NOADMIX = c.noadmix;
    FREQSCORR = 1;
    ONEFST = 1;
    COMPUTEPROB = 1;
    BURNIN = 1000;
    NUMREPS = 1000;
    UPDATEFREQ = 100;
    fx.location_r = c.r;
    const std::string row = fx.Row(100);
    EXPECT_EQ(row, std::string(c.header) + c.row) << "NOADMIX " << c.noadmix << " r " << c.r;
    // The header's "LocR" ends where the value ends (the header starts with a line end).
    const std::string header(c.header), line(c.row);
    char value[16];
    snprintf(value, sizeof value, "%9.3f", c.r);
    EXPECT_EQ(header.find("LocR") + 3 - 1, line.rfind(value) + 8) << "NOADMIX " << c.noadmix;
  }
  // Without the location prior, no column.
  ProgressFixture plain(2);
  BURNIN = 1000;
  NUMREPS = 1000;
  UPDATEFREQ = 100;
  plain.location_r = 5.0;
  EXPECT_EQ(plain.Row(100), "\n Rep#:   " " " "Alpha  " " " "\n" "  100:    1.000    \n");
}

TEST(PrintUpdate, MembershipOfTheCurrentStateBeforeAHeader) {
  ProgressFixture fx(2);
  PRINTQSUM = 1;
  BURNIN = 1000;
  NUMREPS = 1000;
  UPDATEFREQ = 100;
  fx.q = {0.25, 0.75};
  const std::string membership =
      "\n--------------------------------------------\n"
      "Overall proportion of membership of the\n"
      "sample in each of the 2 clusters\n\n"
      "Inferred Clusters\n"
      "  1      2    \n"
      "0.250  0.750  \n\n"
      "--------------------------------------------\n";
  const std::string header = "\n Rep#:   " " " "Alpha  " " " "\n";
  EXPECT_EQ(fx.Row(100), membership + header + "  100:    1.000    \n");
  // Not before the header of the very first iteration, nor with a single cluster.
  UPDATEFREQ = 1;
  EXPECT_EQ(fx.Row(1), header + "    1:    1.000    \n");
  ProgressFixture one(1);
  PRINTQSUM = 1;
  BURNIN = 1000;
  NUMREPS = 1000;
  UPDATEFREQ = 100;
  EXPECT_EQ(one.Row(100), header + "  100:    1.000    \n");
}

TEST(PrintUpdate, FlushesEveryRow) {
  ProgressFixture fx(2);
  BURNIN = 1000;
  NUMREPS = 1000;
  UPDATEFREQ = 100;
  char* buf = nullptr;
  size_t len = 0;
  FILE* stream = open_memstream(&buf, &len);
  FILE* saved = MessageStream;
  MessageStream = stream;
  fx.Update(200);
  // A memory stream publishes its contents only when it is flushed.
  const std::string seen(buf ? buf : "", len);
  MessageStream = saved;
  fclose(stream);
  free(buf);
  EXPECT_EQ(seen, "  200:    1.000    \n");
}

}  // namespace
