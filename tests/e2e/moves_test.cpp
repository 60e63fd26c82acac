// Whole runs with the further moves: the same output for every thread count, and the warning
// on standard error when the burn-in ends while the chain still trends.
#include <gtest/gtest.h>

#include <cstdio>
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

// The drift moves sum over blocks of 128 loci and draw from a stream per locus and per drift,
// the frequency and ancestry draws from a stream per locus and per individual: 300 loci make
// three blocks and ranges of loci that split differently on each thread count (0: every core).
TEST(Moves, OutputsAreTheSameForEveryThreadCount) {
  const std::vector<std::string> models = {
      "#define FREQSCORR 1\n#define INFERLAMBDA 0\n#define MARGINALQ 1\n#define TUNEDRIFT 1\n"
      "#define TUNEALPHA 1\n",
      "#define MARGINALQ 1\n#define POPALPHAS 1\n",
      "#define FREQSCORR 1\n#define INFERLAMBDA 0\n#define EMSTARTS 5\n#define EMSTEPS 12\n"
      "#define EMANCHORS 1\n",
      // Screened on the loci of the first of the two blocks of 256, the best 2 taken on and
      // taken to the ends of their clusters after 4 of their 12 steps.
      "#define FREQSCORR 1\n#define INFERLAMBDA 0\n#define EMSTARTS 5\n#define EMSTEPS 12\n"
      "#define EMANCHORS 2\n#define EMKEEP 2\n#define EMSCREEN 2\n",
  };
  for (const std::string& model : models) {
    SCOPED_TRACE(model);
    std::string out1, f1, q1;
    for (const char* threads : {"1", "2", "3", "4", "8", "12", "0"}) {
      const std::string dir = SnpRunDir(model, 60, 60, 300);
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

// The number in a line "...= VALUE (ACCEPTED of PROPOSED)" of text that starts with head,
// or -1 for each when there is no such line.
struct RateLine {
  double value = -1.0;
  long long accepted = -1, proposed = -1;
};
RateLine FindRateLine(const std::string& text, const std::string& head) {
  RateLine r;
  const size_t at = text.find(head);
  if (at == std::string::npos) return r;
  const size_t eq = text.find('=', at);
  if (std::sscanf(text.c_str() + eq + 1, " %lf (%lld of %lld)", &r.value, &r.accepted,
                  &r.proposed) != 3)
    r = RateLine{};
  return r;
}

// Lines of text that start with head, and whether each gives a rate within [0, 1].
int CountRateLines(const std::string& text, const std::string& head, bool* in_range) {
  int n = 0;
  for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
    ++n;
    double v = -1.0;
    if (std::sscanf(text.c_str() + at + head.size(), " %lf", &v) != 1 || v < 0.0 || v > 1.0)
      *in_range = false;
  }
  return n;
}

// Under REPORTHITRATE the marginal move, the tuned drift moves and the tuned Alpha move report
// their acceptance at each multiple of UPDATEFREQ (iterations 10, 20 and 30 of 40) beside the
// other rates, and the results file lists each move's acceptance after the burn-in with its
// proposals: one per individual and iteration (30 x 20), three per drift and iteration
// (3 x 3 x 20), one per polymorphic locus and iteration (at most 80 x 20), three for the one
// Alpha per iteration (3 x 20). With the moves off, none of it appears.
TEST(Moves, AcceptanceRatesAreReportedWhenTheMovesAreOn) {
  const std::string on =
      "#define FREQSCORR 1\n#define INFERLAMBDA 0\n#define MARGINALQ 1\n#define TUNEDRIFT 1\n"
      "#define TUNEALPHA 1\n#define REPORTHITRATE 1\n#define UPDATEFREQ 10\n";
  const std::string dir = SnpRunDir(on, 20, 20);
  const RunResult r = RunProgram(dir, {});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const char* move : {"UpdateQMarginal", "UpdateEpsilon", "UpdateFstLog", "UpdateAlphaLog"}) {
    bool in_range = true;
    EXPECT_EQ(CountRateLines(r.out, std::string("Acceptance rate in ") + move, &in_range), 3)
        << move;
    EXPECT_TRUE(in_range) << move;
  }
  const std::string f = ReadFileText(dir + "/out_f");
  const RateLine marginal = FindRateLine(f, "Acceptance rate of the marginal ancestry move");
  const RateLine ancestral = FindRateLine(f, "Acceptance rate of the ancestral-frequency move");
  const RateLine drift = FindRateLine(f, "Acceptance rate of the drift moves on ln F");
  const RateLine alpha = FindRateLine(f, "Acceptance rate of the Alpha move on ln alpha");
  EXPECT_EQ(marginal.proposed, 30 * 20);
  EXPECT_EQ(drift.proposed, 3 * 3 * 20);
  EXPECT_EQ(alpha.proposed, 3 * 20);
  EXPECT_GT(ancestral.proposed, 0);
  EXPECT_LE(ancestral.proposed, 80 * 20);
  EXPECT_EQ(ancestral.proposed % 20, 0);
  for (const RateLine& line : {marginal, ancestral, drift, alpha}) {
    EXPECT_GE(line.accepted, 0);
    EXPECT_LE(line.accepted, line.proposed);
    EXPECT_NEAR(line.value, static_cast<double>(line.accepted) / line.proposed, 5e-5);
  }

  const std::string off_dir = SnpRunDir("#define REPORTHITRATE 1\n#define UPDATEFREQ 10\n", 20, 20);
  const RunResult off = RunProgram(off_dir, {});
  ASSERT_EQ(off.status, 0) << off.out << off.err;
  EXPECT_NE(off.out.find("Acceptance rate in UpdateQMetro"), std::string::npos);
  for (const char* move : {"UpdateQMarginal", "UpdateEpsilon", "UpdateFstLog", "UpdateAlphaLog"})
    EXPECT_EQ(off.out.find(move), std::string::npos) << move;
  EXPECT_EQ(ReadFileText(off_dir + "/out_f").find("Acceptance rate of"), std::string::npos);
}

// The seed of the runs on the trend: the drift of one of them wanders slowly, and about one
// seed in four gives a run from the preset Alpha whose Fst still drifts after 2,000 iterations
// (a trend the check rightly reports); seed 1 gives one that has settled.
const std::string kTrendSeed = "#define RANDOMIZE 1\n#define SEED 1\n";

// Alpha started far above its posterior is still falling when a burn-in of 200 ends, and the
// clusters are still forming, so that ln L still rises (with smaller steps of Alpha, Alpha
// falls too slowly to matter beside its spread): the run warns about what trends on standard
// error and nowhere else. The same run started from the preset Alpha settles within a burn-in
// of 2,000 and warns about nothing (after 200 its alpha still falls from 1.09 to 0.48 over the
// second half of the burn-in).
TEST(Moves, TrendAtTheEndOfTheBurnInIsReportedOnStandardError) {
  const std::string model = "#define FREQSCORR 1\n#define ONEFST 1\n#define INFERLAMBDA 0\n" +
                            kTrendSeed;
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

// The output files of a run without the words that only an adaptive burn-in writes: its keys
// in the list of parameters and the line that says how it ended.
std::string WithoutAdaptiveWords(std::string text) {
  const std::string keys = "ADAPTBURNIN=1,\tMAXBURNIN=4000,\t";
  for (size_t at = text.find(keys); at != std::string::npos; at = text.find(keys))
    text.erase(at, keys.size());
  const size_t line = text.find("   Burn-in ended when");
  if (line != std::string::npos) text.erase(line, text.find('\n', line) + 1 - line);
  return text;
}

// Started from the preset Alpha the chain still trends after 200 iterations (see above) and
// has settled by 2,000: an adaptive burn-in of at least 200 and at most 4,000 ends in between,
// at a checkpoint, at the same iteration on 1 and 3 threads, says where on standard output and
// in the results file, and the run goes on exactly as one with that fixed burn-in.
TEST(Moves, AdaptiveBurnInEndsOnceSettledAsAFixedBurnInOfItsLength) {
  const std::string model = "#define FREQSCORR 1\n#define ONEFST 1\n#define INFERLAMBDA 0\n"
                            "#define ALPHAPROPSD 0.1\n" +
                            kTrendSeed;
  const std::string adaptive = "#define ADAPTBURNIN 1\n#define MAXBURNIN 4000\n";
  std::string out1, f1, q1;
  int burnin = 0;
  for (const char* threads : {"1", "3"}) {
    const std::string dir = SnpRunDir(model + adaptive, 200, 40, 400, 0.2);
    const RunResult r = RunProgram(dir, {"-T", threads});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const std::string out = WithoutCommandLine(r.out);
    const std::string f = WithoutCommandLine(ReadFileText(dir + "/out_f"));
    if (out1.empty()) {
      out1 = out;
      f1 = f;
      q1 = ReadFileText(dir + "/out_q");
      continue;
    }
    EXPECT_EQ(out, out1);
    EXPECT_EQ(f, f1);
    EXPECT_EQ(ReadFileText(dir + "/out_q"), q1);
  }
  const std::string said = "Burn-in ended after ";
  const size_t at = out1.find(said);
  ASSERT_NE(at, std::string::npos) << out1;
  burnin = std::atoi(out1.c_str() + at + said.size());
  EXPECT_GT(burnin, 200);
  EXPECT_LT(burnin, 2000);
  EXPECT_EQ((burnin - 200) % 50, 0) << burnin;  // checkpoints every 50 (a quarter of 200)
  EXPECT_NE(out1.find("Burn-in goes on to 250 iterations: the chain still trends"),
            std::string::npos);
  EXPECT_NE(f1.find("   " + std::to_string(burnin) + " Burn-in period\n"
                    "   Burn-in ended when the chain no longer trended (at least 200, at most "
                    "4000)\n"),
            std::string::npos)
      << f1;

  const std::string dir = SnpRunDir(model, burnin, 40, 400, 0.2);
  const RunResult fixed = RunProgram(dir, {});
  ASSERT_EQ(fixed.status, 0);
  EXPECT_EQ(ReadFileText(dir + "/out_q"), q1);
  EXPECT_TRUE(WithoutCommandLine(ReadFileText(dir + "/out_f")) == WithoutAdaptiveWords(f1));
}

// Alpha started at 8 and moved by small steps still trends after 300 iterations: a burn-in of
// at most 300 stops there with a warning on standard error and says so in the results file.
TEST(Moves, AdaptiveBurnInStopsAtItsMostWithAWarning) {
  const std::string dir = SnpRunDir(
      "#define FREQSCORR 1\n#define ONEFST 1\n#define INFERLAMBDA 0\n#define ALPHA 8\n"
      "#define ALPHAPROPSD 0.01\n#define ADAPTBURNIN 1\n#define MAXBURNIN 300\n",
      200, 20, 400, 0.2);
  const RunResult r = RunProgram(dir, {});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err.rfind("Warning: the burn-in stopped at its most, 300 iterations (MAXBURNIN), "
                        "while the chain still trends; a longer MAXBURNIN is advised\n",
                        0),
            0u)
      << r.err;
  EXPECT_NE(r.out.find("Burn-in goes on to 250 iterations"), std::string::npos);
  EXPECT_NE(r.out.find("Burn-in goes on to 300 iterations"), std::string::npos);
  EXPECT_NE(ReadFileText(dir + "/out_f")
                .find("   300 Burn-in period\n   Burn-in stopped at its most (at least 200, at "
                      "most 300), still trending\n"),
            std::string::npos);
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
