// Whole runs of the program: start lines, repeatability, seeds, the end of the run.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/support.h"

namespace {

// Six diploid individuals at three loci, two clearly different groups.
const char* kData =
    "a1 1 1 1\n"
    "a1 1 1 2\n"
    "a2 1 1 1\n"
    "a2 1 2 1\n"
    "a3 1 1 1\n"
    "a3 1 1 -9\n"
    "b1 5 5 5\n"
    "b1 5 5 6\n"
    "b2 5 6 5\n"
    "b2 5 5 5\n"
    "b3 5 5 5\n"
    "b3 6 5 5\n";

// A results file without its line of command-line words, which differ between runs that
// give the same settings in different ways.
std::string Results(const std::string& path) {
  std::string text = ReadFileText(path);
  size_t at = text.find("Command line arguments:");
  if (at != std::string::npos) text.erase(at, text.find('\n', at) + 1 - at);
  return text;
}

std::string RunDir(const std::string& extra) {
  std::string dir = MakeTempDir();
  WriteFile(dir + "/data.txt", kData);
  WriteFile(dir + "/mainparams",
            "#define INFILE data.txt\n#define OUTFILE out\n#define NUMINDS 6\n"
            "#define NUMLOCI 3\n#define LABEL 1\n#define POPDATA 0\n#define POPFLAG 0\n"
            "#define PHENOTYPE 0\n#define EXTRACOLS 0\n#define MAXPOPS 2\n"
            "#define BURNIN 50\n#define NUMREPS 100\n#define UPDATEFREQ 50\n");
  WriteFile(dir + "/extraparams", extra);
  return dir;
}

const std::string kStart =
    "\n\n--------------------------------------\n\n"
    "Finished initialization; starting MCMC \n"
    "100 iterations + 50 burnin\n\n";

TEST(Run, FixedDefaultStateRepeatsExactly) {
  std::string a = RunDir("#define RANDOMIZE 0\n");
  std::string b = RunDir("#define RANDOMIZE 0\n");
  RunResult ra = RunProgram(a, {});
  RunResult rb = RunProgram(b, {});
  ASSERT_EQ(ra.status, 0) << ra.out;
  ASSERT_EQ(rb.status, 0) << rb.out;
  EXPECT_NE(ra.out.find(kStart), std::string::npos);
  EXPECT_EQ(ra.out.find("Random seed"), std::string::npos);
  EXPECT_EQ(ra.out, rb.out);
  EXPECT_EQ(ReadFileText(a + "/out_f"), ReadFileText(b + "/out_f"));
}

TEST(Run, SeedRepeatsAndDiffers) {
  std::string a = RunDir("#define RANDOMIZE 1\n#define SEED 12345\n");
  std::string b = RunDir("#define RANDOMIZE 1\n");
  std::string c = RunDir("#define RANDOMIZE 1\n");
  RunResult ra = RunProgram(a, {});
  RunResult rb = RunProgram(b, {"-S", "12345"});
  RunResult rc = RunProgram(c, {"-S", "54321"});
  ASSERT_EQ(ra.status, 0) << ra.out;
  EXPECT_NE(ra.out.find(kStart + "Random seed: 12345\n"), std::string::npos) << ra.out;
  EXPECT_EQ(Results(a + "/out_f"), Results(b + "/out_f"));
  EXPECT_NE(Results(a + "/out_f"), Results(c + "/out_f"));
}

TEST(Run, ClockSeedIsPrintedAndRepeats) {
  std::string a = RunDir("#define RANDOMIZE 1\n");
  std::string b = RunDir("#define RANDOMIZE 1\n");
  RunResult ra = RunProgram(a, {});
  RunResult rb = RunProgram(b, {});
  ASSERT_EQ(ra.status, 0);
  size_t at = ra.out.find("Random seed: ");
  ASSERT_NE(at, std::string::npos);
  std::string seed = ra.out.substr(at + 13, ra.out.find('\n', at) - at - 13);
  size_t at_b = rb.out.find("Random seed: ");
  ASSERT_NE(at_b, std::string::npos);
  // Two runs started together are seeded differently.
  EXPECT_NE(seed, rb.out.substr(at_b + 13, rb.out.find('\n', at_b) - at_b - 13));
  // The printed seed repeats the run.
  std::string c = RunDir("#define RANDOMIZE 1\n");
  RunResult rc = RunProgram(c, {"-S", seed});
  ASSERT_EQ(rc.status, 0);
  EXPECT_EQ(Results(a + "/out_f"), Results(c + "/out_f"));
}

TEST(Run, TheResultsFileRecordsTheSeedThatRepeatsIt) {
  std::string a = RunDir("#define RANDOMIZE 1\n");
  RunResult ra = RunProgram(a, {});
  ASSERT_EQ(ra.status, 0) << ra.out;
  const std::string first = ReadFileText(a + "/out_f");
  const std::string entry = ",\tRANDOMIZE=1,\tSEED=";
  const size_t at = first.find(entry);
  ASSERT_NE(at, std::string::npos) << first;
  const size_t from = at + entry.size();
  const std::string seed = first.substr(from, first.find(',', from) - from);
  EXPECT_NE(ra.out.find("Random seed: " + seed + "\n"), std::string::npos) << seed;
  EXPECT_EQ(first.substr(from + seed.size(), 10), ",\tLINKAGE=");
  // The file alone repeats the run: its SEED as a key gives the same file again.
  std::string b = RunDir("#define RANDOMIZE 1\n#define SEED " + seed + "\n");
  ASSERT_EQ(RunProgram(b, {}).status, 0);
  EXPECT_EQ(ReadFileText(b + "/out_f"), first);
  // The fixed default state has no seed to record.
  std::string c = RunDir("#define RANDOMIZE 0\n");
  ASSERT_EQ(RunProgram(c, {}).status, 0);
  const std::string fixed = ReadFileText(c + "/out_f");
  EXPECT_NE(fixed.find(",\tRANDOMIZE=0,\tLINKAGE="), std::string::npos);
  EXPECT_EQ(fixed.find("SEED"), std::string::npos);
}

// Without an iteration after the burn-in no estimate exists: such a run stops before the
// chain, and one iteration is enough for a run without burn-in.
TEST(Run, NoIterations) {
  std::string dir = RunDir("#define RANDOMIZE 0\n#define BURNIN 0\n#define NUMREPS 0\n");
  RunResult r = RunProgram(dir, {});
  ASSERT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("NUMREPS is 0: at least 1 iteration must follow the burn-in for any "
                       "estimate\n\nExiting the program due to error(s) listed above.\n\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("starting MCMC"), std::string::npos);
  EXPECT_FALSE(FileExists(dir + "/out_f"));

  dir = RunDir("#define RANDOMIZE 0\n#define BURNIN 0\n#define NUMREPS 1\n");
  r = RunProgram(dir, {});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("1 iterations + 0 burnin\n\n"), std::string::npos);
  EXPECT_TRUE(FileExists(dir + "/out_f"));
}

TEST(Run, IntermediateFilesOnSchedule) {
  // NUMREPS = 100 and INTERMEDSAVE = 3: files after 25, 50 and 75 post-burn-in iterations.
  std::string dir = RunDir("#define RANDOMIZE 0\n#define INTERMEDSAVE 3\n");
  RunResult r = RunProgram(dir, {});
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char* name : {"/out_1", "/out_2", "/out_3", "/out_f"})
    EXPECT_TRUE(FileExists(dir + name)) << name;
  EXPECT_FALSE(FileExists(dir + "/out_4"));
  EXPECT_NE(ReadFileText(dir + "/out_2").find("   50 Reps\n"), std::string::npos);
}

}  // namespace

