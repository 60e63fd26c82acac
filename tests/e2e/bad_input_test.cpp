// Bad input, end to end: every malformed parameter file, command line or data file must end
// the run with a message that names the problem and the exit status of a fatal error, soon,
// in bounded memory, and without leaving a results file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/support.h"

namespace {

using namespace std::string_literals;

// Hang guard: far above what any of these runs needs. Largest resident memory a refused run
// may use. Under the sanitizers a large reservation costs shadow memory and time even when
// the program never touches it, so there the guard is longer and the memory bound is off.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kDeadlineSeconds = 90;
constexpr int64_t kMaxResidentKb = 0;
#else
constexpr int kDeadlineSeconds = 30;
constexpr int64_t kMaxResidentKb = 256 * 1024;
#endif

struct Measured {
  std::string out;
  std::string err;
  int status = -1;          // exit status, or 128 + signal number
  int64_t resident_kb = 0;  // largest resident memory of the run
};

// Runs the program in dir like RunProgram, and also reports its largest resident memory.
Measured RunMeasured(const std::string& dir, const std::vector<std::string>& args) {
  const std::string out_path = dir + "/.stdout", err_path = dir + "/.stderr";
  const pid_t pid = fork();
  if (pid < 0) return Measured{};
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (o < 0 || e < 0 || in < 0) _exit(126);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<char*> argv;
    std::string binary = QUORVEN_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> words = args;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    alarm(kDeadlineSeconds);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  int wstatus = 0;
  struct rusage usage {};
  wait4(pid, &wstatus, 0, &usage);
  Measured m;
  m.out = ReadFileText(out_path);
  m.err = ReadFileText(err_path);
  m.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  m.resident_kb = usage.ru_maxrss;
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  return m;
}

const std::string kExit = "\nExiting the program due to error(s) listed above.\n\n";
const std::string kRule = "----------------------------------\n";

// Three diploid individuals with a label, two loci; six rows of three entries.
const std::string kMain =
    "#define INFILE data.txt\n#define OUTFILE out\n#define NUMINDS 3\n#define NUMLOCI 2\n"
    "#define LABEL 1\n#define POPDATA 0\n#define POPFLAG 0\n#define PHENOTYPE 0\n"
    "#define EXTRACOLS 0\n#define MAXPOPS 2\n#define BURNIN 10\n#define NUMREPS 10\n"
    "#define RANDOMIZE 0\n#define UPDATEFREQ 5\n";
const std::string kData = "a 1 2\na 3 4\nb 1 2\nb 1 1\nc 2 2\nc 2 3\n";

// The diagnosis of a malformed file of that layout, up to the line count.
const std::string kDiagnosisHead =
    kRule + "There were errors in the input file (listed above). According to \n" +
    "\"mainparams\" the input file should contain  6 rows with 3 entries .\n\n";

std::string Counts(const std::string& rows, const std::string& average) {
  return "There are " + rows + " rows of data in the input file, with an average of " +
         average + "\nentries per line.  The following shows the number of entries in each\n" +
         "line of the input file:\n\n# Entries:   Line numbers\n";
}

std::string EndOfFile(const std::string& individual) {
  return "\n\nWARNING:  Unexpected end of input file.  The details of the\n"
         "input file are set in mainparams.  I ran out of data while reading\n"
         "the data for individual " +
         individual + ".\n\n";
}

std::string NotAnInteger(const std::string& individual, const std::string& locus,
                         const std::string& token) {
  return "\nWARNING! Probable error in the input file.  \nIndividual " + individual +
         ", locus " + locus + ";  encountered the following data \n\"" + token +
         "\" when expecting an integer\n\n";
}

const std::string kSurplus =
    "\n\nWARNING:  There may be more data in the input file\n"
    "than indicated by the program constants.  Check the values\n"
    "entered for NUMLOCI and NUMINDS, etc, in the program constants.\n\n\n";

const std::string kMemory = "Error in assigning memory (not enough space?)\n";

// Bytes of a fixed pseudo-random sequence, never a '#', so that no directive can form.
std::string Garbage(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>((x >> 16) & 0xff);
    if (c == '#') c = '!';
  }
  return s;
}

enum class Data { Given, Absent, Folder, Fifo, Unreadable };

