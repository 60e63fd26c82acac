// Parameter files, text values, command-line options and the settled update frequency.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "run/params.h"
#include "support/support.h"

namespace {

// Reads the text as a parameter file and gives what was printed while reading it.
std::string ReadParams(const std::string& text) {
  // Reading goes through the global PARAMS handle, so the text has to be a real file, opened
  // before ReadFile runs. The handle is reset to null after closing, so no later code finds a
  // closed stream in it.
  std::string dir = MakeTempDir();
  WriteFile(dir + "/params", text);
  return CaptureMessages([&] {
    PARAMS = fopen((dir + "/params").c_str(), "r");
    // A fatal assertion needs a function returning void. It therefore sits in the lambda and
    // leaves just that, after which ReadParams still returns the captured text.
    ASSERT_NE(PARAMS, nullptr);
    ReadFile();
    fclose(PARAMS);
    PARAMS = nullptr;
  });
}

struct DirectiveCase {
  const char* name;
  const char* text;
  int expected_burnin;
  // The whole captured text is compared, so an empty string also demands that a directive without
  // effect is passed over silently.
  const char* expected_output;
};

class Directives : public ::testing::TestWithParam<DirectiveCase> {};

TEST_P(Directives, SetBurnin) {
  // The parameters are globals that outlive a test. Without the presets, a case expecting an
  // ignored directive would see the value of the case before it.
  PresetValues();
  const DirectiveCase& c = GetParam();
  std::string out = ReadParams(c.text);
  EXPECT_EQ(BURNIN, c.expected_burnin) << c.name;
  EXPECT_EQ(out, c.expected_output) << c.name;
}

// An expected 10000 is the preset, meaning the directive changed nothing. Key and value may stand
// on later lines, since line ends count as whitespace. A carriage return does not: after the key
// it becomes part of the name, which is then unknown, while after the digits of 9 it does no harm.
INSTANTIATE_TEST_SUITE_P(
    Syntax, Directives,
    ::testing::Values(
        DirectiveCase{"plain", "#define BURNIN 500\n", 500, ""},
        DirectiveCase{"last setting wins", "#define BURNIN 500\nx\n#define BURNIN 800\n", 800, ""},
        DirectiveCase{"space after hash", "# define BURNIN 7\n", 7, ""},
        DirectiveCase{"over several lines", "#define\nBURNIN\n\n   33\n", 33, ""},
        DirectiveCase{"tabs", "#define\tBURNIN\t\t44 comment\n", 44, ""},
        DirectiveCase{"capitals ignored", "#DEFINE BURNIN 7\n", 10000, ""},
        DirectiveCase{"other word ignored", "#include BURNIN 7\n", 10000, ""},
        DirectiveCase{"hash in commentary", "a comment # with words and BURNIN 3\n", 10000, ""},
        DirectiveCase{"hash not at line start", "text #define BURNIN 12\n", 12, ""},
        DirectiveCase{"misspelt key", "#define MAXPOP 3\n", 10000,
                      "Warning:  Ignoring unrecognized parameter name (MAXPOP)\n"},
        DirectiveCase{"value not a number keeps preset", "#define BURNIN many\n", 10000, ""},
        DirectiveCase{"negative value", "#define BURNIN -5\n", -5, ""},
        DirectiveCase{"windows line end after key", "#define BURNIN\r\n 9\r\n", 10000,
                      "Warning:  Ignoring unrecognized parameter name (BURNIN\r)\n"},
        DirectiveCase{"windows line end after value", "#define BURNIN 9\r\n", 9, ""},
        DirectiveCase{"end of file after define", "#define", 10000, ""},
        DirectiveCase{"overlong key cut to 29 characters",
                      "#define BURNINBURNINBURNINBURNINBURNIN 4\n", 10000,
                      "Warning:  Ignoring unrecognized parameter name "
                      "(BURNINBURNINBURNINBURNINBURNI)\n"}),
    [](const ::testing::TestParamInfo<DirectiveCase>& info) {
      // GoogleTest accepts letters, digits and underscores in these names and requires them to be
      // unique, so two case names must still differ once their other characters have become
      // underscores.
      std::string n = info.param.name;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(Directives, RealAndIntKeys) {
  PresetValues();
  ReadParams("#define ALPHA 0.25\n#define MIGRPRIOR 1e-2\n#define PLOIDY 4\n#define MAXPOPS 3\n");
  EXPECT_DOUBLE_EQ(ALPHA, 0.25);
  EXPECT_DOUBLE_EQ(MIGRPRIOR, 0.01);
  // The key PLOIDY is stored in the variable LINES.
  EXPECT_EQ(LINES, 4);
  EXPECT_EQ(MAXPOPS, 3);
}

struct TextCase {
  const char* text;
  const char* expected;
};

// A text value may hold blanks. It runs to the line end or to "//", loses trailing blanks and a
// carriage return, and may begin after empty lines. A single slash belongs to the value.
TEST(TextValues, OutfileForms) {
  const TextCase cases[] = {
      {"#define OUTFILE my results // comment\n", "my results"},
      {"#define OUTFILE   trailing blanks   \t\n", "trailing blanks"},
      {"#define OUTFILE a//b\n", "a"},
      {"#define OUTFILE out\r\n", "out"},
      {"#define OUTFILE\n\n   next line\n", "next line"},
      {"#define OUTFILE single/slash\n", "single/slash"},
  };
  for (const TextCase& c : cases) {
    // Presets are restored for each text, so that an OUTFILE left by the previous one cannot
    // satisfy the comparison.
    PresetValues();
    ReadParams(c.text);
    EXPECT_STREQ(OUTFILE, c.expected) << c.text;
  }
}

TEST(TextValues, InfilePrintsName) {
  PresetValues();
  std::string out = ReadParams("#define INFILE data file.txt  \n#define NUMINDS 3\n");
  EXPECT_STREQ(DATAFILE, "data file.txt");
  // Shows that reading resumes at the following directive once the text value has taken its line.
  EXPECT_EQ(NUMINDS, 3);
  EXPECT_EQ(out, "datafile is\ndata file.txt\n");
}

TEST(TextValues, OverlongValueKeepsFirst199) {
  PresetValues();
  std::string longname(250, 'x');
  ReadParams("#define OUTFILE " + longname + "\n#define NUMINDS 5\n");
  EXPECT_EQ(strlen(OUTFILE), 199u);
  // The 51 characters beyond the limit must be consumed with their line; otherwise they would be
  // read as further input before this directive.
  EXPECT_EQ(NUMINDS, 5);
}

// The result counts the characters stored plus the terminating null: "abc" gives 4. A buffer of 5
// keeps 4 characters of "defghij", and the next call starts at "xy", not at "hij". At the end of
// the file the result is 0.
TEST(ReadStringTest, WordsAndOverlongWords) {
  std::string dir = MakeTempDir();
  WriteFile(dir + "/w", "  abc\tdefghij\n\nxy");
  FILE* f = fopen((dir + "/w").c_str(), "r");
  char word[5];
  EXPECT_EQ(ReadString(word, 5, f), 4);
  EXPECT_STREQ(word, "abc");
  EXPECT_EQ(ReadString(word, 5, f), 5);  // filled the buffer: rest dropped
  EXPECT_STREQ(word, "defg");
  EXPECT_EQ(ReadString(word, 5, f), 3);
  EXPECT_STREQ(word, "xy");
  EXPECT_EQ(ReadString(word, 5, f), 0);
  EXPECT_STREQ(word, "xy");  // left as it was
  fclose(f);
}

TEST(ReadStringTest, CarriageReturnIsOrdinary) {
  EXPECT_EQ(Whitespace(' '), 1);
  EXPECT_EQ(Whitespace('\t'), 1);
  EXPECT_EQ(Whitespace('\n'), 1);
  EXPECT_EQ(Whitespace('\r'), 0);
  EXPECT_EQ(Whitespace('a'), 0);
}

// The pointers lead into the strings of the caller, so the words must outlive the result and not
// be changed meanwhile. The closing null mimics the argv of main and is left out of the count,
// which callers take from words.size().
std::vector<char*> Argv(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return argv;
}

// The words behind the option are joined by single blanks until the next option, and quotes are
// dropped. An option directly followed by another gives an empty name, but as the last word it
// leaves the default.
TEST(CommandLine, FileNames) {
  struct Case {
    std::vector<std::string> words;
    const char* option;
    const char* expected;
  };
  std::vector<Case> cases = {
      {{"quorven"}, "-m", "mainparams"},
      {{"quorven"}, "-e", "extraparams"},
      {{"quorven", "-m", "/a/b", "params"}, "-m", "/a/b params"},
      {{"quorven", "-m", "mine", "-e", "other"}, "-m", "mine"},
      {{"quorven", "-m", "mine", "-e", "other"}, "-e", "other"},
      {{"quorven", "-m", "\"quoted", "name\""}, "-m", "quoted name"},
      {{"quorven", "-m", "-K", "3"}, "-m", ""},
      {{"quorven", "-K", "3", "-m"}, "-m", "mainparams"},
  };
  for (Case& c : cases) {
    std::vector<char*> argv = Argv(c.words);
    char name[FILENAMELEN];
    InputFileNames(static_cast<int>(c.words.size()), argv.data(), name, c.option);
    EXPECT_STREQ(name, c.expected);
  }
}

// A repeated option takes its last value, here 5 for -K, and "-3" is accepted as the value of -c
// despite its dash.
TEST(CommandLine, OptionsOverride) {
  PresetValues();
  std::vector<std::string> words = {"quorven", "-K", "4", "-L", "12", "-N", "30", "-r", "7",
                                    "-c", "-3", "-i", "data.txt", "-o", "out", "-K", "5"};
  std::vector<char*> argv = Argv(words);
  CommandLineValues(static_cast<int>(words.size()), argv.data());
  EXPECT_EQ(MAXPOPS, 5);
  EXPECT_EQ(NUMLOCI, 12);
  EXPECT_EQ(NUMINDS, 30);
  EXPECT_EQ(NUMSIMSTATS, 7);
  EXPECT_EQ(PHENOTYPECOL, -3);
  EXPECT_STREQ(DATAFILE, "data.txt");
  EXPECT_STREQ(OUTFILE, "out");
}

// Taking "-K" as the value of -o does not use it up: the scan goes on with that same word and
// reads it as an option with the value 3.
TEST(CommandLine, ValueWordsAreExamined) {
  PresetValues();
  std::vector<std::string> words = {"quorven", "-o", "-K", "3"};
  std::vector<char*> argv = Argv(words);
  CommandLineValues(static_cast<int>(words.size()), argv.data());
  EXPECT_STREQ(OUTFILE, "-K");
  EXPECT_EQ(MAXPOPS, 3);
}

// Digits are read up to the first other character, a lone dash counts as 0, and a number too large
// for an int becomes the largest int.
TEST(CommandLine, IntegerValues) {
  EXPECT_EQ(CommandLineInts("3", "MAXPOPS"), 3);
  EXPECT_EQ(CommandLineInts("-12", "MAXPOPS"), -12);
  EXPECT_EQ(CommandLineInts("3-", "MAXPOPS"), 3);
  EXPECT_EQ(CommandLineInts("-", "MAXPOPS"), 0);
  EXPECT_EQ(CommandLineInts("99999999999999", "MAXPOPS"), 2147483647);
}

// In the rows with a frequency of 0 or below, v is 300000 / (lines * inds * loci), as in 300000 /
// (2 * 100 * 10) = 150. The result is v rounded in steps that grow with its size: 15 gives 10, 30
// gives 25 and 375 gives 500.
TEST(UpdateFreq, Rule) {
  struct Case {
    int updatefreq, lines, inds, loci, expected;
  };
  const Case cases[] = {
      {500, 2, 100, 10, 500},  // a set value is kept
      {0, 2, 100, 10, 200},    // v = 150
      {0, 2, 100, 100, 10},    // v = 15
      {0, 2, 20, 20, 500},     // v = 375
      {-1, 2, 1000, 10, 10},   // v = 15
      {0, 1, 10000, 1, 25},    // v = 30
      {0, 2, 5000, 1, 25},     // v = 30
      {0, 1, 4000, 1, 50},     // v = 75
      {0, 1, 1, 1, 300000},    // v = 300000, a multiple of 500
      {0, 1, 1000, 1, 500},    // v = 300: floor(550 / 500) * 500
  };
  for (const Case& c : cases) {
    UPDATEFREQ = c.updatefreq;
    LINES = c.lines;
    NUMINDS = c.inds;
    NUMLOCI = c.loci;
    EXPECT_EQ(SetUpdateFreq(), c.expected)
        << c.updatefreq << " " << c.lines << " " << c.inds << " " << c.loci;
  }
}

TEST(UpdateFreq, HundredsRoundHalvesUp) {
  // Set once for six calls: the test relies on SetUpdateFreq returning its result without storing
  // it here, as a stored 200 would be kept by the next call.
  UPDATEFREQ = 0;
  LINES = 1;
  NUMLOCI = 1;
  NUMINDS = 2000;  // v = 150 -> 200
  EXPECT_EQ(SetUpdateFreq(), 200);
  NUMINDS = 2400;  // v = 125 -> 100
  EXPECT_EQ(SetUpdateFreq(), 100);
  NUMINDS = 3000;  // v = 100 -> 100
  EXPECT_EQ(SetUpdateFreq(), 100);
  NUMINDS = 1200;  // v = 250 -> 300
  EXPECT_EQ(SetUpdateFreq(), 300);
  // 300000 / 1199 is 250.2 and still rounds in hundreds, (250 + 50) / 100 = 3, whereas 252 below
  // already rounds in steps of 500.
  NUMINDS = 1199;  // v = 250 -> 300
  EXPECT_EQ(SetUpdateFreq(), 300);
  NUMINDS = 1190;  // v = 252 -> 500
  EXPECT_EQ(SetUpdateFreq(), 500);
}

}  // namespace
