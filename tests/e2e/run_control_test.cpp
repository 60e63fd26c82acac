// The program as a process: parameter files, command-line errors, required values.
#include <gtest/gtest.h>

#include <string>

#include "report/checks.h"
#include "support/support.h"

namespace {

// Runs the built program as a child process in a temporary folder and checks its exit status and
// what it prints before any data is read. A typical test writes both parameter files with
// ParamDir, runs the binary through RunProgram and expects status 1. Expected output is put
// together in the order the program speaks: Banner, the files it reads, the error text, then
// kExit. Where a test compares the whole output, an extra, missing or reordered line fails it. No
// test here writes data.txt, so the refusals must come before the data file is needed.
const std::string kExit = "\nExiting the program due to error(s) listed above.\n\n";

// Calls the linked Welcome function and captures what it prints, so the expected text follows the
// banner's wording without a copy kept here.
std::string Banner() { return CaptureStream([](FILE* f) { Welcome(f); }); }

// A folder with the two parameter files.
std::string ParamDir(const std::string& mainparams, const std::string& extraparams) {
  std::string dir = MakeTempDir();
  WriteFile(dir + "/mainparams", mainparams);
  WriteFile(dir + "/extraparams", extraparams);
  return dir;
}

// Holds the eight values that EveryRequiredValueMissing reports when absent. MAXPOPS is not among
// them, so tests of a later check add it through extraparams; otherwise the run would stop on
// MAXPOPS first.
const std::string kRequired =
    "#define INFILE data.txt\n#define NUMINDS 4\n#define NUMLOCI 3\n#define LABEL 1\n"
    "#define POPDATA 0\n#define POPFLAG 0\n#define PHENOTYPE 0\n#define EXTRACOLS 0\n";

// A missing parameter file is followed by the way to write one. Standard output is a file
// here, so the message is said on standard error as well.
const std::string kWriteThem =
    "There is no file of that name here. quorven-convert writes mainparams and extraparams to "
    "match a VCF or PLINK data set: quorven-convert --vcf FILE -o DIR (or --bed PREFIX -o DIR), "
    "then run quorven in DIR.\n";

TEST(RunControl, MissingMainParams) {
  std::string dir = MakeTempDir();
  RunResult r = RunProgram(dir, {});
  EXPECT_EQ(r.status, 1);
  // Standard error gets the message and the closing line but not the banner, which is expected on
  // standard output alone.
  const std::string message = "Can't open the file \"mainparams\".\n" + kWriteThem + kExit;
  EXPECT_EQ(r.out, Banner() + message);
  EXPECT_EQ(r.err, message);
}

// Standard output and standard error into one file: the message is not said twice.
TEST(RunControl, AFatalErrorIsSaidOnceWhenBothStreamsShareAFile) {
  std::string dir = MakeTempDir();
  // With sh -c, the first word after the script becomes $0, so the binary's path needs no quoting
  // inside the script. exec replaces the shell, which makes the status the program's own. The
  // order of redirections matters: 2>&1 must follow > log, or standard error would keep pointing
  // at the old standard output.
  RunResult r = RunProgram(dir, {"-c", "exec \"$0\" > log 2>&1", QUORVEN_BINARY}, "/bin/sh");
  EXPECT_EQ(r.status, 1);
  const std::string log = ReadFileText(dir + "/log");
  EXPECT_EQ(log, Banner() + "Can't open the file \"mainparams\".\n" + kWriteThem + kExit);
}

TEST(RunControl, MissingExtraParamsNamedWithOption) {
  std::string dir = ParamDir(kRequired, "");
  // The name after -e arrives as two words and is joined with a space, giving "no such". The main
  // file is read and its INFILE echoed before the extra file is tried.
  RunResult r = RunProgram(dir, {"-e", "no", "such"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, Banner() + "Reading file \"mainparams\".\n" + "datafile is\ndata.txt\n" +
                       "Can't open the file \"no such\".\n" + kWriteThem + kExit);
}

TEST(RunControl, EveryRequiredValueMissing) {
  // A line that is no directive passes without complaint. Both files are read before the check,
  // and the eight missing values are listed in one run instead of stopping at the first.
  std::string dir = ParamDir("nothing here\n", "");
  RunResult r = RunProgram(dir, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, Banner() + "Reading file \"mainparams\".\n" +
                       "Reading file \"extraparams\".\n" +
                       "Need to specify the name of the data file\n"
                       "Need to set NUMINDS>0 in the file mainparams\n"
                       "Need to set NUMLOCI>0 in the file mainparams\n"
                       "Need to set LABEL=0 or 1 in the file mainparams\n"
                       "Need to set POPDATA=0 or 1 in the file mainparams\n"
                       "Need to set POPFLAG=0 or 1 in the file mainparams\n"
                       "Need to set PHENOTYPE=0 or 1 in the file mainparams\n"
                       "Need to set EXTRACOLS>=0 in the file mainparams\n" +
                       kExit);
}

TEST(RunControl, BadIntegerOption) {
  std::string dir = ParamDir(kRequired, "");
  // "3x" starts with a valid number, so a conversion that stops at the first bad character would
  // accept 3. The message names the key MAXPOPS, not the option -K.
  RunResult r = RunProgram(dir, {"-K", "3x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, Banner() + "Reading file \"mainparams\".\n" + "datafile is\ndata.txt\n" +
                       "Reading file \"extraparams\".\n" +
                       "Error in command-line data entry for MAXPOPS\n"
                       "Value input at command line is 3x\n" +
                       kExit);
}

TEST(RunControl, ThreadCountRefusedWhenNegativeOrNotANumber) {
  // Words that are not whole numbers are refused as they stand; numbers below 0 or beyond the
  // bound by the check of the counts, from the command line or the key alike.
  const std::string kNotANumber = "Error in command-line data entry for THREADS\n";
  const std::string kRange =
      ": the number of threads must be from 1 to 1024, or 0 for every core the run may use\n";
  // The extra text goes to the end of extraparams, args go to the command line, and expected is
  // the part of the output between the last "Reading file" line and kExit.
  struct Case {
    std::string extra;
    std::vector<std::string> args;
    std::string expected;
  };
  // 1025 is the first value above the bound, and 2147483648 is 2^31, one more than a 32-bit int
  // can hold. "+2" is refused although the C conversion functions would read it as 2.
  const Case cases[] = {
      {"", {"-T", "-1"}, "THREADS is -1" + kRange},
      {"", {"-T", "-20"}, "THREADS is -20" + kRange},
      {"", {"-T", "1025"}, "THREADS is 1025" + kRange},
      // Beyond the range of int: named as given, not as the int it would be clamped to.
      {"", {"-T", "2147483648"}, "THREADS is 2147483648" + kRange},
      {"", {"-T", "-99999999999"}, "THREADS is -99999999999" + kRange},
      {"#define THREADS -3\n", {}, "THREADS is -3" + kRange},
      {"", {"-T", "four"}, kNotANumber + "Value input at command line is four\n"},
      {"", {"-T", "2x"}, kNotANumber + "Value input at command line is 2x\n"},
      {"", {"-T", "-"}, kNotANumber + "Value input at command line is -\n"},
      {"", {"-T", "+2"}, kNotANumber + "Value input at command line is +2\n"},
      {"", {"-T", "1.5"}, kNotANumber + "Value input at command line is 1.5\n"},
  };
  for (const Case& c : cases) {
    // MAXPOPS is set to a good value in each case, so the thread count is the sole reason for the
    // refusal.
    std::string dir = ParamDir(kRequired, "#define MAXPOPS 2\n" + c.extra);
    RunResult r = RunProgram(dir, c.args);
    EXPECT_EQ(r.status, 1) << c.expected;
    EXPECT_EQ(r.out, Banner() + "Reading file \"mainparams\".\n" + "datafile is\ndata.txt\n" +
                         "Reading file \"extraparams\".\n" + c.expected + kExit);
  }
}

TEST(RunControl, ClustersAndPloidyMustBeSet) {
  struct Case {
    std::string extra;
    std::vector<std::string> args;
    std::string needle;
  };
  // The first case sets MAXPOPS nowhere, so just its name is looked for; the others must also show
  // the refused value. The PLOIDY case gives a good MAXPOPS to get past that check.
  const Case cases[] = {
      {"", {}, "MAXPOPS"},
      {"#define MAXPOPS 0\n", {}, "MAXPOPS is 0"},
      {"", {"-K", "-2"}, "MAXPOPS is -2"},
      {"#define MAXPOPS 2\n#define PLOIDY 0\n", {}, "PLOIDY is 0"},
  };
  for (const Case& c : cases) {
    std::string dir = ParamDir(kRequired, c.extra);
    RunResult r = RunProgram(dir, c.args);
    EXPECT_EQ(r.status, 1) << c.needle;
    EXPECT_NE(r.out.find(c.needle), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - kExit.size()), kExit);
  }
}

TEST(RunControl, OverlongCommandLineTextsRefused) {
  std::string dir = ParamDir(kRequired, "#define MAXPOPS 2\n");
  // One character over the limit of 199, so an off-by-one in the length check shows. The 500
  // characters given to -m below do the same for the limit of 499.
  const std::string long_name(200, 'd');
  for (const char* option : {"-i", "-o"}) {
    RunResult r = RunProgram(dir, {option, long_name});
    EXPECT_EQ(r.status, 1) << option;
    EXPECT_NE(r.out.find("longer than 199 characters"), std::string::npos) << r.out;
  }
  RunResult r = RunProgram(dir, {"-m", std::string(500, 'm')});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("longer than 499 characters"), std::string::npos) << r.out;
  // A hundred digits are a well-formed number but far beyond int, and must be refused as a bad
  // entry, not cut short.
  r = RunProgram(dir, {"-N", std::string(100, '1')});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Error in command-line data entry for NUMINDS\n"), std::string::npos);
}

TEST(RunControl, FatalCombinationBeforeDataFile) {
  // Each option is valid alone. The conflict is found once both parameter files are read, and the
  // exact output shows that the absent data.txt was not reached.
  std::string dir = ParamDir(kRequired, "#define MAXPOPS 2\n#define LINKAGE 1\n#define NOADMIX 1\n");
  RunResult r = RunProgram(dir, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, Banner() + "Reading file \"mainparams\".\n" + "datafile is\ndata.txt\n" +
                       "Reading file \"extraparams\".\n" +
                       "please choose the LINKAGE option or the NOADMIX option, but not both \n" +
                       kExit);
}

TEST(RunControl, HelpAndVersion) {
  // The folder stays empty, so help and version must answer without parameter files and exit with
  // 0.
  std::string dir = MakeTempDir();
  for (const char* opt : {"-h", "--help"}) {
    RunResult r = RunProgram(dir, {opt});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("mainparams"), std::string::npos);
    EXPECT_NE(r.out.find("-K"), std::string::npos);
  }
  // --version names the release; the banner's version text is left to the banner.
  RunResult r = RunProgram(dir, {"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "QUORVEN version 1.0.0\n");
}

TEST(RunControl, ImpossibleArraySizeReportsAllocationFailure) {
  // 2^31 - 1 individuals of 2^31 - 1 loci: the product overflows the address space.
  std::string dir = ParamDir(
      "#define INFILE data.txt\n#define NUMINDS 2147483647\n#define NUMLOCI 2147483647\n"
      "#define LABEL 0\n#define POPDATA 0\n#define POPFLAG 0\n#define PHENOTYPE 0\n"
      "#define EXTRACOLS 0\n#define MAXPOPS 2\n",
      "");
  // The needle includes kExit, so the allocation message must be followed directly by the closing
  // line. data.txt does not exist here either: the failure has to come before it is read.
  RunResult r = RunProgram(dir, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Error in assigning memory (not enough space?)\n" + kExit),
            std::string::npos)
      << r.out;
}

}  // namespace
