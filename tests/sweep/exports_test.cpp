// The summary's files for other programs, worked out by hand from hand-written runs: the
// labelled ancestry with each individual's spread carried through the alignment, the inputs
// of pong, aligners, mode finders and bar-plot drawing programs, the zip archives, the runs'
// warnings, the options kept in the folder and the excerpt of a failed run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/support.h"
#include "sweep/summary.h"
#include "sweep/sweep.h"

namespace {

// One run of four individuals (a1 .. a4, populations 1 1 2 2) at K = 2, its ancestry table
// with probability intervals and its file of standard deviations, all in the run's own
// cluster order.
struct HandRun {
  double lnpd;
  std::vector<double> q, sd, low, high;  // 4 x 2
};

const int kMissing[4] = {0, 0, 25, 0};

std::string ResultsWithIntervals(const HandRun& r) {
  char buf[160];
  std::string t = "Command line arguments:   quorven -K 2 -S 1\nInput File:    data.txt\n\n"
                  "Run parameters:\n   4 individuals\n   5 loci\n   2 populations assumed\n"
                  "   100 Burn-in period\n   200 Reps\n\n";
  snprintf(buf, sizeof buf, "Estimated Ln Prob of Data   = %1.1f\nMean value of ln likelihood = "
           "%1.1f\nVariance of ln likelihood   = 10.0\nMean value of alpha         = 0.5000\n",
           r.lnpd, r.lnpd + 10);
  t += buf;
  t += "\nInferred ancestry of individuals:\n"
       "        Label (%Miss) Pop:  Inferred clusters (and 90% probability intervals)\n";
  for (int i = 0; i < 4; ++i) {
    snprintf(buf, sizeof buf, "%3d %8s  (%d)   %2d :  %1.3f %1.3f     (%1.3f,%1.3f) (%1.3f,%1.3f) \n",
             i + 1, ("a" + std::to_string(i + 1)).c_str(), kMissing[i], i < 2 ? 1 : 2,
             r.q[2 * i], r.q[2 * i + 1], r.low[2 * i], r.high[2 * i], r.low[2 * i + 1],
             r.high[2 * i + 1]);
    t += buf;
  }
  return t + "\n\nEstimated Allele Frequencies in each population\n";
}

std::string SpreadText(const HandRun& r) {
  char buf[96];
  std::string t;
  for (int i = 0; i < 4; ++i) {
    snprintf(buf, sizeof buf, "%12s %2d %1.4f %1.4f \n", ("a" + std::to_string(i + 1)).c_str(),
             i < 2 ? 1 : 2, r.sd[2 * i], r.sd[2 * i + 1]);
    t += buf;
  }
  return t;
}

// The two columns of every row swapped.
std::vector<double> Swapped(const std::vector<double>& v) {
  std::vector<double> out(v.size());
  for (size_t i = 0; i + 1 < v.size(); i += 2) out[i] = v[i + 1], out[i + 1] = v[i];
  return out;
}

// Replicate 1 as it stands; replicate 2 with its clusters the other way round, which the
// alignment undoes. In replicate 1's order they differ only in individual a1:
//   a1  q (0.9, 0.1) sd (0.1, 0.3)   and   q (0.8, 0.2) sd (0.2, 0.4)
// so that its mean is (0.85, 0.15) and the standard deviation of the two runs' draws together
// is sqrt(mean(sd^2 + q^2) - mean^2):
//   cluster 1: (0.01 + 0.81 + 0.04 + 0.64) / 2 - 0.85^2 = 0.75 - 0.7225 = 0.0275 -> 0.165831
//   cluster 2: (0.09 + 0.01 + 0.16 + 0.04) / 2 - 0.15^2 = 0.15 - 0.0225 = 0.1275 -> 0.357071
// The others are the same in both runs, their deviations those of each run.
class SummaryExports : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir();
    HandRun one{-900,
                {0.9, 0.1, 0.8, 0.2, 0.2, 0.8, 0.1, 0.9},
                {0.1, 0.3, 0.05, 0.05, 0.0, 0.0, 0.02, 0.02},
                {0.7, 0.0, 0.7, 0.1, 0.1, 0.7, 0.0, 0.8},
                {1.0, 0.3, 0.9, 0.3, 0.3, 0.9, 0.2, 1.0}};
    HandRun two{-901,
                {0.8, 0.2, 0.8, 0.2, 0.2, 0.8, 0.1, 0.9},
                {0.2, 0.4, 0.05, 0.05, 0.0, 0.0, 0.02, 0.02},
                {0.6, 0.05, 0.7, 0.1, 0.1, 0.7, 0.0, 0.8},
                {0.95, 0.4, 0.9, 0.3, 0.3, 0.9, 0.2, 1.0}};
    two.q = Swapped(two.q), two.sd = Swapped(two.sd), two.low = Swapped(two.low),
    two.high = Swapped(two.high);
    int rep = 1;
    for (const HandRun* r : {&one, &two}) {
      const std::string run = dir_ + "/K2/rep" + std::to_string(rep++);
      EXPECT_EQ(system(("mkdir -p " + run).c_str()), 0);
      WriteFile(run + "/results_f", ResultsWithIntervals(*r));
      WriteFile(run + "/results_qsd", SpreadText(*r));
    }
    WriteFile(dir_ + "/K2/rep1/stdout", "Warning:  Ignoring unrecognized parameter name (MAXPOP)\n"
                                     "Reading file \"extraparams\".\n");
  WriteFile(dir_ + "/K2/rep2/stderr",
              "Warning: alpha still trends over the second half of the burn-in;\n"
              "  a longer BURNIN is advised\n");
    WriteFile(dir_ + "/names", "1 North\n2 South Side\n");
    options_.popnames = dir_ + "/names";
    options_.pop_order = {"South Side"};
  }
  std::string dir_;
  SummaryOptions options_;
};