struct Case {
  const char* name;
  std::string extra;  // extraparams
  std::string data;   // data.txt when Data::Given
  Data kind;
  std::vector<std::string> args;
  int status;
  std::string expected;  // the end of standard output, or a part of it (see below)
  bool tail;             // expected is the end of standard output, else only a part of it
  std::string err = "";   // a part of standard error
  std::string loci = "";  // the NUMLOCI line of mainparams, when not "#define NUMLOCI 2"
};

std::vector<Case> Cases() {
  const std::string diag6 = kDiagnosisHead + Counts("6", "3.00") + "        3:   1--6\n" + kRule;
  std::vector<Case> cases = {
      // The data file: missing, not a file, empty, short, long, bad tokens.
      {"MissingDataFile", "", "", Data::Absent, {}, 1,
       "Unable to open the file data.txt.\n" + kExit, true},
      {"FolderAsDataFile", "", "", Data::Folder, {}, 1,
       "Unable to open the file data.txt.\n" + kExit, true},
      {"PipeAsDataFile", "", "", Data::Fifo, {}, 1,
       "Unable to open the file data.txt.\n" + kExit, true},
      {"DeviceAsDataFile", "#define INFILE /dev/zero\n", "", Data::Absent, {}, 1,
       "Unable to open the file /dev/zero.\n" + kExit, true},
      {"UnreadableDataFile", "", kData, Data::Unreadable, {}, 1,
       "Unable to open the file data.txt.\n" + kExit, true},
      {"EmptyDataFile", "", "", Data::Given, {}, 1,
       "Reading file \"data.txt\".\n" + EndOfFile("1") + kDiagnosisHead, false},
      {"ShortDataFile", "", "a 1 2\na 3 4\nb 1 2\n", Data::Given, {}, 1,
       "Reading file \"data.txt\".\n" + EndOfFile("2") + kDiagnosisHead + Counts("3", "3.00") +
           "        3:   1--3\n" + kRule + kExit,
       true},
      {"LongDataFile", "", kData + "d 1 1\n", Data::Given, {}, 1,
       "Reading file \"data.txt\".\n" + kSurplus + kDiagnosisHead + Counts("7", "3.00") +
           "        3:   1--7\n" + kRule + kExit,
       true},
      {"NonNumericAlleles", "", "a 1 x\na 3 4\nb 1 2\nb 1 1\nc 2 2\nc 2 3.5\n", Data::Given, {},
       1,
       "Reading file \"data.txt\".\n" + NotAnInteger("1", "2", "x") +
           NotAnInteger("3", "2", "3.5") + diag6 + kExit,
       true},
      {"NulByteAsAllele", "", "a 1 2\na 3 4\nb 1 \0\nb 1 1\nc 2 2\nc 2 3\n"s,
       Data::Given, {}, 1,
       "Reading file \"data.txt\".\n" + NotAnInteger("2", "2", "\\0") + diag6 + kExit, true},
      {"NulByteInsideAllele", "", "a 1 2\na 3 4\nb 1 2\nb 1 1\nc 2 2\nc 2 3\0\n"s,
       Data::Given, {}, 1,
       "Reading file \"data.txt\".\n" + NotAnInteger("3", "2", "3\\0") + diag6 + kExit, true},
      {"LongNonNumericToken", "", "a 1 " + std::string(100000, 'x') + "\na 3 4\nb 1 2\nb 1 1\n"
       "c 2 2\nc 2 3\n", Data::Given, {}, 1,
       "Reading file \"data.txt\".\nWarning: individual 1, locus 2: the token \"" +
           std::string(49, 'x') +
           "...\" is longer than 9 characters; it is read as \"xxxxxxxxx\"\n" +
           NotAnInteger("1", "2", "xxxxxxxxx") + diag6 + kExit,
       true},
      // One line of a million entries: the 18 expected tokens, then 999,997 more.
      {"VeryLongLine", "", "", Data::Given, {}, 1,
       "Reading file \"data.txt\".\n" + kSurplus + kDiagnosisHead +
           Counts("6", "166669.17") + "        3:   1--5\n     1000000:   6\n" + kRule + kExit,
       true},
      {"BinaryGarbageData", "", Garbage(4096), Data::Given, {}, 1,
       kRule + kExit, true},
      // Extra columns far beyond the end of the file: the skipping stops at the end.
      {"ExtraColumnsPastEndOfFile", "#define EXTRACOLS 2147483647\n", kData, Data::Given, {}, 1,
       "Reading file \"data.txt\".\n" + EndOfFile("1"), false},
      {"PhenotypeAndExtraColumnsPastEndOfFile",
       "#define PHENOTYPE 1\n#define PHENOTYPECOL 3\n#define EXTRACOLS 2147483647\n", kData,
       Data::Given, {}, 1,
       "Reading file \"data.txt\".\n" + EndOfFile("1"), false},

      // The parameters: huge, negative and zero sizes, non-numeric values, garbage.
      {"HugeNumberOfIndividuals", "#define NUMINDS 2147483647\n", kData, Data::Given, {}, 1,
       "Reading file \"extraparams\".\n" + kMemory + kExit, true},
      // Room for a hundred million individuals is reserved but, with a short file, never
      // touched: the resident memory stays small.
      {"ManyIndividualsShortFile", "#define NUMINDS 100000000\n", kData, Data::Given, {}, 1,
       EndOfFile("4") + kRule +
           "There were errors in the input file (listed above). According to \n"
           "\"mainparams\" the input file should contain  200000000 rows with 3 entries .\n\n" +
           Counts("6", "3.00") + "        3:   1--6\n" + kRule + kExit,
       true},
      {"HugeNumberOfIndividualsOnCommandLine", "", kData, Data::Given,
       {"-N", "99999999999999999999"}, 1, "Reading file \"extraparams\".\n" + kMemory + kExit,
       true},
      {"HugeNumberOfClusters", "#define MAXPOPS 2147483647\n", kData, Data::Given, {}, 1,
       kMemory, false},
      {"NegativeNumberOfLoci", "#define NUMLOCI -1\n", kData, Data::Given, {}, 1,
       "Reading file \"extraparams\".\nNeed to set NUMLOCI>0 in the file mainparams\n" + kExit,
       true},
      {"NoClusters", "#define MAXPOPS 0\n", kData, Data::Given, {}, 1, "MAXPOPS", false},
      // A value that is not a number leaves the preset, 0, which the check refuses.
      {"NonNumericValue", "", kData, Data::Given, {}, 1,
       "Reading file \"extraparams\".\nNeed to set NUMLOCI>0 in the file mainparams\n" + kExit,
       true, "", "#define NUMLOCI two\n"},
      // The key ends at the NUL byte as far as the comparison goes, so it matches no key.
      {"NulByteInsideKey", "", kData, Data::Given, {}, 1,
       "Warning:  Ignoring unrecognized parameter name (NUM)\nReading file \"extraparams\".\n"
       "Need to set NUMLOCI>0 in the file mainparams\n" + kExit,
       true, "", "#define NUM\0LOCI 2\n"s},
      {"IterationCountBeyondInt", "#define BURNIN 2147483647\n#define NUMREPS 1\n", kData,
       Data::Given, {}, 1, "BURNIN + NUMREPS", false},
      {"NoBoxesForAncestryDistribution", "#define ANCESTDIST 1\n#define NUMBOXES 0\n", kData,
       Data::Given, {}, 1, "NUMBOXES", false},
      {"NegativeGenerationsBack",
       "#define POPDATA 1\n#define USEPOPINFO 1\n#define GENSBACK -1\n",
       "a 1 1 2\na 1 3 4\nb 1 1 2\nb 1 1 1\nc 2 2 2\nc 2 2 3\n", Data::Given, {}, 1, "GENSBACK",
       false},
      {"LongDataFileName", "#define INFILE " + std::string(5000, 'n') + "\n", kData,
       Data::Given, {}, 1, "Unable to open the file " + std::string(199, 'n') + ".\n" + kExit,
       true},
      {"FolderAsParameterFile", "", kData, Data::Given, {"-e", "."}, 1,
       "Can't open the file \".\".\n" + kExit, true},
      {"BadIntegerOption", "", kData, Data::Given, {"-K", "2\x01"}, 1,
       "Error in command-line data entry for MAXPOPS\n", false},
      // Priors outside their ranges are refused before anything is read.
      {"ZeroAlpha", "#define ALPHA 0\n", kData, Data::Given, {}, 1,
       "ALPHA is 0: the starting alpha must be above 0\n" + kExit, true},
      {"NegativeLambda", "#define LAMBDA -1.5\n", kData, Data::Given, {}, 1,
       "LAMBDA is -1.5: the allele-frequency prior lambda must be above 0\n" + kExit, true},
      {"DriftMeanOfOne", "#define FREQSCORR 1\n#define INFERLAMBDA 0\n#define FPRIORMEAN 1\n",
       kData, Data::Given, {}, 1,
       "FPRIORMEAN is 1: with FREQSCORR the prior mean of Fst must lie between 0 and 1\n" +
           kExit,
       true},
  };
  // Garbage in place of both parameter files: nothing is set, every required value missing.
  cases.push_back({"BinaryGarbageParameterFiles", "", kData, Data::Given,
                   {"-m", "garbage", "-e", "garbage"}, 1,
                   "Need to specify the name of the data file\n"
                   "Need to set NUMINDS>0 in the file mainparams\n"
                   "Need to set NUMLOCI>0 in the file mainparams\n"
                   "Need to set LABEL=0 or 1 in the file mainparams\n"
                   "Need to set POPDATA=0 or 1 in the file mainparams\n"
                   "Need to set POPFLAG=0 or 1 in the file mainparams\n"
                   "Need to set PHENOTYPE=0 or 1 in the file mainparams\n"
                   "Need to set EXTRACOLS>=0 in the file mainparams\n" +
                       kExit,
                   true});
  return cases;
}

