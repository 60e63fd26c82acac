// The status line on a terminal: whole runs under a pseudo-terminal (the script program) next to
// a plain run, whose standard output and files they must repeat byte for byte.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/support.h"

namespace {

// The bundled example, shortened, with a progress row every 300 iterations. The burn-in is
// long enough for the chain to settle, so that no warning of a trend joins standard error.
std::string ExampleDir() {
  const std::string dir = MakeTempDir();
  const std::string examples = std::string(QUORVEN_SOURCE_DIR) + "/examples";
  WriteFile(dir + "/data.txt", ReadFileText(examples + "/data.txt"));
  WriteFile(dir + "/mainparams", ReadFileText(examples + "/mainparams"));
  WriteFile(dir + "/extraparams", ReadFileText(examples + "/extraparams") +
                                      "#define BURNIN 600\n#define NUMREPS 300\n"
                                      "#define ADMBURNIN 100\n#define UPDATEFREQ 300\n");
  RunProgram(dir, {"-c", "mkdir results"}, "/bin/sh");
  return dir;
}

std::string ScriptProgram() {
  for (const char* p : {"/usr/bin/script", "/bin/script"})
    if (FileExists(p)) return p;
  return "";
}

// The results files of a run of ExampleDir.
std::string Files(const std::string& dir) {
  return ReadFileText(dir + "/results/example_f") + ReadFileText(dir + "/results/example_q");
}

// The text without the status lines drawn ("\r", the line, spaces over a longer earlier one)
// and cleared ("\r", spaces, "\r"). A drawn line ends where the next "\r" or line end begins.
std::string WithoutStatusLines(const std::string& text) {
  const std::string drawn =
      std::regex_replace(text, std::regex("\r(Iteration|Finished) [^\r\n]*"), "");
  return std::regex_replace(drawn, std::regex("\r +\r"), "");
}

// The character after each drawn "Iteration" line: what the terminal wrote next behind it.
std::string AfterEachLine(const std::string& text) {
  std::string after;
  for (size_t at = text.find("\rIteration "); at != std::string::npos;
       at = text.find("\rIteration ", at + 1)) {
    const size_t end = text.find_first_of("\r\n", at + 1);
    after += end == std::string::npos ? '$' : text[end];
  }
  return after;
}

std::string NormalLineEnds(std::string text) {  // the terminal writes "\n" as "\r\n"
  return std::regex_replace(text, std::regex("\r\n"), "\n");
}

TEST(TerminalProgress, OnATerminalOnlyStandardErrorChanges) {
  const std::string script = ScriptProgram();
  if (script.empty()) GTEST_SKIP() << "no script program to give the run a terminal";
  if (RunProgram(MakeTempDir(), {"-qfec", "true", "/dev/null"}, script).status != 0)
    GTEST_SKIP() << "this machine gives the script program no pseudo-terminal";
  const std::string plain_dir = ExampleDir();
  const RunResult plain = RunProgram(plain_dir, {});
  ASSERT_EQ(plain.status, 0) << plain.out;
  EXPECT_EQ(plain.err, "");  // no terminal, no status line

  // Standard error alone on the terminal: the transcript is the status line and nothing else.
  const std::string err_dir = ExampleDir();
  const RunResult on_err = RunProgram(
      err_dir, {"-qfec", "'" + std::string(QUORVEN_BINARY) + "' > stdout.txt", "/dev/null"},
      script);
  ASSERT_EQ(on_err.status, 0) << on_err.out;
  EXPECT_EQ(ReadFileText(err_dir + "/stdout.txt"), plain.out);
  EXPECT_EQ(Files(err_dir), Files(plain_dir));
  const std::string line = on_err.out;
  EXPECT_EQ(line.rfind("\rIteration 1 of 900, 0:00:", 0), 0u) << line;
  EXPECT_TRUE(std::regex_search(line, std::regex("\rFinished 900 iterations, \\d+:\\d\\d:\\d\\d "
                                                 "elapsed *\r\n$")))
      << line;
  EXPECT_EQ(WithoutStatusLines(NormalLineEnds(line)), "\n") << line;

  // Both streams on the terminal: the line gives way to every row of standard output and comes
  // back under it, so that nothing of standard output is ever written behind it.
  const std::string both_dir = ExampleDir();
  const RunResult both = RunProgram(
      both_dir, {"-qfec", "'" + std::string(QUORVEN_BINARY) + "'", "/dev/null"}, script);
  ASSERT_EQ(both.status, 0) << both.out;
  EXPECT_EQ(Files(both_dir), Files(plain_dir));
  const std::string shown = NormalLineEnds(both.out);
  EXPECT_TRUE(std::regex_search(shown, std::regex("\rIteration \\d+ of 900, \\d+:\\d\\d:\\d\\d "
                                                  "elapsed, about \\d+:\\d\\d:\\d\\d left")))
      << shown;
  // A drawn line is followed by another "\r": a redraw or the clearing before output.
  const std::string after = AfterEachLine(shown);
  EXPECT_GE(after.size(), 3u) << shown;  // the first iteration, and after the two rows
  EXPECT_EQ(after.find_first_not_of('\r'), std::string::npos) << shown;
  const std::string final_line = "\rFinished 900 iterations, ";
  const size_t at = shown.find(final_line);
  ASSERT_NE(at, std::string::npos) << shown;
  std::string rest = shown;
  rest.erase(at, shown.find('\n', at) + 1 - at);
  EXPECT_EQ(WithoutStatusLines(rest), plain.out);
}

}  // namespace