namespace {

// The lines of a text, each split into its blank-separated words.
std::vector<std::vector<std::string>> LineWords(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(text);
  std::string line, word;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    lines.emplace_back();
    while (words >> word) lines.back().push_back(word);
  }
  return lines;
}

}  // namespace

// -q 1 adds the file of the standard deviations and changes nothing else: the same standard
// output and results file (but for the line of command-line words), the same ancestry file.
TEST(Run, SpreadFileBesideTheAncestryFileAndNothingElseChanged) {
  std::string a = RunDir("#define RANDOMIZE 0\n#define PRINTQHAT 1\n");
  std::string b = RunDir("#define RANDOMIZE 0\n#define PRINTQHAT 1\n");
  RunResult ra = RunProgram(a, {});
  RunResult rb = RunProgram(b, {"-q", "1"});
  ASSERT_EQ(ra.status, 0) << ra.out;
  ASSERT_EQ(rb.status, 0) << rb.out;
  EXPECT_EQ(Results(a + "/out_f"), Results(b + "/out_f"));
  EXPECT_EQ(ReadFileText(a + "/out_q"), ReadFileText(b + "/out_q"));
  auto without_command = [](std::string text) {
    size_t at = text.find("Command line arguments:");
    if (at != std::string::npos) text.erase(at, text.find('\n', at) + 1 - at);
    return text;
  };
  EXPECT_EQ(without_command(ra.out), without_command(rb.out));
  EXPECT_FALSE(FileExists(a + "/out_qsd"));
  // One line per individual: its label, then an in-range deviation per cluster.
  const auto lines = LineWords(ReadFileText(b + "/out_qsd"));
  const char* labels[] = {"a1", "a2", "a3", "b1", "b2", "b3"};
  ASSERT_EQ(lines.size(), 6u);
  for (size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(lines[i].size(), 3u);
    EXPECT_EQ(lines[i][0], labels[i]);
    for (size_t k = 1; k < 3; ++k) {
      const double sd = std::stod(lines[i][k]);
      EXPECT_GE(sd, 0.0);
      EXPECT_LE(sd, 0.5);  // no proportion in [0, 1] spreads wider
    }
  }
}

// At K = 1 every ancestry is 1 whatever Alpha is, so a drift of Alpha is no warning: started at
// 8 with small steps it still drifts when the burn-in ends, and the run says nothing of it.
TEST(Run, AlphaIsNotCheckedForATrendAtOneCluster) {
  std::string dir = RunDir("#define RANDOMIZE 0\n#define ALPHA 8\n#define ALPHAPROPSD 0.05\n"
                           "#define BURNIN 200\n#define NUMREPS 20\n");
  RunResult r = RunProgram(dir, {"-K", "1"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err, "");
}