TEST_F(SummaryExports, AncestryTableCarriesTheSpreadThroughTheAlignment) {
  int status = -1;
  std::string said = CaptureMessages([&] { status = SummarizeSweep(dir_, options_); });
  ASSERT_EQ(status, 0) << said;
  EXPECT_EQ(ReadFileText(dir_ + "/K2.ancestry.tsv"),
            "sample\tpopulation\tcluster_1\tcluster_2\tsd_1\tsd_2\tlow_1\tlow_2\thigh_1\thigh_2\n"
            "a1\tNorth\t0.850000\t0.150000\t0.165831\t0.357071\t0.650\t0.025\t0.975\t0.350\n"
            "a2\tNorth\t0.800000\t0.200000\t0.050000\t0.050000\t0.700\t0.100\t0.900\t0.300\n"
            "a3\tSouth Side\t0.200000\t0.800000\t0.000000\t0.000000\t0.100\t0.700\t0.300\t0.900\n"
            "a4\tSouth Side\t0.100000\t0.900000\t0.020000\t0.020000\t0.000\t0.800\t0.200\t1.000\n");
  // The page shows the spread: whiskers on the bars and the deviations in each bar's tooltip.
  const std::string svg = ReadFileText(dir_ + "/K2.svg");
  EXPECT_NE(svg.find("<title>a1 (North): 0.850 \u00B1 0.166 0.150 \u00B1 0.357</title>"),
            std::string::npos)
      << svg;
  EXPECT_NE(svg.find("class=\"spread\""), std::string::npos);
  const std::string page = ReadFileText(dir_ + "/summary.html");
  EXPECT_NE(page.find("Whiskers: one posterior standard deviation"), std::string::npos);
  EXPECT_NE(page.find("class=\"spread\""), std::string::npos);

  // A run without its file of deviations: NA for the spread, and no whiskers.
  ASSERT_EQ(unlink((dir_ + "/K2/rep2/results_qsd").c_str()), 0);
  CaptureMessages([&] { SummarizeSweep(dir_, options_); });
  const std::string table = ReadFileText(dir_ + "/K2.ancestry.tsv");
  EXPECT_NE(table.find("a1\tNorth\t0.850000\t0.150000\tNA\tNA\t0.650\t"), std::string::npos)
      << table;
  EXPECT_EQ(ReadFileText(dir_ + "/K2.svg").find("class=\"spread\""), std::string::npos);
}

