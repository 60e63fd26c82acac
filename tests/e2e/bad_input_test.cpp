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
  pid_t pid = 0;
};

// Runs the program in dir like RunProgram, and also reports its largest resident memory.
// With stdout_path given, standard output goes there instead (say /dev/full); kClosedPipe
// makes it a pipe that no one reads, its reading end closed.
const std::string kClosedPipe = "|";
// With plant given, a link named plant followed by the run's process number is made in dir
// before the program starts, pointing at the file victim.txt there.
struct Limits {
  int64_t address_space_kb = 0;
  int64_t file_size_bytes = 0;
};
Measured RunMeasured(const std::string& dir, const std::vector<std::string>& args,
                     const std::string& stdout_path = "", const std::string& plant = "",
                     Limits limits = {}) {
  const std::string out_path = dir + "/.stdout", err_path = dir + "/.stderr";
  const pid_t pid = fork();
  if (pid < 0) return Measured{};
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (!plant.empty() &&
        symlink("victim.txt", (plant + std::to_string(getpid())).c_str()) != 0)
      _exit(126);
    int ends[2] = {-1, -1};
    if (stdout_path == kClosedPipe && (pipe(ends) != 0 || close(ends[0]) != 0)) _exit(126);
    int o = ends[1];
    if (stdout_path.empty())
      o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    else if (stdout_path != kClosedPipe)
      o = open(stdout_path.c_str(), O_WRONLY);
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
    struct rlimit limit;
    if (limits.address_space_kb > 0) {
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(limits.address_space_kb) * 1024;
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
      // Each thread's stack takes this much of it (the usual size, set whatever the shell's).
      if (getrlimit(RLIMIT_STACK, &limit) != 0) _exit(126);
      limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > (rlim_t{8} << 20)
                           ? rlim_t{8} << 20
                           : limit.rlim_max;
      if (setrlimit(RLIMIT_STACK, &limit) != 0) _exit(126);
    }
    if (limits.file_size_bytes > 0) {
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(limits.file_size_bytes);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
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
  m.pid = pid;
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
// The same with a population number after each label.
const std::string kPopData = "a 1 1 2\na 1 3 4\nb 1 1 2\nb 1 1 1\nc 2 2 2\nc 2 2 3\n";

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
  // What the run must come to instead of a refusal: the input is usable (with warnings) and
  // the run ends with the given status and a complete results file.
  // LostOutput: standard output cannot be written (a complete results file all the same);
  // LostRefusal: the same for a run that writes no results file.
  // WriteFails: the run's results file cannot be written; the run says so and ends with the
  // status, leaving no results file.
  enum class End { Refused, Completes, LostOutput, LostRefusal, WriteFails } end = End::Refused;
  std::string absent = "";  // a text the results file of a completed run must not hold
  // A link planted where the results file's temporary goes, pointing at a file of its own.
  bool planted = false;
  // Limits the run starts under, when not 0: its address space (kilobytes), the size of any
  // file it writes (bytes).
  int64_t address_space_kb = 0;
  int64_t file_size_bytes = 0;
};

// What standard error says when standard output could not be written.
const std::string kLost =
    "Error: the standard output could not be written completely; what was printed there is "
    "lost\n";

// The real-number warning of a map distance that is not a number.
std::string NotAMapDistance(const std::string& locus, const std::string& token) {
  return "\nWARNING! Possible error in the input file.  Non-Real \nnumber in an unexpected "
         "place: encountered " +
         token + " while reading\nthe map distance of locus " + locus + "\n";
}

std::string NotAReal(const std::string& individual, const std::string& locus,
                     const std::string& token) {
  return "\nWARNING! Possible error in the input file.  Non-Real \nnumber in an unexpected "
         "place: encountered " +
         token + " while reading\nthe data for individual " + individual + "\nand locus " +
         locus + "\n";
}

// A process number that no process holds: that of a child that has ended.
pid_t DeadProcess() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// The leftover of a killed run for StaleTemporaryFile, named by process number.
const std::string kLeftoverOf = "out_f.tmp.";

// Three diploid individuals with a label at 40 loci of alleles 1 to 3.
std::string Forty() {
  std::string text;
  for (int row = 0; row < 6; ++row) {
    text += std::string(1, static_cast<char>('a' + row / 2));
    for (int l = 0; l < 40; ++l) text += " " + std::to_string(1 + (row + l) % 3);
    text += "\n";
  }
  return text;
}

// A complete results file ends with the last entry of the parameter echo.
const std::string kEchoEnd = "MISSINGPHENO=-9,\t";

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
      // Lines ended as Windows ends them are read as any others.
      {"WindowsLineEnds", "", "a 1 2\r\na 3 4\r\nb 1 2\r\nb 1 1\r\nc 2 2\r\nc 2 3\r\n",
       Data::Given, {}, 0, "Finished initialization", false, "", "", Case::End::Completes, "\r"},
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
      // Room beyond any machine for the distribution of the ancestry, refused once the data
      // are read: the one message and the closing line, nothing between them.
      {"MemoryRefusedAfterTheDataAreRead",
       "#define ANCESTDIST 1\n#define NUMBOXES 2147483647\n#define MAXPOPS 1000\n", kData,
       Data::Given, {}, 1, "max= 4\n" + kMemory + kExit, true},
      {"NegativeNumberOfLoci", "#define NUMLOCI -1\n", kData, Data::Given, {}, 1,
       "Reading file \"extraparams\".\nNeed to set NUMLOCI>0 in the file mainparams\n" + kExit,
       true},
      {"NoClusters", "#define MAXPOPS 0\n", kData, Data::Given, {}, 1, "MAXPOPS", false},
      // A value that is not a number of its key's kind stops the run, naming the key and the
      // text, before the next file is read.
      {"NonNumericValue", "", kData, Data::Given, {}, 1,
       "datafile is\ndata.txt\nError: the value of NUMLOCI, \"two\", is not a whole "
       "number\n" + kExit,
       true, "", "#define NUMLOCI two\n"},
      {"NonNumericRealValue", "#define ALPHA abc\n", kData, Data::Given, {}, 1,
       "Reading file \"extraparams\".\nError: the value of ALPHA, \"abc\", is not a number\n" +
           kExit,
       true},
      {"WordAsThreadCount", "#define THREADS all\n", kData, Data::Given, {}, 1,
       "Reading file \"extraparams\".\nError: the value of THREADS, \"all\", is not a whole "
       "number\n" + kExit,
       true},
      {"WordAsSwitch", "#define MARGINALQ yes\n", kData, Data::Given, {}, 1,
       "Reading file \"extraparams\".\nError: the value of MARGINALQ, \"yes\", is not a whole "
       "number\n" + kExit,
       true},
      // A number followed by more keeps the number, and the rest is named.
      {"ExponentAfterIterationCount", "#define NUMREPS 1e1\n", kData, Data::Given, {}, 0,
       "Reading file \"extraparams\".\nWarning: the value of NUMREPS, \"1e1\", is read as 1; "
       "the rest, \"e1\", is ignored\n",
       false, "", "", Case::End::Completes},
      {"RangeAsClusterCount", "", kData, Data::Given, {"-K", "1-8", "-S", "12-34"}, 0,
       "Warning: the value of MAXPOPS on the command line, \"1-8\", is read as 1; the rest, "
       "\"-8\", is ignored\nWarning: the value of SEED on the command line, \"12-34\", is read "
       "as 12; the rest, \"-34\", is ignored\n",
       false, "", "", Case::End::Completes},
      {"SignAloneAsOption", "", kData, Data::Given, {"-N", "-"}, 1,
       "Error in command-line data entry for NUMINDS\nValue input at command line is -\n" +
           kExit,
       true},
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
       Data::Given, {}, 1,
       "Reading file \"extraparams\".\nError: the value of INFILE is longer than 199 "
       "characters: \"" + std::string(60, 'n') + "...\"\n" + kExit,
       true},
      {"LongOutputName", "#define OUTFILE " + std::string(240, 'o') + "\n", kData, Data::Given,
       {}, 1,
       "Reading file \"extraparams\".\nError: the value of OUTFILE is longer than 199 "
       "characters: \"" + std::string(60, 'o') + "...\"\n" + kExit,
       true},
      {"FolderAsParameterFile", "", kData, Data::Given, {"-e", "."}, 1,
       "Can't open the file \".\".\nIt cannot be read: it is a folder.\n" + kExit, true},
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

      // Values no run can use stop it before the chain, named with their key.
      {"InfiniteAlpha", "#define ALPHA inf\n", kData, Data::Given, {}, 1,
       "Reading file \"extraparams\".\nALPHA is inf: the value must be a finite number\n" + kExit,
       true},
      {"AlphaBeyondItsUniformPrior", "#define ALPHA 1e20\n", kData, Data::Given, {}, 1,
       "ALPHA is 1e+20: with INFERALPHA and UNIFPRIORALPHA the starting alpha must not exceed "
       "ALPHAMAX (10)\n" + kExit,
       true},
      {"IntervalsWiderThanAll", "#define ANCESTDIST 1\n#define ANCESTPINT 1.5\n", kData,
       Data::Given, {}, 1,
       "ANCESTPINT is 1.5: with ANCESTDIST the width of the probability intervals must be at "
       "least 0 and below 1\n" + kExit,
       true},
      {"NegativeBurnin", "#define BURNIN -5\n", kData, Data::Given, {}, 1,
       "BURNIN is -5: the number of burn-in iterations must be 0 or more\n" + kExit, true},
      {"NothingCollected", "#define NUMREPS 0\n", kData, Data::Given, {}, 1,
       "NUMREPS is 0: at least 1 iteration must follow the burn-in for any estimate\n" + kExit,
       true},
      {"InvertedRateBounds", "#define LINKAGE 1\n#define LOG10RMIN 2\n#define LOG10RMAX -8\n",
       kData, Data::Given, {}, 1,
       "LOG10RMIN is 2 and LOG10RMAX is -8: with LINKAGE the lower bound of log10 r must lie "
       "below the upper bound\n" + kExit,
       true},
      {"AlphaPriorScaleNotANumber", "#define UNIFPRIORALPHA 0\n#define ALPHAPRIORB nan\n",
       kData, Data::Given, {}, 1, "ALPHAPRIORB is nan: the value must be a finite number\n" + kExit,
       true},
      {"FrozenAlphaProposal", "#define ALPHAPROPSD 0\n", kData, Data::Given, {}, 1,
       "ALPHAPROPSD is 0: with INFERALPHA the standard deviation of the alpha proposal must be "
       "above 0\n" + kExit,
       true},
      // Rates at the ends of their range keep their mean and spread numbers; a Metropolis
      // period at the end of the range of int counts without overflow.
      {"LinkageAtTheEndsOfTheRanges",
       "#define MAPDISTANCES 1\n#define LINKAGE 1\n#define ADMBURNIN 5\n#define LOG10RMIN 99\n"
       "#define LOG10RMAX 100\n#define METROFREQ -2147483648\n#define REPORTHITRATE 1\n",
       "0 1\n" + kData, Data::Given, {}, 0, "Finished initialization", false, "", "",
       Case::End::Completes},
      // Alpha is summed over the iterations for its mean: a start or a step so large that the
      // sum overflows is refused (the mean read inf with status 0).
      {"AlphaTooLargeToAverage", "#define INFERALPHA 0\n#define ALPHA 1e306\n", kData,
       Data::Given, {}, 1,
       "ALPHA is 1e+306: the starting alpha must not exceed 1e+100, so that its mean over the "
       "iterations stays a number\n" + kExit,
       true},
      {"AlphaProposalTooWide", "#define UNIFPRIORALPHA 0\n#define ALPHAPROPSD 1e300\n", kData,
       Data::Given, {}, 1,
       "ALPHAPROPSD is 1e+300: with INFERALPHA the standard deviation of the alpha proposal must "
       "not exceed 1e+100, so that the mean of alpha over the iterations stays a number\n" + kExit,
       true},
      // A drift start so small that the frequency model is no number: no drift step is taken.
      {"DriftStartBelowTheModel",
       "#define FREQSCORR 1\n#define INFERLAMBDA 0\n#define FPRIORMEAN 1e-310\n", kData,
       Data::Given, {}, 1,
       "FPRIORMEAN is 1e-310: with FREQSCORR the prior mean of Fst, where the drifts start, must "
       "be at least 1e-300\n" + kExit,
       true},
      // Starts as small as a double goes (below the smallest normal number): the chain moves
      // away from them instead of staying there, every step refused for a log gamma of inf.
      {"SmallestAlphaMoves", "#define ALPHA 1e-320\n", kData, Data::Given, {}, 0,
       "Finished initialization", false, "", "", Case::End::Completes,
       "Mean value of alpha         = 0.0000\n"},
      {"SmallestLambdaMoves", "#define LAMBDA 1e-320\n", kData, Data::Given, {}, 0,
       "Finished initialization", false, "", "", Case::End::Completes,
       "Mean value of lambda        = 0.0000\n"},
      // Under USEPOPINFO alpha is not inferred when every individual carries a population
      // prior: its settings do not matter then. When one has none, they are tested.
      {"AlphaBeyondItsPriorNotInferred",
       "#define POPDATA 1\n#define USEPOPINFO 1\n#define ALPHA 20\n#define ALPHAPROPSD 0\n",
       kPopData, Data::Given, {}, 0, "Finished initialization", false, "", "",
       Case::End::Completes},
      {"AlphaBeyondItsPriorInferred",
       "#define POPDATA 1\n#define POPFLAG 1\n#define USEPOPINFO 1\n#define ALPHA 20\n",
       "a 1 1 1 2\na 1 1 3 4\nb 1 0 1 2\nb 1 0 1 1\nc 2 1 2 2\nc 2 1 2 3\n", Data::Given, {}, 1,
       "ALPHA is 20: with INFERALPHA and UNIFPRIORALPHA the starting alpha must not exceed "
       "ALPHAMAX (10)\n" + kExit,
       true},
      // A huge alpha where the model allows it: the gamma draws of every shape end.
      {"HugeFixedAlphaRuns", "#define ALPHA 1e20\n#define INFERALPHA 0\n", kData, Data::Given,
       {}, 0, "Finished initialization; starting MCMC \n", false, "", "", Case::End::Completes},

      // The location prior: combinations it refuses, and locations that are no whole number
      // from 1 up, each named with its individual.
      {"LocationPriorWithLinkage", "#define LOCPRIOR 1\n#define LINKAGE 1\n#define ADMBURNIN 5\n",
       kData, Data::Given, {}, 1,
       "LOCPRIOR does not work with the linkage model (LINKAGE), whose ancestry update has a "
       "prior of its own; turn one of them off\n" + kExit,
       true},
      {"LocationPriorWithMarginalMove", "#define LOCPRIOR 1\n#define LOCISPOP 1\n#define MARGINALQ 1\n",
       kData, Data::Given, {}, 1,
       "LOCPRIOR does not work with MARGINALQ, whose move proposes ancestry from the prior "
       "without locations; turn one of them off\n" + kExit,
       true},
      // The free centre (LOCGAMMA) is a choice of the model with one shared Alpha, on with 1
      // and off with 0.
      {"LocationFreeCentreWithAlphaPerCluster",
       "#define LOCPRIOR 1\n#define LOCISPOP 1\n#define POPDATA 1\n#define LOCGAMMA 1\n"
       "#define POPALPHAS 1\n",
       kPopData, Data::Given, {}, 1,
       "LOCGAMMA frees the centre of the locations' mean ancestry, which only one shared Alpha "
       "leaves open; with POPALPHAS 1 the centre is Alpha over its sum; turn one of them off\n" +
           kExit,
       true},
      {"LocationFreeCentreTwo", "#define LOCPRIOR 1\n#define LOCISPOP 1\n#define LOCGAMMA 2\n",
       kData, Data::Given, {}, 1,
       "LOCGAMMA is 2: 1 gives the locations' mean ancestry a free centre, 0 centres it on "
       "Alpha\n" + kExit,
       true},
      {"LocationFromAbsentPopulations", "#define LOCPRIOR 1\n#define LOCISPOP 1\n", kData,
       Data::Given, {}, 1,
       "LOCISPOP takes the locations from the population column, but POPDATA is 0\n" + kExit, true},
      {"LocationColumnWithoutExtraColumns", "#define LOCPRIOR 1\n#define LOCCOL 2\n", kData,
       Data::Given, {}, 1,
       "LOCCOL is 2: the data rows have no extra column to hold the location (EXTRACOLS is 0); "
       "set LOCISPOP 1 to take the population column\n" + kExit,
       true},
      {"LocationColumnBeyondTheExtraColumns", "#define LOCPRIOR 1\n#define EXTRACOLS 1\n#define LOCCOL 3\n",
       kPopData, Data::Given, {}, 1,
       "LOCCOL is 3: the location must be one of the extra columns, 2 to 2 of a data row (or set "
       "LOCISPOP 1 to take the population column)\n" + kExit,
       true},
      {"LocationColumnUnset", "#define LOCPRIOR 1\n#define EXTRACOLS 1\n", kPopData,
       Data::Given, {}, 1,
       "LOCCOL is -9: the location must be one of the extra columns, 2 to 2 of a data row (or set "
       "LOCISPOP 1 to take the population column)\n" + kExit,
       true},
      {"LocationOnThePhenotypeColumn",
       "#define LOCPRIOR 1\n#define EXTRACOLS 1\n#define PHENOTYPE 1\n#define LOCCOL 2\n",
       "a 1 1 1 2\na 1 1 3 4\nb 1 1 1 2\nb 1 1 1 1\nc 2 2 2 2\nc 2 2 2 3\n", Data::Given, {}, 1,
       "LOCCOL is 2, the column of the phenotype; the location needs a column of its own\n" + kExit,
       true},
      {"LocationNotANumber", "#define LOCPRIOR 1\n#define EXTRACOLS 1\n#define LOCCOL 2\n",
       "a 1 1 2\na 1 3 4\nb 1 1 2\nb 1 1 1\nc +2 2 2\nc +2 2 3\n", Data::Given, {}, 1,
       "\nWARNING! The location of individual 3 is \"+2\"; a location is a whole number from 1 "
       "up\n\nWARNING! The location of individual 3 is \"+2\"; a location is a whole number from "
       "1 up\n",
       false},
      // A location longer than nine characters is refused, not read as its start: 1000000001
      // and 1000000002 would otherwise be one location.
      {"LocationOfTenDigits", "#define LOCPRIOR 1\n#define EXTRACOLS 1\n#define LOCCOL 2\n",
       "a 1 1 2\na 1 3 4\nb 1000000001 1 2\nb 1000000001 1 1\nc 1000000002 2 2\nc 1000000002 2 3\n",
       Data::Given, {}, 1,
       "\nWARNING! The location of individual 2 is \"1000000001\", longer than 9 characters; a "
       "location is a whole number from 1 to 999999999\n\nWARNING! The location of individual 2 "
       "is \"1000000001\", longer than 9 characters; a location is a whole number from 1 to "
       "999999999\n\nWARNING! The location of individual 3 is \"1000000002\", longer than 9 "
       "characters; a location is a whole number from 1 to 999999999\n",
       false},
      {"LocationOverlong", "#define LOCPRIOR 1\n#define EXTRACOLS 1\n#define LOCCOL 2\n",
       "a 1 1 2\na 1 3 4\nb 1 1 2\nb 1 1 1\nc " + std::string(60, '7') + " 2 2\nc 1 2 3\n",
       Data::Given, {}, 1,
       "\nWARNING! The location of individual 3 is \"" + std::string(49, '7') +
           "...\", longer than 9 characters; a location is a whole number from 1 to "
           "999999999\n",
       false},
      // A location among billions of extra columns (before them, or after them and the
      // phenotype): the row runs out of tokens and the file is said to end early, as without
      // the location prior; only the two columns read are visited, not every column (the
      // past findings of the data reader's fuzz target hold the inputs that took seconds).
      {"LocationBeforeBillionsOfExtraColumns",
       "#define LOCPRIOR 1\n#define EXTRACOLS 2000000000\n#define LOCCOL 2\n", kData,
       Data::Given, {}, 1,
       "I ran out of data while reading\nthe data for individual 1.\n", false},
      {"LocationAfterBillionsOfExtraColumns",
       "#define LOCPRIOR 1\n#define EXTRACOLS 2000000000\n#define PHENOTYPE 1\n"
       "#define LOCCOL 2000000002\n",
       kData, Data::Given, {}, 1,
       "I ran out of data while reading\nthe data for individual 1.\n", false},
      // A NUL byte in the kept part of a long one is shown, not taken for its end.
      {"LocationOverlongWithNulByte", "#define LOCPRIOR 1\n#define EXTRACOLS 1\n#define LOCCOL 2\n",
       "a 1 1 2\na 1 3 4\nb 12\0" "3456789012 1 2\nb 1 1 1\nc 2 2 2\nc 2 2 3\n"s, Data::Given, {},
       1,
       "\nWARNING! The location of individual 2 is \"12\\0345678" "9012\", longer than 9 "
       "characters; a location is a whole number from 1 to 999999999\n",
       false},
      {"LocationZero", "#define LOCPRIOR 1\n#define EXTRACOLS 1\n#define LOCCOL 2\n",
       "a 1 1 2\na 1 3 4\nb 0 1 2\nb 0 1 1\nc 2 2 2\nc 2 2 3\n", Data::Given, {}, 1,
       "\nWARNING! The location of individual 2 is \"0\"; a location is a whole number from 1 "
       "up\n",
       false},
      {"LocationMissingValue", "#define LOCPRIOR 1\n#define EXTRACOLS 1\n#define LOCCOL 2\n",
       "a -9 1 2\na -9 3 4\nb 1 1 2\nb 1 1 1\nc 2 2 2\nc 2 2 3\n", Data::Given, {}, 1,
       "\nWARNING! The location of individual 1 is \"-9\"; a location is a whole number from 1 "
       "up\n",
       false},
      {"LocationDiffersBetweenRows", "#define LOCPRIOR 1\n#define EXTRACOLS 1\n#define LOCCOL 2\n",
       "a 1 1 2\na 1 3 4\nb 1 1 2\nb 2 1 1\nc 2 2 2\nc 2 2 3\n", Data::Given, {}, 1,
       "\nWARNING! Possible error in the input file. The value of location\ndoes not agree "
       "across lines for individual 2\n",
       false},
      {"LocationFromPopulationZero", "#define LOCPRIOR 1\n#define LOCISPOP 1\n#define POPDATA 1\n",
       "a 1 1 2\na 1 3 4\nb 1 1 2\nb 1 1 1\nc 0 2 2\nc 0 2 3\n", Data::Given, {}, 1,
       "\nWARNING! The location of individual 3 is its population 0; a location is a whole "
       "number from 1 up\n",
       false},
      {"LocationPriorRuns", "#define LOCPRIOR 1\n#define EXTRACOLS 1\n#define LOCCOL 2\n",
       "a 7 1 2\na 7 3 4\nb 3 1 2\nb 3 1 1\nc 7 2 2\nc 7 2 3\n", Data::Given, {}, 0,
       "Finished initialization", false, "", "", Case::End::Completes},

      // A text key alone on its line does not take the next directive as its value.
      {"TextKeyWithoutValue", "#define OUTFILE\n#define BURNIN 500\n", kData, Data::Given, {},
       1,
       "Reading file \"extraparams\".\nError: OUTFILE has no value: its text must follow the "
       "key on the same line\n" + kExit,
       true},

      // Map distances and phase values are numbers, named token by token.
      {"MapDistancesNotNumbers", "#define MAPDISTANCES 1\n", "nan 1x\n" + kData, Data::Given,
       {}, 1,
       "Reading file \"data.txt\".\n" + NotAMapDistance("1", "nan") + NotAMapDistance("2", "1x") +
           kRule + "There were errors in the input file (listed above). According to \n" +
           "\"mainparams\" the input file should contain one row with 2 entries \n prior to  6 "
           "rows with 3 entries .\n\n" +
           Counts("7", "2.86") + "        2:   1\n        3:   2--7\n" + kRule + kExit,
       true},
      {"PhaseValuesNotNumbers", "#define PHASEINFO 1\n",
       "a 1 2\na 3 4\n0-5 .\nb 1 2\nb 1 1\n0.5 -\nc 2 2\nc 2 3\n1 0\n", Data::Given, {}, 1,
       "Reading file \"data.txt\".\n" + NotAReal("1", "1", "0-5") + NotAReal("1", "2", ".") +
           NotAReal("2", "2", "-") + kRule +
           "There were errors in the input file (listed above). According to \n" +
           "\"mainparams\" the input file should contain  6 rows with 3 entries \nplus an "
           "additional row for each individual (after the first genotypes) \ncontaining 2 "
           "entries of phase information.\n\n" +
           Counts("9", "2.67") + "        2:   3, 6, 9\n        3:   1, 2, 4, 5, 7, 8\n" + kRule +
           kExit,
       true},

      // An option given again is overridden (the later one wins); its words are named, and
      // a word that is the value of one option and an option of its own counts.
      {"RepeatedOptions", "", kData, Data::Given, {"-K", "3", "-o", "-K", "2", "-o", "out"}, 0,
       "Warning: ignoring command-line word \"-K\": a later \"-K\" overrides it\n"
       "Warning: ignoring command-line word \"3\": a later \"-K\" overrides it\n"
       "Warning: ignoring command-line word \"-o\": a later \"-o\" overrides it\n"
       "Reading file",
       false, "", "", Case::End::Completes},
      // An empty base name would name the results "_f".
      {"EmptyOutputName", "", kData, Data::Given, {"-o", ""}, 1,
       "Error: the output file name given with -o is empty\n" + kExit, true},

      // Command-line words that set nothing are named; the run goes on with the file's K.
      {"CommandLineWordsThatSetNothing", "", kData, Data::Given, {"-k", "5", "--foo", "-K"}, 0,
       "Warning: ignoring command-line word \"-k\": it sets nothing\n"
       "Warning: ignoring command-line word \"5\": it sets nothing\n"
       "Warning: ignoring command-line word \"--foo\": it sets nothing\n"
       "Warning: ignoring command-line word \"-K\": no value follows the option\n",
       false, "", "", Case::End::Completes},

      // Tokens the reader shortens are named, and so are labels made equal.
      {"ShortenedTokensAndSharedLabels", "",
       "a 1000000001 2\na 1000000002 4\nbcdefghijklmn 1 2\nbcdefghijklmn 1 1\n"
       "bcdefghijklm 2 2\nbcdefghijklm 2 3\n",
       Data::Given, {}, 0,
       "Reading file \"data.txt\".\n"
       "Warning: individual 1, locus 1: the token \"1000000001\" is longer than 9 characters; "
       "it is read as \"100000000\"\n"
       "Warning: individual 1, locus 1: the token \"1000000002\" is longer than 9 characters; "
       "it is read as \"100000000\"\n"
       "Warning: individual 2: the label \"bcdefghijklmn\" is longer than 11 characters; it is "
       "read as \"bcdefghijkl\"\n"
       "Warning: individual 2: the label \"bcdefghijklmn\" is longer than 11 characters; it is "
       "read as \"bcdefghijkl\"\n"
       "Warning: individual 3: the label \"bcdefghijklm\" is longer than 11 characters; it is "
       "read as \"bcdefghijkl\"\n"
       "Warning: individual 3: the label \"bcdefghijklm\" is longer than 11 characters; it is "
       "read as \"bcdefghijkl\"\n"
       "Warning: individuals 2 and 3 have the same label \"bcdefghijkl\"\n",
       false, "", "", Case::End::Completes},

      // A standard output that cannot be written fails the run, said on standard error.
      {"LostStandardOutput", "", kData, Data::Given, {}, 1, "", false,
       kLost, "", Case::End::LostOutput},
      // A reader that has gone is no different: the run is not killed halfway.
      {"StandardOutputNoOneReads", "", kData, Data::Given, {}, 1, "", false, kLost, "",
       Case::End::LostOutput},
      // So does a refusal whose message was lost, and the version text.
      {"LostStandardOutputOfARefusal", "#define ALPHA 0\n", kData, Data::Given, {}, 1, "", false,
       kLost, "", Case::End::LostRefusal},
      {"LostVersionText", "", kData, Data::Given, {"--version"}, 1, "", false, kLost, "",
       Case::End::LostRefusal},

      // The temporary file a killed run left is removed by the next run writing the same name.
      {"StaleTemporaryFile", "", kData, Data::Given, {}, 0, "Finished initialization", false, "",
       "", Case::End::Completes},
      // A link planted at the name of the results file's temporary is not written through:
      // the file it points at keeps its text, and the results file is a file of its own.
      {"LinkPlantedAtTheTemporaryName", "", kData, Data::Given, {}, 0,
       "Finished initialization", false, "", "", Case::End::Completes, "", true},
      // Under a limit on memory the threads that could not be started are done without: the
      // run goes on with the others, says so, and gives the one-thread outputs.
      {"ThreadsBeyondTheMemoryLimit", "#define THREADS 128\n", kData, Data::Given, {}, 0,
       "Finished initialization", false, "Warning: only ", "", Case::End::Completes, "", false,
       300 * 1024},
      // Under a limit on file sizes that the results file of 40 loci (its allele frequencies
      // alone some 4000 bytes) passes and standard output (about 1700) does not: a failed
      // write, said, instead of a death by signal.
      {"FileSizeLimit", "", Forty(), Data::Given, {}, 1,
       "WARNING: Unable to write output file out_f.\n", false, "", "#define NUMLOCI 40\n",
       Case::End::WriteFails, "", false, 0, 3500},
      // The further moves set where they have no effect run as without them, said.
      {"MovesWithoutEffect", "#define MARGINALQ 1\n#define TUNEDRIFT 1\n#define NOADMIX 1\n"
       "#define ADMBURNIN 5\n",
       kData, Data::Given, {}, 0,
       "Warning: MARGINALQ has no effect with NOADMIX: the marginal ancestry move acts on the "
       "admixture model without linkage\nWarning: TUNEDRIFT has no effect without FREQSCORR: "
       "the tuned drift moves act on the correlated-frequency model\n",
       false, "", "", Case::End::Completes},
      {"MarginalMoveWithLinkage",
       "#define MARGINALQ 1\n#define LINKAGE 1\n#define MAPDISTANCES 1\n#define ADMBURNIN 5\n",
       "0 1\n" + kData, Data::Given, {}, 0,
       "Warning: MARGINALQ has no effect with LINKAGE: the marginal ancestry move acts on the "
       "admixture model without linkage\n",
       false, "", "", Case::End::Completes},
      // The start near the best mode fits the admixture model without population
      // information, and the free centre is a choice of the admixture model: set elsewhere,
      // they change nothing, said.
      {"EmStartsWithoutAdmixture", "#define EMSTARTS 3\n#define NOADMIX 1\n#define ADMBURNIN 5\n",
       kData, Data::Given, {}, 0,
       "Warning: EMSTARTS has no effect with NOADMIX: the EM start fits the admixture model "
       "without population information\n",
       false, "", "", Case::End::Completes},
      {"EmStartsWithPopulationInformation",
       "#define EMSTARTS 2\n#define POPDATA 1\n#define USEPOPINFO 1\n", kPopData, Data::Given,
       {}, 0,
       "Warning: EMSTARTS has no effect with USEPOPINFO: the EM start fits the admixture model "
       "without population information\n",
       false, "", "", Case::End::Completes},
      // EMANCHORS acts on the best EM fit: without EMSTARTS it changes nothing, and a fit it
      // cannot anchor (one cluster, fewer individuals than clusters) is left as it is, said.
      {"EmAnchorsWithoutStarts", "#define EMANCHORS 1\n", kData, Data::Given, {}, 0,
       "Warning: EMANCHORS has no effect without EMSTARTS: it takes the best EM fit to the ends "
       "of its clusters\n",
       false, "", "", Case::End::Completes},
      {"EmKeepAndToleranceWithoutStarts", "#define EMKEEP 2\n#define EMTOL 0.5\n", kData,
       Data::Given, {}, 0,
       "Warning: EMKEEP has no effect without EMSTARTS: it takes on the best EM fits of a first "
       "screen\nWarning: EMTOL has no effect without EMSTARTS: it ends an EM fit whose cycles "
       "gain too little\n",
       false, "", "", Case::End::Completes},
      {"EmKeepNotBelowStarts", "#define EMSTARTS 3\n#define EMKEEP 3\n", kData, Data::Given, {},
       0,
       "Warning: EMKEEP has no effect at 3, not below EMSTARTS (3): every EM fit takes EMSTEPS\n",
       false, "", "", Case::End::Completes},
      // EMSCREEN sets the loci of the screen, which only EMKEEP below EMSTARTS makes.
      {"EmScreenWithoutScreen", "#define EMSTARTS 3\n#define EMSCREEN 4\n", kData, Data::Given,
       {}, 0,
       "Warning: EMSCREEN has no effect without a screen (EMSTARTS and EMKEEP below it): it "
       "sets the loci the EM fits are screened on\n",
       false, "", "", Case::End::Completes},
      // A value of no number is refused once, not again for its range.
      {"EmToleranceNotANumber", "#define EMTOL nan\n", kData, Data::Given, {}, 1,
       "EMTOL is nan: the value must be a finite number\n" + kExit, true},
      {"EmAnchorsOfOneCluster", "#define EMSTARTS 2\n#define EMANCHORS 1\n#define MAXPOPS 1\n",
       kData, Data::Given, {}, 0,
       "The best fit left as it is (EMANCHORS): one cluster has no ends to take it to\n", false,
       "", "", Case::End::Completes},
      {"EmAnchorsOfMoreClustersThanIndividuals",
       "#define EMSTARTS 2\n#define EMANCHORS 1\n#define MAXPOPS 4\n", kData, Data::Given, {}, 0,
       "The best fit left as it is (EMANCHORS): there are fewer individuals than clusters to "
       "anchor them\n",
       false, "", "", Case::End::Completes},
      {"LocationFreeCentreWithoutAdmixture",
       "#define LOCPRIOR 1\n#define LOCISPOP 1\n#define POPDATA 1\n#define LOCGAMMA 1\n"
       "#define NOADMIX 1\n#define ADMBURNIN 5\n",
       kPopData, Data::Given, {}, 0,
       "Warning: LOCGAMMA has no effect with NOADMIX: without admixture the centre of the "
       "locations' cluster probabilities is always free\n",
       false, "", "", Case::End::Completes},
      // The further moves are on with 1 and off with 0, nothing else.
      {"MarginalMoveTwo", "#define MARGINALQ 2\n", kData, Data::Given, {}, 1,
       "MARGINALQ is 2: the marginal ancestry move is turned on with 1 and off with 0\n" + kExit,
       true},
      {"TunedDriftNegative", "#define TUNEDRIFT -1\n", kData, Data::Given, {}, 1,
       "TUNEDRIFT is -1: the tuned drift moves are turned on with 1 and off with 0\n" + kExit,
       true},
      {"TunedAlphaTwo", "#define TUNEALPHA 2\n", kData, Data::Given, {}, 1,
       "TUNEALPHA is 2: the tuned Alpha move is turned on with 1 and off with 0\n" + kExit, true},
      {"TunedAlphaWithoutInference", "#define TUNEALPHA 1\n#define INFERALPHA 0\n", kData,
       Data::Given, {}, 0,
       "Warning: TUNEALPHA has no effect without INFERALPHA: the tuned Alpha move acts on an "
       "inferred Alpha without the location prior's own update\n",
       false, "", "", Case::End::Completes},
      // An adaptive burn-in needs a least burn-in whose second half can be checked, and a
      // most that is not below it; the EM starts are counted from 0.
      {"AdaptiveBurnInTooShort", "#define ADAPTBURNIN 1\n#define BURNIN 150\n", kData,
       Data::Given, {}, 1,
       "BURNIN is 150: with ADAPTBURNIN the least burn-in must be at least 200 iterations, so "
       "that its second half can be checked\n" + kExit,
       true},
      {"AdaptiveBurnInMostBelowLeast",
       "#define ADAPTBURNIN 1\n#define BURNIN 500\n#define MAXBURNIN 400\n", kData, Data::Given,
       {}, 1,
       "MAXBURNIN is 400: with ADAPTBURNIN the most burn-in must not be below BURNIN (500)\n" +
           kExit,
       true},
      // With nothing in the record (no likelihood, alpha fixed, no drifts; or without
      // admixture) the first check would find no trend for want of a series: said.
      {"AdaptiveBurnInWithNothingToCheck",
       "#define ADAPTBURNIN 1\n#define BURNIN 200\n#define COMPUTEPROB 0\n#define INFERALPHA 0\n",
       kData, Data::Given, {}, 0,
       "Warning: ADAPTBURNIN has nothing to check here (neither the ln likelihood, nor alpha, "
       "nor any Fst is recorded in the burn-in): it ends at BURNIN, 200 iterations\n",
       false, "", "", Case::End::Completes},
      {"AdaptiveBurnInWithNothingToCheckWithoutAdmixture",
       "#define ADAPTBURNIN 1\n#define BURNIN 200\n#define COMPUTEPROB 0\n#define NOADMIX 1\n"
       "#define ADMBURNIN 10\n",
       kData, Data::Given, {}, 0,
       "Warning: ADAPTBURNIN has nothing to check here (neither the ln likelihood, nor alpha, "
       "nor any Fst is recorded in the burn-in): it ends at BURNIN, 200 iterations\n",
       false, "", "", Case::End::Completes},
      // The record of the trend checks reaches to the most burn-in: one that no memory holds
      // (2.1e9 iterations of 22 series) is refused naming MAXBURNIN.
      {"AdaptiveBurnInMostBeyondMemory",
       "#define ADAPTBURNIN 1\n#define BURNIN 200\n#define MAXBURNIN 2147000000\n"
       "#define NUMREPS 10\n#define FREQSCORR 1\n#define MAXPOPS 20\n",
       kData, Data::Given, {}, 1,
       "MAXBURNIN is 2147000000: the record of the burn-in that the trend checks read, from "
       "iteration 100 to the most burn-in, finds no room in memory; give a smaller MAXBURNIN\n"
       "Error in assigning memory (not enough space?)\n" + kExit,
       true},
      {"EmStartsNegative", "#define EMSTARTS -1\n", kData, Data::Given, {}, 1,
       "EMSTARTS is -1: the number of EM starts must be from 1 to 1024, or 0 for none\n" + kExit,
       true},
      {"EmScreenZero", "#define EMSCREEN 0\n", kData, Data::Given, {}, 1,
       "EMSCREEN is 0: the EM fits are screened on the loci of 1 block in EMSCREEN, 1 or more\n" +
           kExit,
       true},
      {"EmAnchorsThree", "#define EMANCHORS 3\n", kData, Data::Given, {}, 1,
       "EMANCHORS is 3: the EM start is taken to the ends of its clusters with 1 (2: every fit "
       "as well, after a third of its steps) and left as it is with 0\n" + kExit,
       true},
      {"SpreadFileTwo", "", kData, Data::Given, {"-q", "2"}, 1,
       "PRINTQSD is 2: the file of the ancestry's standard deviations is written with 1 and not "
       "with 0\n" + kExit,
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

  // Leftovers of a killed run: one of a process that has ended, one of this live process.
  const std::string stale = dir + "/" + kLeftoverOf + std::to_string(DeadProcess());
  const std::string live = dir + "/" + kLeftoverOf + std::to_string(getpid());
  if (std::string(c.name) == "StaleTemporaryFile") {
    WriteFile(stale, "half a results file");
    WriteFile(live, "being written");
  }
  std::string full_device;
  const bool lost = c.end == Case::End::LostOutput || c.end == Case::End::LostRefusal;
  if (lost && std::string(c.name) == "StandardOutputNoOneReads") {
    full_device = kClosedPipe;
  } else if (lost) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full on this machine";
    full_device = "/dev/full";
  }

  if (c.planted) WriteFile(dir + "/victim.txt", "not to be overwritten\n");
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer reserves terabytes of address space for its shadow.
  if (c.address_space_kb > 0) GTEST_SKIP() << "no limit on the address space under the sanitizer";
