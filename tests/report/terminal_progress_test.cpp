// The status line on a terminal: whole runs under a pseudo-terminal (the script program) next to
// a plain run, whose standard output and files they must repeat byte for byte.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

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

// The length of a clock "H:MM:SS" (one or more digits for the hours) at text[at], or 0.
size_t ClockAt(const std::string& text, size_t at) {
  auto digit = [&text](size_t p) {
    return p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]));
  };
  size_t p = at;
  while (digit(p)) ++p;
  if (p == at) return 0;
  for (int part = 0; part < 2; ++part) {
    if (p >= text.size() || text[p] != ':' || !digit(p + 1) || !digit(p + 2)) return 0;
    p += 3;
  }
  return p - at;
}

// Whether text[at] begins with the words, a clock, the words after it, and so on: the pieces
// alternate between fixed words and clocks, the first being words.
bool WordsAndClocksAt(const std::string& text, size_t at, const std::vector<std::string>& words) {
  for (size_t n = 0; n < words.size(); ++n) {
    if (text.compare(at, words[n].size(), words[n]) != 0) return false;
    at += words[n].size();
    if (n + 1 == words.size()) break;
    const size_t clock = ClockAt(text, at);
    if (clock == 0) return false;
    at += clock;
  }
  return true;
}

// The text without the status lines drawn ("\r", the line, spaces over a longer earlier one)
// and cleared ("\r", spaces, "\r"). A drawn line ends where the next "\r" or line end begins.
std::string WithoutStatusLines(const std::string& text) {
  std::string drawn;
  for (size_t p = 0; p < text.size();) {
    if (text.compare(p, 11, "\rIteration ") == 0 || text.compare(p, 10, "\rFinished ") == 0) {
      const size_t end = text.find_first_of("\r\n", p + 1);
      p = end == std::string::npos ? text.size() : end;
    } else {
      drawn += text[p++];
    }
  }
  std::string kept;
  for (size_t p = 0; p < drawn.size();) {
    size_t q = p + 1;
    if (drawn[p] == '\r') {
      while (q < drawn.size() && drawn[q] == ' ') ++q;
      if (q > p + 1 && q < drawn.size() && drawn[q] == '\r') {
        p = q + 1;  // a cleared line
        continue;
      }
    }
    kept += drawn[p++];
  }
  return kept;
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

std::string NormalLineEnds(const std::string& text) {  // the terminal writes "\n" as "\r\n"
  std::string normal;
  for (size_t p = 0; p < text.size(); ++p)
    if (!(text[p] == '\r' && p + 1 < text.size() && text[p + 1] == '\n')) normal += text[p];
  return normal;
}

// Whether the text ends with the closing status line: "\rFinished 900 iterations, H:MM:SS
// elapsed", spaces over a longer earlier line, and the terminal's line end.
bool EndsWithFinishedLine(const std::string& text) {
  const std::string head = "\rFinished 900 iterations, ";
  const size_t at = text.rfind(head);
  if (at == std::string::npos) return false;
  if (!WordsAndClocksAt(text, at, {head, " elapsed"})) return false;
  size_t p = at + head.size() + ClockAt(text, at + head.size()) + 8;  // behind " elapsed"
  while (p < text.size() && text[p] == ' ') ++p;
  return text.compare(p, std::string::npos, "\r\n") == 0;
}

// Whether some drawn line reads "\rIteration N of 900, H:MM:SS elapsed, about H:MM:SS left".
bool HasIterationLine(const std::string& text) {
  const std::string head = "\rIteration ";
  for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
    size_t p = at + head.size(), digits = p;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
      ++digits;
    if (digits == p) continue;
    if (WordsAndClocksAt(text, digits, {" of 900, ", " elapsed, about ", " left"})) return true;
  }
  return false;
}

TEST(TerminalProgress, OnATerminalOnlyStandardErrorChanges) {
  const std::string script = ScriptProgram();
  if (script.empty()) {
    if (std::getenv("CI")) FAIL() << "script must be installed in CI (.ci/run installs bsdutils)";
    GTEST_SKIP() << "no script program to give the run a terminal";
  }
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
  EXPECT_TRUE(EndsWithFinishedLine(line)) << line;
  EXPECT_EQ(WithoutStatusLines(NormalLineEnds(line)), "\n") << line;

  // Both streams on the terminal: the line gives way to every row of standard output and comes
  // back under it, so that nothing of standard output is ever written behind it.
  const std::string both_dir = ExampleDir();
  const RunResult both = RunProgram(
      both_dir, {"-qfec", "'" + std::string(QUORVEN_BINARY) + "'", "/dev/null"}, script);
  ASSERT_EQ(both.status, 0) << both.out;
  EXPECT_EQ(Files(both_dir), Files(plain_dir));
  const std::string shown = NormalLineEnds(both.out);
  EXPECT_TRUE(HasIterationLine(shown)) << shown;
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