TEST_F(SummaryExports, FilesOfTheDownstreamProgramsInTheirForms) {
  int status = -1;
  std::string said = CaptureMessages([&] { status = SummarizeSweep(dir_, options_); });
  ASSERT_EQ(status, 0) << said;
  // Q files: N lines of K numbers in data order, no header; replicate 2 aligned to 1.
  EXPECT_EQ(ReadFileText(dir_ + "/K2.rep1.Q"),
            "0.900000 0.100000\n0.800000 0.200000\n0.200000 0.800000\n0.100000 0.900000\n");
  EXPECT_EQ(ReadFileText(dir_ + "/K2.rep2.Q"),
            "0.800000 0.200000\n0.800000 0.200000\n0.200000 0.800000\n0.100000 0.900000\n");
  // pong: the file map (run ID, K, path beside it), a code per individual, the codes with their
  // display names in the order of the plots.
  EXPECT_EQ(ReadFileText(dir_ + "/pong.filemap"), "K2r1\t2\tK2.rep1.Q\nK2r2\t2\tK2.rep2.Q\n");
  EXPECT_EQ(ReadFileText(dir_ + "/pong.ind2pop"), "North\nNorth\nSouth_Side\nSouth_Side\n");
  EXPECT_EQ(ReadFileText(dir_ + "/pong.poporder"), "South_Side\tSouth Side\nNorth\tNorth\n");
  // Aligners: every run's rows "i: q1 q2 1", runs two blank lines apart, and the parameters.
  EXPECT_EQ(ReadFileText(dir_ + "/K2.combined.txt"),
            "1: 0.900000 0.100000 1\n2: 0.800000 0.200000 1\n3: 0.200000 0.800000 1\n"
            "4: 0.100000 0.900000 1\n\n\n"
            "1: 0.800000 0.200000 1\n2: 0.800000 0.200000 1\n3: 0.200000 0.800000 1\n"
            "4: 0.100000 0.900000 1\n");
  const std::string params = ReadFileText(dir_ + "/K2.combined.params");
  for (const char* line : {"DATATYPE 0\n", "INDFILE K2.combined.txt\n", "K 2\n", "C 4\n", "R 2\n"})
    EXPECT_NE(params.find(line), std::string::npos) << line << params;
  // Mode finders: one population per individual and "K lnP" per run.
  EXPECT_EQ(ReadFileText(dir_ + "/runs.populations.txt"), "North\nNorth\nSouth_Side\nSouth_Side\n");
  EXPECT_EQ(ReadFileText(dir_ + "/runs.bestk.txt"), "2\t-900.0\n2\t-901.0\n");
  // Bar-plot drawing programs: the plotted mean per individual with its missing data and
  // group, per population (South Side first, as ordered) with its count, and the labels.
  EXPECT_EQ(ReadFileText(dir_ + "/K2.indivq"),
            "1 1 (0) 1 : 0.850 0.150\n2 2 (0) 1 : 0.800 0.200\n3 3 (25) 2 : 0.200 0.800\n"
            "4 4 (0) 2 : 0.100 0.900\n");
  EXPECT_EQ(ReadFileText(dir_ + "/K2.popq"), "2: 0.150 0.850 2\n1: 0.825 0.175 2\n");
  EXPECT_EQ(ReadFileText(dir_ + "/populations.label"), "2 South_Side\n1 North\n");
}