#endif
  const Measured m = RunMeasured(dir, c.args, full_device, c.planted ? kLeftoverOf : "",
                                 Limits{c.address_space_kb, c.file_size_bytes});
  if (c.address_space_kb > 0) {
    // The same run without the limit and on one thread gives the same outputs, byte for byte.
    const std::string one = MakeTempDir();
    for (const char* name : {"mainparams", "data.txt"})
      WriteFile(one + "/" + name, ReadFileText(dir + "/" + name));
    WriteFile(one + "/extraparams", "");
    const Measured m1 = RunMeasured(one, c.args);
    EXPECT_EQ(m.out, m1.out);
    EXPECT_EQ(ReadFileText(dir + "/out_f"), ReadFileText(one + "/out_f"));
  }
  if (c.planted) {
    EXPECT_EQ(ReadFileText(dir + "/victim.txt"), "not to be overwritten\n");
    struct stat st;
    ASSERT_EQ(lstat((dir + "/out_f").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the results file is not a file of its own";
  }
  EXPECT_NE(m.status, 128 + SIGALRM) << "no end within " << kDeadlineSeconds << " s";
  EXPECT_EQ(m.status, c.status) << m.out.substr(m.out.size() > 3000 ? m.out.size() - 3000 : 0)
                                << m.err;
  if (c.tail) {
    ASSERT_GE(m.out.size(), c.expected.size()) << m.out;
    EXPECT_EQ(m.out.substr(m.out.size() - c.expected.size()), c.expected);
  } else {
    EXPECT_NE(m.out.find(c.expected), std::string::npos) << m.out;
  }
  if (c.end == Case::End::LostRefusal || c.end == Case::End::WriteFails) {
    // Nothing more to read on standard output.
  } else if (c.end == Case::End::Refused) {
    // The exit line of a fatal error is the last thing printed.
    ASSERT_GE(m.out.size(), kExit.size());
    EXPECT_EQ(m.out.substr(m.out.size() - kExit.size()), kExit);
  } else {
    // A usable input runs to its end: no exit line of an error, no value that is not a
    // number, and a complete results file.
    EXPECT_EQ(m.out.find("Exiting the program"), std::string::npos) << m.out;
    EXPECT_EQ(m.out.find("nan"), std::string::npos) << m.out;
    const std::string results = ReadFileText(dir + "/out_f");
    EXPECT_EQ(results.find("nan"), std::string::npos);
    if (!c.absent.empty()) {
      EXPECT_EQ(results.find(c.absent), std::string::npos) << results;
    }
    ASSERT_GE(results.size(), kEchoEnd.size());
    EXPECT_EQ(results.substr(results.size() - kEchoEnd.size()), kEchoEnd);
  }
  // Standard output is a file here, not a terminal: a refusal says its message on standard
  // error too, as the last lines of standard output (the message and the exit line, none of
  // the banner or the files read before it). What a refusal whose output is lost printed
  // cannot be compared; its message comes first on standard error all the same (a lost
  // --version text is no error and has none).
  std::string echo;
  const size_t exit_at = m.err.find(kExit.substr(1));
  if (c.end == Case::End::Refused ||
      (c.end == Case::End::LostRefusal && exit_at != std::string::npos)) {
    ASSERT_NE(exit_at, std::string::npos) << m.err;
    echo = m.err.substr(0, exit_at + kExit.size() - 1);
    EXPECT_EQ(echo.find("QUORVEN by"), std::string::npos) << echo;
    EXPECT_EQ(echo.find("Reading file"), std::string::npos) << echo;
    if (c.end == Case::End::Refused) {
      ASSERT_GE(m.out.size(), echo.size());
      EXPECT_EQ(m.out.substr(m.out.size() - echo.size()), echo);
    }
  }
  const std::string after_echo = m.err.substr(echo.size());
  if (lost) {
    EXPECT_EQ(after_echo, c.err);
  }
  if (!c.err.empty()) {
    EXPECT_NE(m.err.find(c.err), std::string::npos) << m.err;
  } else {
    EXPECT_EQ(after_echo, "");  // a sanitizer report would show here
  }
  if (c.end == Case::End::Refused || c.end == Case::End::LostRefusal ||
      c.end == Case::End::WriteFails) {
    EXPECT_FALSE(FileExists(dir + "/out_f")) << "a refused run left a results file";
  }
  if (std::string(c.name) == "StaleTemporaryFile") {
    EXPECT_FALSE(FileExists(stale)) << "the leftover of an ended process stays";
    EXPECT_TRUE(FileExists(live)) << "the file of a live process was removed";
  }
  // No temporary file of this run is left either way.
  EXPECT_FALSE(FileExists(dir + "/" + kLeftoverOf + std::to_string(m.pid)));
  if (kMaxResidentKb > 0) {
    EXPECT_LT(m.resident_kb, kMaxResidentKb);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, BadInput, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
