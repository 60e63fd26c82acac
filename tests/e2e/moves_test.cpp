// Whole runs with the further moves: the same output for every thread count, and the warning
// on standard error when the burn-in ends while the chain still trends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "simulate/simulate.h"
#include "support/support.h"

namespace {

// A folder with simulated SNP-like data (biallelic loci, drifted clusters, 1 % missing) and
// parameter files; extra is added to the extra file.
std::string SnpRunDir(const std::string& extra, int burnin, int numreps, int loci = 80,
                      double fst = 0.1) {
  SimOptions o;
  o.numinds = 30;
  o.numloci = loci;
  o.K = 3;
  o.numalleles = 2;
  o.alpha = 0.4;
  o.fst = {fst};
  o.missing = 0.01;
  o.seed = 17;
  const std::string dir = MakeTempDir();
  WriteOptions w;
  EXPECT_TRUE(WriteDataFile(Simulate(o), w, dir + "/data.txt"));
  WriteFile(dir + "/mainparams",
            "#define INFILE data.txt\n#define OUTFILE out\n#define NUMINDS 30\n"
            "#define NUMLOCI " + std::to_string(loci) +
                "\n#define MAXPOPS 3\n#define LABEL 1\n#define POPDATA 0\n"
                "#define POPFLAG 0\n#define PHENOTYPE 0\n#define EXTRACOLS 0\n#define MISSING -9\n"
            "#define BURNIN " + std::to_string(burnin) + "\n#define NUMREPS " +
                std::to_string(numreps) + "\n#define UPDATEFREQ 50\n");
  WriteFile(dir + "/extraparams", "#define RANDOMIZE 0\n#define PRINTQHAT 1\n" + extra);
  return dir;
}

// The output files of a run, but the line that repeats the command line (which holds -T).
std::string WithoutCommandLine(const std::string& text) {
  std::string kept;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.find("Command line arguments") == std::string::npos) kept += line + "\n";
    start = end + 1;
  }
  return kept;
}

TEST(Moves, OutputsAreTheSameForEveryThreadCount) {
  const std::vector<std::string> models = {
      "#define FREQSCORR 1\n#define INFERLAMBDA 0\n#define MARGINALQ 1\n#define TUNEDRIFT 1\n",
      "#define MARGINALQ 1\n#define POPALPHAS 1\n",
  };
  for (const std::string& model : models) {
    SCOPED_TRACE(model);
    std::string out1, f1, q1;
    for (const char* threads : {"1", "2", "3", "8"}) {
      const std::string dir = SnpRunDir(model, 60, 60);
      const RunResult r = RunProgram(dir, {"-T", threads});
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      const std::string out = WithoutCommandLine(r.out);
      const std::string f = WithoutCommandLine(ReadFileText(dir + "/out_f"));
      const std::string q = ReadFileText(dir + "/out_q");
      if (out1.empty()) {
        out1 = out;
        f1 = f;
        q1 = q;
        continue;
      }
      EXPECT_EQ(out, out1) << threads;
      EXPECT_EQ(f, f1) << threads;
      EXPECT_EQ(q, q1) << threads;
    }
  }
}

// Alpha started far above its posterior is still falling when a burn-in of 200 ends, and the
// clusters are still forming, so that ln L still rises (with smaller steps of Alpha, Alpha
// falls too slowly to matter beside its spread): the run warns about what trends on standard
// error and nowhere else. The same run started from the preset Alpha settles within a burn-in
// of 2,000 and warns about nothing (after 200 its alpha still falls from 1.09 to 0.48 over the
// second half of the burn-in).
TEST(Moves, TrendAtTheEndOfTheBurnInIsReportedOnStandardError) {
  const std::string model = "#define FREQSCORR 1\n#define ONEFST 1\n#define INFERLAMBDA 0\n";
  struct Case {
    const char* extra;
    int burnin;
    bool like, alpha;
  };
  const Case cases[] = {
      {"#define ALPHA 8\n#define ALPHAPROPSD 0.05\n", 200, true, true},
      {"#define ALPHA 8\n#define ALPHAPROPSD 0.01\n", 200, true, false},
      {"#define ALPHAPROPSD 0.1\n", 2000, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    const std::string dir = SnpRunDir(model + c.extra, c.burnin, 20, 400, 0.2);
    const RunResult r = RunProgram(dir, {});
    ASSERT_EQ(r.status, 0);
    const std::string like =
        "Warning: the ln likelihood still trends over the second half of the burn-in (mean ";
    const std::string alpha = "Warning: alpha still trends over the second half of the burn-in";
    EXPECT_EQ(r.err.find(like) != std::string::npos, c.like) << r.err;
    EXPECT_EQ(r.err.find(alpha) != std::string::npos, c.alpha) << r.err;
    if (!c.like && !c.alpha) {
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(r.out.find("still trends"), std::string::npos);
    EXPECT_EQ(ReadFileText(dir + "/out_f").find("still trends"), std::string::npos);
  }
}

// On a terminal the status line makes way for the warning: the line is cleared first, so the
// warning starts at the beginning of a line of its own.
TEST(Moves, TrendWarningOnATerminalStartsOnALineOfItsOwn) {
  std::string script;
  for (const char* p : {"/usr/bin/script", "/bin/script"})
    if (FileExists(p)) script = p;
  if (script.empty()) {
    if (std::getenv("CI")) FAIL() << "script must be installed in CI (.ci/run installs bsdutils)";
    GTEST_SKIP() << "no script program to give the run a terminal";
  }
  if (RunProgram(MakeTempDir(), {"-qfec", "true", "/dev/null"}, script).status != 0)
    GTEST_SKIP() << "this machine gives the script program no pseudo-terminal";
  const std::string dir =
      SnpRunDir("#define FREQSCORR 1\n#define ONEFST 1\n#define INFERLAMBDA 0\n"
                "#define ALPHA 8\n#define ALPHAPROPSD 0.05\n",
                200, 20, 400, 0.2);
  const RunResult r = RunProgram(
      dir, {"-qfec", "'" + std::string(QUORVEN_BINARY) + "' > stdout.txt", "/dev/null"}, script);
  ASSERT_EQ(r.status, 0) << r.out;
  const size_t at = r.out.find("Warning: alpha still trends");
  ASSERT_NE(at, std::string::npos) << r.out;
  // Before it: the start of the transcript, a line end, or a cleared line ("\r", spaces, "\r").
  const std::string before = r.out.substr(0, at);
  const size_t spaces = before.find_last_not_of(' ', before.size() - 2);
  const bool cleared = before.size() >= 3 && before.back() == '\r' &&
                       spaces != std::string::npos && spaces < before.size() - 2 &&
                       before[spaces] == '\r';
  EXPECT_TRUE(before.empty() || before.back() == '\n' || cleared) << before;
}

}  // namespace