// The archive for mode finders: one archive per K inside, each with that K's run files, read
// back by the system's unzip where there is one.
TEST_F(SummaryExports, ArchiveOfArchivesReadsBack) {
  CaptureMessages([&] { SummarizeSweep(dir_, options_); });
  ASSERT_TRUE(FileExists(dir_ + "/runs.zip"));
  std::string unzip;
  for (const char* p : {"/usr/bin/unzip", "/bin/unzip"})
    if (FileExists(p)) unzip = p;
  if (unzip.empty()) {
    if (std::getenv("CI")) FAIL() << "unzip must be installed in CI";
    GTEST_SKIP() << "no unzip to read the archive";
  }
  RunResult outer = RunProgram(dir_, {"-Z1", "runs.zip"}, unzip);
  ASSERT_EQ(outer.status, 0) << outer.out << outer.err;
  EXPECT_EQ(outer.out, "K2.zip\n");
  ASSERT_EQ(RunProgram(dir_, {"-o", "-q", "runs.zip", "-d", "out"}, unzip).status, 0);
  RunResult inner = RunProgram(dir_, {"-Z1", "out/K2.zip"}, unzip);
  ASSERT_EQ(inner.status, 0) << inner.err;
  EXPECT_EQ(inner.out, "K2_rep1.Q\nK2_rep2.Q\n");
  RunResult test = RunProgram(dir_, {"-t", "out/K2.zip"}, unzip);
  EXPECT_EQ(test.status, 0) << test.out;  // every CRC checked
  RunResult file = RunProgram(dir_, {"-p", "out/K2.zip", "K2_rep2.Q"}, unzip);
  EXPECT_EQ(file.out, ReadFileText(dir_ + "/K2.rep2.Q"));
}

TEST(SummaryArchive, CheckValueAndLayout) {
  // The check value of the CRC-32 that zip archives use.
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(Crc32(""), 0u);
  std::string zip;
  ASSERT_TRUE(StoredZip({{"a.Q", "1 0\n"}}, zip));
  // One local header (30 bytes and the name), the data, one central entry (46 and the name),
  // the end record (22).
  EXPECT_EQ(zip.size(), 30u + 3 + 4 + 46 + 3 + 22);
  EXPECT_EQ(zip.compare(0, 4, "PK\x03\x04"), 0);
  EXPECT_EQ(zip.compare(30, 3, "a.Q"), 0);
  EXPECT_EQ(zip.compare(33, 4, "1 0\n"), 0);
  EXPECT_EQ(zip.compare(zip.size() - 22, 4, "PK\x05\x06"), 0);
  ASSERT_TRUE(StoredZip({}, zip));
  EXPECT_EQ(zip.size(), 22u);
}

TEST_F(SummaryExports, WarningsOfTheRunsOnTheOutputTheTableAndThePage) {
  std::string said = CaptureMessages([&] { SummarizeSweep(dir_, options_); });
  const std::string warning = "Warning: alpha still trends over the second half of the burn-in; "
                              "a longer BURNIN is advised";
  EXPECT_NE(said.find("Summary: K = 2 replicate 2 warned 1 time: " + warning + "\n"),
            std::string::npos)
      << said;
  const std::string typo = "Warning:  Ignoring unrecognized parameter name (MAXPOP)";
  EXPECT_NE(said.find("Summary: K = 2 replicate 1 warned 1 time: " + typo + "\n"),
            std::string::npos)
      << said;
  EXPECT_EQ(ReadFileText(dir_ + "/warnings.tsv"),
            "K\treplicate\twarning\n2\t1\t" + typo + "\n2\t2\t" + warning + "\n");
  const std::string page = ReadFileText(dir_ + "/summary.html");
  EXPECT_NE(page.find("<h2 id=\"warnings\">Warnings</h2>"), std::string::npos);
  EXPECT_NE(page.find("<tr><td>2</td><td>2</td><td>1</td><td style=\"text-align:left\">" + warning +
                      "</td></tr>"),
            std::string::npos)
      << page;
}

TEST(SummaryWarnings, EachWarningWithTheLinesThatFollowIt) {
  EXPECT_EQ(ParseWarnings(""), std::vector<std::string>{});
  EXPECT_EQ(ParseWarnings("Warning: one\n  goes on\n\nnot a warning\nWarning: two\r\n"),
            (std::vector<std::string>{"Warning: one goes on", "Warning: two"}));
  // On standard output a warning is its line alone: the next line is ordinary output.
  EXPECT_EQ(ParseWarnings("Reading file \"m\".\nWARNING: three\ndatafile is\n", false),
            std::vector<std::string>{"WARNING: three"});
  // What a terminal's status line left before it on the line is not part of it.
  EXPECT_EQ(ParseWarnings("sweep: 3/9 done\rWarning: three\n"),
            std::vector<std::string>{"Warning: three"});
}

