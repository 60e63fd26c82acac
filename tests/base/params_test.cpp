// Parameter files, text values, command-line options and the settled update frequency.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/message.h"
#include "base/params.h"
#include "support/scoped_params.h"
#include "support/support.h"

namespace {

// Reads the text as a parameter file and gives what was printed while reading it.
std::string ReadParams(const std::string& text) {
  std::string dir = MakeTempDir();
  WriteFile(dir + "/params", text);
  // The lambda returns nothing, as ASSERT_NE requires: a failed assertion leaves it by a plain
  // return, and the text captured so far still comes back from ReadParams.
  return CaptureMessages([&] {
    // ReadFile takes no argument and reads from the global PARAMS, so the stream must be open
    // before the call. Setting the pointer to null after the close keeps later code from using a
    // closed stream.
    PARAMS = fopen((dir + "/params").c_str(), "r");
    ASSERT_NE(PARAMS, nullptr);
    ReadFile();
    fclose(PARAMS);
    PARAMS = nullptr;
  });
}

// One parameter text with the state it must leave behind. The output is compared as a whole, so an
// empty expected_output asserts that reading was silent.
struct DirectiveCase {
  const char* name;
  const char* text;
  // A value of 10000 stands for a text that leaves BURNIN at its setting from before the reading.
  int expected_burnin;
  const char* expected_output;
};

// The fixture holds nothing; it only carries the parameter. Its cases are registered as
// Syntax/Directives, so the plain TESTs named Directives form a separate suite and the two kinds
// of fixture do not clash.
class Directives : public ::testing::TestWithParam<DirectiveCase> {};

TEST_P(Directives, SetBurnin) {
  // Must be made before the reading, because ReadParams writes straight into the global
  // parameters.
  const ScopedParams params;
  const DirectiveCase& c = GetParam();
  std::string out = ReadParams(c.text);
  EXPECT_EQ(BURNIN, c.expected_burnin) << c.name;
  EXPECT_EQ(out, c.expected_output) << c.name;
}

// White space decides how much of a value is examined: "2.7 iterations" gives 2 with a warning
// about ".7" alone, and the words after the blank are commentary that passes in silence. A
// carriage return counts as part of a key, so "BURNIN\r" is unrecognized, yet it ends a number.
// The overlong key has 30 characters, of which the warning shows the first 29. In commentary a
// hash matters only when the word after it is exactly "define".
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
        // A number followed by other characters is read as the number, the rest named.
        DirectiveCase{"exponent after the digits", "#define BURNIN 1e3\n", 1,
                      "Warning: the value of BURNIN, \"1e3\", is read as 1; the rest, \"e3\", "
                      "is ignored\n"},
        DirectiveCase{"fraction after the digits", "#define BURNIN 2.7 iterations\n", 2,
                      "Warning: the value of BURNIN, \"2.7\", is read as 2; the rest, \".7\", "
                      "is ignored\n"},
        // A hash right after the number begins the next directive, as in any commentary.
        DirectiveCase{"next directive right after the value",
                      "#define BURNIN 5#define BURNIN 6\n", 6, ""},
        DirectiveCase{"value on a later line", "#define BURNIN\n\n  12\n", 12, ""},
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
      // GoogleTest accepts only letters, digits and underscores in these names, so "last setting
      // wins" becomes "last_setting_wins". Names must still differ after the replacement, since
      // duplicates are refused when the tests are registered.
      std::string n = info.param.name;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// A value with no number of its key's kind at its start stops the run, naming the key and the
// text; one that begins with a number keeps it, and what follows is named as ignored.
TEST(DirectivesFatal, ValueWithoutNumberStops) {
  struct Case {
    const char* text;
    const char* message;
  };
  // In the ALPHA case the hash of the next directive stands where the value should be, so it
  // counts as a missing value and not as a malformed one. In the last case only NUMLOCI is named,
  // although good directives stand on both sides of it.
  const Case cases[] = {
      {"#define NUMREPS abc\n", "Error: the value of NUMREPS, \"abc\", is not a whole number\n"},
      {"#define ALPHA abc\n", "Error: the value of ALPHA, \"abc\", is not a number\n"},
      {"#define THREADS all\n", "Error: the value of THREADS, \"all\", is not a whole number\n"},
      {"#define MARGINALQ yes\n",
       "Error: the value of MARGINALQ, \"yes\", is not a whole number\n"},
      {"#define BURNIN -x\n", "Error: the value of BURNIN, \"-x\", is not a whole number\n"},
      {"#define LAMBDA .\n", "Error: the value of LAMBDA, \".\", is not a number\n"},
      {"#define BURNIN", "Error: BURNIN has no value: a whole number must follow the key\n"},
      {"#define ALPHA\n#define BURNIN 3\n",
       "Error: ALPHA has no value: a number must follow the key\n"},
      {"#define MAXPOPS 2\n#define NUMLOCI two\n#define NUMINDS 3\n",
       "Error: the value of NUMLOCI, \"two\", is not a whole number\n"},
  };
  for (const Case& c : cases) {
    const std::string dir = MakeTempDir();
    WriteFile(dir + "/params", c.text);
    const ScopedParams params;
    // Starting from 0 keeps a status that was never written from passing for the expected 1.
    int status = 0;
    const std::string out = CaptureFatal(
        [&] {
          PARAMS = fopen((dir + "/params").c_str(), "r");
          ReadFile();
        },
        &status);
    // The stream is closed out here because a close placed after ReadFile in the lambda would be
    // skipped when the run stops inside ReadFile. The null check covers a stream that was never
    // opened.
    if (PARAMS != nullptr) fclose(PARAMS);
    PARAMS = nullptr;
    EXPECT_EQ(status, 1) << c.text;
    // Comparing the whole output also shows that exactly one error was printed before the closing
    // line, with no warning beside it.
    EXPECT_EQ(out, std::string(c.message) +
                       "\nExiting the program due to error(s) listed above.\n\n")
        << c.text;
  }
}

// One file mixes whole-number and real keys, so the warnings must also come out in file order.
// "2e" has an exponent letter without digits, so the number ends at 2 and "e" is left over; the
// carriage return behind it is not quoted as part of the rest.
TEST(Directives, LeadingNumberKeptWithWarning) {
  const ScopedParams params;
  const std::string out = ReadParams(
      "#define MAXPOPS 2.7\n#define MARGINALQ 1.5\n#define ALPHA 0.5x\n#define LAMBDA 2e\r\n"
      "#define FPRIORMEAN 0.25\r\n");
  EXPECT_EQ(MAXPOPS, 2);
  EXPECT_EQ(MARGINALQ, 1);
  // Exact comparison is sound for 0.5, 2.0 and 0.25, which binary floating point represents
  // without rounding.
  EXPECT_EQ(ALPHA, 0.5);
  EXPECT_EQ(LAMBDA, 2.0);
  EXPECT_EQ(FPRIORMEAN, 0.25);  // a carriage return ends the number like any white space
  EXPECT_EQ(out,
            "Warning: the value of MAXPOPS, \"2.7\", is read as 2; the rest, \".7\", is ignored\n"
            "Warning: the value of MARGINALQ, \"1.5\", is read as 1; the rest, \".5\", is "
            "ignored\n"
            "Warning: the value of ALPHA, \"0.5x\", is read as 0.5; the rest, \"x\", is ignored\n"
            "Warning: the value of LAMBDA, \"2e\", is read as 2; the rest, \"e\", is ignored\n");
}

TEST(Directives, RealAndIntKeys) {
  const ScopedParams params;
  ReadParams("#define ALPHA 0.25\n#define MIGRPRIOR 1e-2\n#define PLOIDY 4\n#define MAXPOPS 3\n");
  EXPECT_DOUBLE_EQ(ALPHA, 0.25);
  // 0.01 has no exact binary form, so the comparison allows the few units in the last place that
  // EXPECT_DOUBLE_EQ tolerates.
  EXPECT_DOUBLE_EQ(MIGRPRIOR, 0.01);
  // The key in the file is PLOIDY, but the variable it sets is LINES.
  EXPECT_EQ(LINES, 4);
  EXPECT_EQ(MAXPOPS, 3);
}

struct TextCase {
  const char* text;
  const char* expected;
};

TEST(TextValues, OutfileForms) {
  // A double slash ends the value even with no blank before it, so "a//b" gives "a", while a
  // single slash stays in the name. Blanks inside a value are kept; those at its end go, and so
  // does a carriage return.
  const TextCase cases[] = {
      {"#define OUTFILE my results // comment\n", "my results"},
      {"#define OUTFILE   trailing blanks   \t\n", "trailing blanks"},
      {"#define OUTFILE a//b\n", "a"},
      {"#define OUTFILE out\r\n", "out"},
      {"#define OUTFILE single/slash\n", "single/slash"},
  };
  for (const TextCase& c : cases) {
    // Made anew in each pass, so that a text that set nothing could not pass on the strength of
    // the name left by the case before.
    const ScopedParams params;
    ReadParams(c.text);
    EXPECT_STREQ(OUTFILE, c.expected) << c.text;
  }
}

// A text key whose line holds no value stops the run rather than taking the next line (here
// often the next directive) as its value.
TEST(TextValuesFatal, KeyWithoutValueStops) {
  struct Case {
    const char* text;
    const char* key;
  };
  // Number keys may find their value on a later line, but text keys may not: the second case has
  // text two lines down and still stops. A comment alone, or a blank and a carriage return, counts
  // as no value.
  const Case cases[] = {
      {"#define OUTFILE\n#define BURNIN 500\n", "OUTFILE"},
      {"#define OUTFILE   \t\n\n   next line\n", "OUTFILE"},
      {"#define OUTFILE", "OUTFILE"},
      {"#define OUTFILE  // no name yet\n#define BURNIN 500\n", "OUTFILE"},
      {"#define INFILE \r\n#define NUMINDS 3\n", "INFILE"},
  };
  for (const Case& c : cases) {
    const std::string dir = MakeTempDir();
    WriteFile(dir + "/params", c.text);
    const ScopedParams params;
    int status = 0;
    // As with the number keys, the lambda leaves PARAMS open; the run is expected to stop inside
    // ReadFile.
    const std::string out = CaptureFatal(
        [&] {
          PARAMS = fopen((dir + "/params").c_str(), "r");
          ReadFile();
        },
        &status);
    EXPECT_EQ(status, 1) << c.text;
    EXPECT_EQ(out, std::string("Error: ") + c.key +
                                     " has no value: its text must follow the key on the same "
                                     "line\n\nExiting the program due to error(s) listed "
                                     "above.\n\n")
        << c.text;
  }
}

TEST(TextValues, InfilePrintsName) {
  const ScopedParams params;
  // The blank inside the name is kept and the two at its end are dropped. NUMINDS on the next line
  // shows that reading resumes at the right place after a text value.
  std::string out = ReadParams("#define INFILE data file.txt  \n#define NUMINDS 3\n");
  EXPECT_STREQ(DATAFILE, "data file.txt");
  EXPECT_EQ(NUMINDS, 3);
  EXPECT_EQ(out, "datafile is\ndata file.txt\n");
}

// A value of 199 characters is taken whole; one longer is refused, as -o refuses it, rather
// than cut to a name no one gave.
TEST(TextValues, OverlongValueIsRefused) {
  {
    const ScopedParams params;
    // The limit applies to the value alone: the blanks and the comment after the 199 characters do
    // not count towards it. NUMINDS checks that the rest of the line was consumed properly.
    ReadParams("#define OUTFILE " + std::string(199, 'x') + "  // the longest\n#define NUMINDS 5\n");
    EXPECT_EQ(std::string(OUTFILE), std::string(199, 'x'));
    EXPECT_EQ(NUMINDS, 5);
  }
  const std::string dir = MakeTempDir();
  WriteFile(dir + "/params", "#define OUTFILE " + std::string(240, 'x') + "\n#define NUMINDS 5\n");
  // The block above has already ended its own ScopedParams, so the two never overlap.
  const ScopedParams params;
  int status = 0;
  const std::string out = CaptureFatal(
      [&] {
        PARAMS = fopen((dir + "/params").c_str(), "r");
        ReadFile();
      },
      &status);
  if (PARAMS != nullptr) fclose(PARAMS);
  PARAMS = nullptr;
  EXPECT_EQ(status, 1);
  // The message quotes only the first 60 of the 240 characters, followed by dots.
  EXPECT_EQ(out, "Error: the value of OUTFILE is longer than 199 characters: \"" +
                     std::string(60, 'x') +
                     "...\"\n\nExiting the program due to error(s) listed above.\n\n");
}

TEST(ReadStringTest, WordsAndOverlongWords) {
  std::string dir = MakeTempDir();
  // The words are chosen for a buffer of 5, which holds 4 characters and the terminator: "abc"
  // fits, "defghij" does not, and "xy" ends at the end of the file with no white space behind it.
  WriteFile(dir + "/w", "  abc\tdefghij\n\nxy");
  FILE* f = fopen((dir + "/w").c_str(), "r");
  char word[5];
  // The result counts the terminator too, so three letters give 4, and 0 is left free to mean that
  // no word was found.
  EXPECT_EQ(ReadString(word, 5, f), 4);
  EXPECT_STREQ(word, "abc");
  EXPECT_EQ(ReadString(word, 5, f), 5);  // filled the buffer: rest dropped
  EXPECT_STREQ(word, "defg");
  // The next word is "xy" and not "hij": the tail of an overlong word is read past, so it cannot
  // turn up as a word of its own.
  EXPECT_EQ(ReadString(word, 5, f), 3);
  EXPECT_STREQ(word, "xy");
  EXPECT_EQ(ReadString(word, 5, f), 0);
  EXPECT_STREQ(word, "xy");  // left as it was
  fclose(f);
}

// This is why a key followed by a Windows line end is not recognized: the carriage return is read
// as the last character of the word.
TEST(ReadStringTest, CarriageReturnIsOrdinary) {
  EXPECT_EQ(Whitespace(' '), 1);
  EXPECT_EQ(Whitespace('\t'), 1);
  EXPECT_EQ(Whitespace('\n'), 1);
  EXPECT_EQ(Whitespace('\r'), 0);
  EXPECT_EQ(Whitespace('a'), 0);
}

// Builds an argument array like the one main receives, with a null pointer at the end. The
// pointers lead into the strings themselves, so words must outlive the result and stay unchanged
// while it is in use. Callers pass words.size() as the count, which leaves out the null.
std::vector<char*> Argv(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return argv;
}

TEST(CommandLine, FileNames) {
  struct Case {
    std::vector<std::string> words;
    const char* option;
    const char* expected;
  };
  // A name may span several words, which are joined by single blanks up to the next option, and
  // enclosing quotes are dropped. The last two cases differ: "-m" followed directly by another
  // option gives an empty name, while "-m" as the final word leaves the default "mainparams".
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
  // The loop variable is not const because Argv needs writable strings.
  for (Case& c : cases) {
    std::vector<char*> argv = Argv(c.words);
    char name[FILENAMELEN];
    InputFileNames(static_cast<int>(c.words.size()), argv.data(), name, c.option);
    EXPECT_STREQ(name, c.expected);
  }
}

TEST(CommandLine, OptionsOverride) {
  const ScopedParams params;
  // -K appears twice to show that the later value wins, 5 over 4. The -3 after -c shows that a
  // word starting with a minus sign can still be a value.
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

TEST(CommandLine, ValueWordsAreExamined) {
  const ScopedParams params;
  // The word "-K" serves twice: -o takes it as its text, and it is then read as an option in its
  // own right, which takes the 3.
  std::vector<std::string> words = {"quorven", "-o", "-K", "3"};
  std::vector<char*> argv = Argv(words);
  CommandLineValues(static_cast<int>(words.size()), argv.data());
  EXPECT_STREQ(OUTFILE, "-K");
  EXPECT_EQ(MAXPOPS, 3);
}

// Every word that sets nothing is named, in the order of the command line; the values of the
// options, the words of the first -m or -e and the value words that are options themselves
// set something and pass without a word.
TEST(CommandLine, WordsThatSetNothingAreNamed) {
  struct Case {
    std::vector<std::string> words;
    std::string warnings;
  };
  const std::string w = "Warning: ignoring command-line word \"";
  const std::string nothing = "\": it sets nothing\n";
  const std::string no_value = "\": no value follows the option\n";
  // A repeated -m is ignored with its words, and each is named separately: "-m a -m b c" gives
  // three warnings, for the second "-m", "b" and "c". An option that ends the line gets the other
  // wording, about the missing value. "-k" shows that case matters, and its "5" is then a stray
  // word too.
  std::vector<Case> cases = {
      {{"quorven", "-K", "3", "-o", "out", "-S", "5", "-T", "2"}, ""},
      {{"quorven", "-m", "my", "params", "-e", "extra"}, ""},
      {{"quorven", "-o", "-K", "3"}, ""},
      {{"quorven", "-k", "5"}, w + "-k" + nothing + w + "5" + nothing},
      {{"quorven", "-K"}, w + "-K" + no_value},
      {{"quorven", "-K", "3", "-m"}, w + "-m" + no_value},
      {{"quorven", "--foo", "-N", "4", "stray"}, w + "--foo" + nothing + w + "stray" + nothing},
      {{"quorven", "-m", "a", "-m", "b", "c"}, w + "-m" + nothing + w + "b" + nothing + w + "c" +
                                                   nothing},
      {{"quorven", "-i", "data", "-L"}, w + "-L" + no_value},
  };
  for (Case& c : cases) {
    std::vector<char*> argv = Argv(c.words);
    const std::string out =
        CaptureMessages([&] { WarnIgnoredWords(static_cast<int>(c.words.size()), argv.data()); });
    // Reading words[1] is valid because each case has at least one word after the program name.
    EXPECT_EQ(out, c.warnings) << c.words.size() << " words, second " << c.words[1];
  }
}

TEST(CommandLine, IntegerValues) {
  EXPECT_EQ(CommandLineInts("3", "MAXPOPS"), 3);
  EXPECT_EQ(CommandLineInts("-12", "MAXPOPS"), -12);
  // A number too large for an int is held at the largest 32-bit value and does not wrap round.
  EXPECT_EQ(CommandLineInts("99999999999999", "MAXPOPS"), 2147483647);
  // Signs after the digits end the number: it is kept, the rest named as ignored.
  int value = 0;
  std::string out = CaptureMessages([&] { value = CommandLineInts("1-8", "MAXPOPS"); });
  EXPECT_EQ(value, 1);
  EXPECT_EQ(out,
            "Warning: the value of MAXPOPS on the command line, \"1-8\", is read as 1; the rest, "
            "\"-8\", is ignored\n");
  out = CaptureMessages([&] { value = CommandLineInts("12-34", "SEED"); });
  EXPECT_EQ(value, 12);
  EXPECT_EQ(out,
            "Warning: the value of SEED on the command line, \"12-34\", is read as 12; the rest, "
            "\"-34\", is ignored\n");
}

// A value with no digit after its optional minus sign holds no number and stops the run.
TEST(CommandLineFatal, ValueWithoutDigitsStops) {
  // Only one minus sign is allowed, so "--5" fails although it holds a digit, and "x3" fails
  // because the digit does not come first.
  for (const char* text : {"-", "", "--5", "x3"}) {
    int status = 0;
    const std::string out = CaptureFatal([&] { CommandLineInts(text, "MAXPOPS"); }, &status);
    EXPECT_EQ(status, 1) << text;
    EXPECT_EQ(out, "Error in command-line data entry for MAXPOPS\nValue input at command line is " +
                       std::string(text) +
                       "\n\nExiting the program due to error(s) listed above.\n\n");
  }
}

TEST(UpdateFreq, Rule) {
  struct Case {
    int updatefreq, lines, inds, loci, expected;
  };
  // Here v is 300000 / (lines * inds * loci) without its fraction, for example 300000 / (2 * 100 *
  // 10) = 150. Small values go to fixed steps (15 to 10, 30 to 25, 75 to 50), middle ones to
  // hundreds and larger ones to multiples of 500: 375 gives floor(625 / 500) * 500 = 500. Both 0
  // and -1 ask for the computed value.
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
    // All four inputs are globals, so each case sets every one of them and none depends on the
    // case before.
    UPDATEFREQ = c.updatefreq;
    LINES = c.lines;
    NUMINDS = c.inds;
    NUMLOCI = c.loci;
    EXPECT_EQ(SetUpdateFreq(), c.expected)
        << c.updatefreq << " " << c.lines << " " << c.inds << " " << c.loci;
  }
}

TEST(UpdateFreq, HundredsRoundHalvesUp) {
  // Set once for all the calls below, which works only as long as SetUpdateFreq returns its result
  // without storing it here; a stored 200 would be kept as a set value by the next call.
  UPDATEFREQ = 0;
  LINES = 1;
  NUMLOCI = 1;
  NUMINDS = 2000;  // v = 150 -> 200
  EXPECT_EQ(SetUpdateFreq(), 200);
  // 125 + 50 = 175, and the whole hundreds of that are 100; 150 + 50 reaches 200.
  NUMINDS = 2400;  // v = 125 -> 100
  EXPECT_EQ(SetUpdateFreq(), 100);
  NUMINDS = 3000;  // v = 100 -> 100
  EXPECT_EQ(SetUpdateFreq(), 100);
  NUMINDS = 1200;  // v = 250 -> 300
  EXPECT_EQ(SetUpdateFreq(), 300);
  // 300000 / 1199 is about 250.2, and dropping the fraction keeps it at 250, where hundreds still
  // apply. At 252 the multiples of 500 take over: floor(502 / 500) * 500 = 500.
  NUMINDS = 1199;  // v = 250 -> 300
  EXPECT_EQ(SetUpdateFreq(), 300);
  NUMINDS = 1190;  // v = 252 -> 500
  EXPECT_EQ(SetUpdateFreq(), 500);
}

// The ranges of the real keys: each bad value is named with its key, a value that is not a
// finite number is refused for every key, and the ranges of a model are tested only when the
// model is on.
TEST(RealRanges, BadValuesAreNamed) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table can capture nothing; they work by
    // changing the global parameters.
    void (*set)();
    const char* message;  // "" when the settings are accepted
  };
  // Most cases change one or two settings and rely on the presets for the rest: INFERALPHA,
  // UNIFPRIORALPHA and INFERLAMBDA on, LINKAGE, USEPOPINFO and ANCESTDIST off. The starting alpha
  // may equal ALPHAMAX, and the interval width may be 0 but not 1. With ALPHAMAX at 0 an alpha of
  // 0.5 is beyond it too, yet only ALPHAMAX is named. MIGRPRIOR is printed with three decimals, so
  // -0.0001 appears as -0.000.
  const Case cases[] = {
      {"presets", [] {}, ""},
      {"alpha infinite", [] { ALPHA = HUGE_VAL; },
       "ALPHA is inf: the value must be a finite number\n"},
      {"alpha not a number", [] { ALPHA = std::nan(""); },
       "ALPHA is nan: the value must be a finite number\n"},
      {"alpha beyond the uniform prior", [] { ALPHA = 1e20; },
       "ALPHA is 1e+20: with INFERALPHA and UNIFPRIORALPHA the starting alpha must not exceed "
       "ALPHAMAX (10)\n"},
      {"alpha at the end of the uniform prior", [] { ALPHA = 10.0; }, ""},
      {"alpha beyond ALPHAMAX with alpha fixed", [] { ALPHA = 1e20; INFERALPHA = 0; }, ""},
      {"alpha beyond ALPHAMAX under the gamma prior", [] { ALPHA = 50; UNIFPRIORALPHA = 0; }, ""},
      {"alphamax zero", [] { ALPHAMAX = 0.0; ALPHA = 0.5; },
       "ALPHAMAX is 0: with INFERALPHA and UNIFPRIORALPHA the upper end of the prior on alpha "
       "must be above 0\n"},
      {"alpha proposal zero", [] { ALPHAPROPSD = 0.0; },
       "ALPHAPROPSD is 0: with INFERALPHA the standard deviation of the alpha proposal must be "
       "above 0\n"},
      {"alpha proposal zero with alpha fixed", [] { ALPHAPROPSD = 0.0; INFERALPHA = 0; }, ""},
      {"gamma prior shape negative", [] { UNIFPRIORALPHA = 0; ALPHAPRIORA = -1.0; },
       "ALPHAPRIORA is -1: with INFERALPHA and the gamma prior on alpha (UNIFPRIORALPHA 0) its "
       "shape must be above 0\n"},
      {"gamma prior scale zero", [] { UNIFPRIORALPHA = 0; ALPHAPRIORB = 0.0; },
       "ALPHAPRIORB is 0: with INFERALPHA and the gamma prior on alpha (UNIFPRIORALPHA 0) its "
       "scale must be above 0\n"},
      {"gamma prior unused", [] { ALPHAPRIORB = 0.0; }, ""},
      {"lambda beyond its prior", [] { LAMBDA = 12.0; },
       "LAMBDA is 12: with INFERLAMBDA the starting lambda must not exceed 10, the upper end of "
       "its prior\n"},
      {"lambda fixed and large", [] { LAMBDA = 12.0; INFERLAMBDA = 0; }, ""},
      {"drift sd infinite", [] { FREQSCORR = 1; FPRIORSD = HUGE_VAL; },
       "FPRIORSD is inf: the value must be a finite number\n"},
      {"interval width above 1", [] { ANCESTDIST = 1; ANCESTPINT = 1.5; },
       "ANCESTPINT is 1.5: with ANCESTDIST the width of the probability intervals must be at "
       "least 0 and below 1\n"},
      {"interval width 1", [] { ANCESTDIST = 1; ANCESTPINT = 1.0; },
       "ANCESTPINT is 1: with ANCESTDIST the width of the probability intervals must be at "
       "least 0 and below 1\n"},
      {"interval width negative", [] { ANCESTDIST = 1; ANCESTPINT = -1.0; },
       "ANCESTPINT is -1: with ANCESTDIST the width of the probability intervals must be at "
       "least 0 and below 1\n"},
      {"interval width 0", [] { ANCESTDIST = 1; ANCESTPINT = 0.0; }, ""},
      {"interval width unused", [] { ANCESTPINT = 1.5; }, ""},
      {"migration above 1", [] { USEPOPINFO = 1; MIGRPRIOR = 1.5; },
       "MIGRPRIOR (which is currently set to 1.500) must be in the range [0.0, 1.0]\n"},
      {"migration below 0", [] { USEPOPINFO = 1; MIGRPRIOR = -0.0001; },
       "MIGRPRIOR (which is currently set to -0.000) must be in the range [0.0, 1.0]\n"},
      {"migration 1", [] { USEPOPINFO = 1; MIGRPRIOR = 1.0; }, ""},
      {"rate bounds inverted", [] { LINKAGE = 1; LOG10RMIN = 2.0; LOG10RMAX = -8.0; },
       "LOG10RMIN is 2 and LOG10RMAX is -8: with LINKAGE the lower bound of log10 r must lie "
       "below the upper bound\n"},
      {"rate bounds equal", [] { LINKAGE = 1; LOG10RMIN = 1.0; LOG10RMAX = 1.0; },
       "LOG10RMIN is 1 and LOG10RMAX is 1: with LINKAGE the lower bound of log10 r must lie "
       "below the upper bound\n"},
      {"rate bound too high", [] { LINKAGE = 1; LOG10RMAX = 101.0; },
       "LOG10RMAX is 101: with LINKAGE the bounds of log10 r must lie between -100 and 100\n"},
      {"rate bound too low", [] { LINKAGE = 1; LOG10RMIN = -101.0; },
       "LOG10RMIN is -101: with LINKAGE the bounds of log10 r must lie between -100 and 100\n"},
      {"rate bounds at their limits", [] { LINKAGE = 1; LOG10RMIN = -100.0; LOG10RMAX = 100.0; },
       ""},
      {"rate bound not a number", [] { LINKAGE = 1; LOG10RMIN = std::nan(""); },
       "LOG10RMIN is nan: the value must be a finite number\n"},
      {"rate proposal negative", [] { LINKAGE = 1; LOG10RPROPSD = -0.1; },
       "LOG10RPROPSD is -0.1: with LINKAGE the standard deviation of the proposal on log10 r "
       "must be above 0\n"},
      {"rate bounds unused", [] { LOG10RMIN = 2.0; LOG10RMAX = -8.0; }, ""},
      {"echoed key infinite", [] { EMERROR = -HUGE_VAL; },
       "EMERROR is -inf: the value must be a finite number\n"},
  };
  for (const Case& c : cases) {
    // Each case needs its own fresh settings: an ALPHAMAX of 0 carried over from "alphamax zero"
    // would add a second message to "alpha proposal zero".
    const ScopedParams params;
    c.set();
    int bad = -1;
    const std::string out = CaptureMessages([&] { bad = CheckRealRanges(); });
    EXPECT_EQ(out, c.message) << c.name;
    // The expected result follows from the message: 0 for accepted settings, 1 when something is
    // named. The -1 that bad starts with matches neither.
    EXPECT_EQ(bad, c.message[0] != '\0' ? 1 : 0) << c.name;
  }
}

// Several bad keys are all named, in the order of the keys, before the run stops.
TEST(RealRanges, EveryBadKeyIsNamed) {
  const ScopedParams params;
  LINKAGE = 1;
  // An infinite ALPHA also exceeds ALPHAMAX, but it is expected to be named once, as not finite.
  // LOG10RPROPSD is set before LAMBDA here and reported after it, so the order of the messages
  // cannot come from the order of the assignments.
  ALPHA = HUGE_VAL;
  LOG10RPROPSD = 0.0;
  LAMBDA = -1.0;
  // The result is a flag and not a count: three bad keys still give 1.
  const std::string out = CaptureMessages([] { EXPECT_EQ(CheckRealRanges(), 1); });
  EXPECT_EQ(out,
            "ALPHA is inf: the value must be a finite number\n"
            "LAMBDA is -1: the allele-frequency prior lambda must be above 0\n"
            "LOG10RPROPSD is 0: with LINKAGE the standard deviation of the proposal on log10 r "
            "must be above 0\n");
}

}  // namespace