// Cases are shown by name in failure reports.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class BadInput : public ::testing::TestWithParam<Case> {};

TEST_P(BadInput, EndsWithItsMessage) {
  const Case& c = GetParam();
  const std::string dir = MakeTempDir();
  std::string main_text = kMain;
  if (!c.loci.empty()) main_text.replace(main_text.find("#define NUMLOCI 2\n"), 18, c.loci);
  WriteFile(dir + "/mainparams", main_text);
  WriteFile(dir + "/extraparams", c.extra);
  WriteFile(dir + "/garbage", Garbage(3000));
  const std::string data = dir + "/data.txt";
  switch (c.kind) {
    case Data::Given:
      if (std::string(c.name) == "VeryLongLine") {
        std::string text = "a 1 2\na 3 4\nb 1 2\nb 1 1\nc 2 2\nc 2 3";
        text.reserve(text.size() + 2 * 999997 + 1);
        for (int n = 0; n < 999997; ++n) text += " 7";
        WriteFile(data, text + "\n");
      } else {
        WriteFile(data, c.data);
      }
      break;
    case Data::Absent:
      break;
    case Data::Folder:
      ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
      break;
    case Data::Fifo:
      ASSERT_EQ(mkfifo(data.c_str(), 0644), 0);
      break;
    case Data::Unreadable:
      // Permission bits do not stop the superuser, so there the case cannot be made.
      if (geteuid() == 0) GTEST_SKIP() << "running as root: a file cannot be made unreadable";
      WriteFile(data, c.data);
      ASSERT_EQ(chmod(data.c_str(), 0), 0);
      break;
  }

  const Measured m = RunMeasured(dir, c.args);
  EXPECT_NE(m.status, 128 + SIGALRM) << "no end within " << kDeadlineSeconds << " s";
  EXPECT_EQ(m.status, c.status) << m.out.substr(m.out.size() > 3000 ? m.out.size() - 3000 : 0)
                                << m.err;
  if (c.tail) {
    ASSERT_GE(m.out.size(), c.expected.size()) << m.out;
    EXPECT_EQ(m.out.substr(m.out.size() - c.expected.size()), c.expected);
  } else {
    EXPECT_NE(m.out.find(c.expected), std::string::npos) << m.out;
  }
  if (c.status == 1) {
    // The exit line of a fatal error is the last thing printed.
    ASSERT_GE(m.out.size(), kExit.size());
    EXPECT_EQ(m.out.substr(m.out.size() - kExit.size()), kExit);
  }
  if (!c.err.empty()) {
    EXPECT_NE(m.err.find(c.err), std::string::npos) << m.err;
  } else {
    EXPECT_EQ(m.err, "");  // a sanitizer report would show here
  }
  EXPECT_FALSE(FileExists(dir + "/out_f")) << "a refused run left a results file";
  if (kMaxResidentKb > 0) {
    EXPECT_LT(m.resident_kb, kMaxResidentKb);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, BadInput, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
