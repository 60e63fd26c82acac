// The reports of a whole run of the program: the results file, the end-of-run summaries and
// the exit status when the results cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/support.h"

namespace {

// Four diploid individuals at two loci.
const char* kData =
    "a1 1 1\n"
    "a1 1 2\n"
    "a2 1 1\n"
    "a2 2 1\n"
    "b1 5 5\n"
    "b1 5 6\n"
    "b2 6 5\n"
    "b2 5 5\n";

// Each call builds a fresh directory, which the calling test removes. UPDATEFREQ 10 divides both
// BURNIN and the total of 20 + 30 = 50 counts, so burn-in and the run each end on a progress row.
// PRINTQHAT asks for out_q beside out_f.
std::string RunDir() {
  std::string dir = MakeTempDir();
  WriteFile(dir + "/data.txt", kData);
  WriteFile(dir + "/mainparams",
            "#define INFILE data.txt\n#define OUTFILE out\n#define NUMINDS 4\n"
            "#define NUMLOCI 2\n#define LABEL 1\n#define POPDATA 0\n#define POPFLAG 0\n"
            "#define PHENOTYPE 0\n#define EXTRACOLS 0\n#define MAXPOPS 2\n"
            "#define BURNIN 20\n#define NUMREPS 30\n#define UPDATEFREQ 10\n"
            "#define PRINTQHAT 1\n");
  WriteFile(dir + "/extraparams", "#define RANDOMIZE 0\n");
  return dir;
}

// A set compares equal whatever order the directory is read in, so a test can check the whole
// directory and fail on a stray file as well as on an absent one.
std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.insert(e.path().filename().string());
  return names;
}

TEST(ReportRun, ResultsFilesAndSummaries) {
  std::string dir = RunDir();
  RunResult r = RunProgram(dir, {}, QUORVEN_BINARY, 120);
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string file = ReadFileText(dir + "/out_f");
  // Each search starts where the previous mark was found, so the marks must appear in the listed
  // order, with other text allowed between them.
  size_t from = 0;
  for (const char* mark : {"QUORVEN", "Run parameters:\n   4 individuals\n   2 loci\n"
                           "   2 populations assumed\n   20 Burn-in period\n   30 Reps\n",
                           "Overall proportion of membership", "Allele-freq. divergence",
                           "Estimated Ln Prob of Data   = ", "Inferred ancestry of individuals:",
                           "  4       b2    (0)   :  ", "Estimated Allele Frequencies",
                           "Locus 2 : \n", "Values of parameters used in quorven:\n"}) {
    size_t at = file.find(mark, from);
    ASSERT_NE(at, std::string::npos) << mark;
    from = at;
  }
  // Progress rows, then the summaries in their order.
  from = 0;
  // Counts 20, 30 and 50 are the end of burn-in, the first row after it and the last row, 20 + 30.
  for (const char* mark : {"   20:    ", "\nBURNIN completed", "   30:    ", "   50:    ",
                           "\nMCMC completed\n",
                           "Inferred ancestry of individuals:", "Output File:   out_f\n",
                           "Mean value of ln likelihood", "Overall proportion of membership",
                           "Final results printed to file out_f\n\n"}) {
    size_t at = r.out.find(mark, from);
    ASSERT_NE(at, std::string::npos) << mark;
    from = at;
  }
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"data.txt", "mainparams", "extraparams",
                                                 "out_f", "out_q"}));
  std::filesystem::remove_all(dir);
}

TEST(ReportRun, UnwritableResultsEndWithStatusOne) {
  std::string dir = RunDir();
  // The directory "missing" does not exist, so neither out_f nor out_q can be opened. The run
  // still goes through to its summaries on standard output, and only the exit status and the
  // warnings tell of the failure.
  RunResult r = RunProgram(dir, {"-o", "missing/out"}, QUORVEN_BINARY, 120);
  EXPECT_EQ(r.status, 1);
  size_t from = 0;
  for (const char* mark : {"WARNING: Unable to open output file missing/out_f.\n",
                           "\nMCMC completed\n", "Inferred ancestry of individuals:",
                           "WARNING: Unable to open output file missing/out_q.\n",
                           "Run parameters:", "Mean value of ln likelihood",
                           "Overall proportion of membership"}) {
    size_t at = r.out.find(mark, from);
    ASSERT_NE(at, std::string::npos) << mark << "\n" << r.out;
    from = at;
  }
  // The closing message would name a file that was never written, so it must be absent.
  EXPECT_EQ(r.out.find("Final results printed"), std::string::npos);
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"data.txt", "mainparams", "extraparams"}));
  std::filesystem::remove_all(dir);
}

}  // namespace