TEST_F(SummaryExports, OptionsOfTheSummaryKeptForTheNextOne) {
  std::string said = CaptureMessages([&] {
    SummaryOptions first = options_;
    first.title = "Hills";
    first.given = {"--popnames", "--pop-order", "--title"};
    RememberSummaryOptions(dir_, first);
    SummarizeSweep(dir_, first);
  });
  ASSERT_TRUE(FileExists(dir_ + "/" + SUMMARY_OPTIONS));
  // The same command without the options: they come from the folder.
  SummaryOptions again;
  said = CaptureMessages([&] { RememberSummaryOptions(dir_, again); });
  EXPECT_EQ(again.title, "Hills");
  EXPECT_EQ(again.pop_order, std::vector<std::string>{"South Side"});
  EXPECT_EQ(again.popnames, dir_ + "/names");
  EXPECT_NE(said.find("--title Hills"), std::string::npos) << said;
  // A new option replaces its kept value; the others stay.
  SummaryOptions changed;
  changed.title = "Valleys";
  changed.given = {"--title"};
  CaptureMessages([&] { RememberSummaryOptions(dir_, changed); });
  EXPECT_EQ(changed.title, "Valleys");
  EXPECT_EQ(changed.pop_order, std::vector<std::string>{"South Side"});
  SummaryOptions later;
  CaptureMessages([&] { RememberSummaryOptions(dir_, later); });
  EXPECT_EQ(later.title, "Valleys");
  CaptureMessages([&] { SummarizeSweep(dir_, later); });
  EXPECT_NE(ReadFileText(dir_ + "/summary.html").find("<title>Valleys</title>"), std::string::npos);
  // A kept names file that is gone is passed over rather than failing every later summary;
  // an empty title given clears the kept one.
  ASSERT_EQ(unlink((dir_ + "/names").c_str()), 0);
  SummaryOptions cleared;
  cleared.given = {"--title"};
  said = CaptureMessages([&] { RememberSummaryOptions(dir_, cleared); });
  EXPECT_EQ(cleared.popnames, "");
  EXPECT_NE(said.find("the kept --popnames file " + dir_ + "/names is gone"), std::string::npos)
      << said;
  SummaryOptions last;
  CaptureMessages([&] { RememberSummaryOptions(dir_, last); });
  EXPECT_EQ(last.title, "");
  EXPECT_EQ(last.pop_order, std::vector<std::string>{"South Side"});
}

// The excerpt of a failed run keeps the line that names the cause when a long message pushes
// it out of the last ten lines.
TEST(SweepFailure, ExcerptKeepsTheLineThatNamesTheCause) {
  const std::string dir = MakeTempDir();
  std::string out = "Reading file \"mainparams\".\nError: 30 labels are longer than 11 characters:\n";
  for (int i = 1; i <= 30; ++i) out += "  label-" + std::to_string(i) + "\n";
  out += "\nExiting the program due to error(s) listed above.\n\n";
  WriteFile(dir + "/stdout", out);
  std::string tail;
  for (int i = 23; i <= 30; ++i) tail += "  label-" + std::to_string(i) + "\n";
  EXPECT_EQ(FailureExcerpt(dir + "/stdout"),
            "Error: 30 labels are longer than 11 characters:\n  label-1\n  label-2\n  label-3\n"
            "...\n" + tail + "\nExiting the program due to error(s) listed above.\n");
  // A short output is given whole, once.
  WriteFile(dir + "/short", "Can't open the file \"mainparams\".\n\nExiting the program due to "
                            "error(s) listed above.\n");
  EXPECT_EQ(FailureExcerpt(dir + "/short"),
            "Can't open the file \"mainparams\".\n\nExiting the program due to error(s) listed "
            "above.\n");
}

}  // namespace
