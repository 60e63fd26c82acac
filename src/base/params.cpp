// The parameter store: presets, the two parameter files, the command line and the checks of
// required values.
#include "base/params.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/input_file.h"
#include "base/message.h"

char DATAFILE[TEXTLEN];
char OUTFILE[TEXTLEN];

int NUMINDS, NUMLOCI, MISSING, LABEL, POPDATA, MARKERNAMES, PHASEINFO, MAPDISTANCES, MARKOVPHASE,
    LINES, ONEROWPERIND, POPFLAG, PHENOTYPE, EXTRACOLS, MAXPOPS, BURNIN, NUMREPS, USEPOPINFO,
    PFROMPOPFLAGONLY, INFERALPHA, INFERLAMBDA, POPSPECIFICLAMBDA, POPALPHAS, COMPUTEPROB, NOADMIX,
    ADMBURNIN, SITEBYSITE, PHASED, PRINTQHAT, PRINTQSUM, UPDATEFREQ, PRINTLIKES, INTERMEDSAVE,
    PRINTKLD, PRINTLAMBDA, ECHODATA, ANCESTDIST, NUMBOXES, GENSBACK, FREQSCORR, ONEFST,
    UNIFPRIORALPHA, STARTATPOPINFO, RANDOMIZE, LINKAGE, METROFREQ, REPORTHITRATE,
    NONPOLYMORPHICMARKERS, NOQS, POSTERIOR, PICTUREFILE, SINGLER, NUMSIMSTATS, POOLFREQ,
    LOCUSxONLY, PHENOTYPECOL, MISSINGPHENO, SEED, THREADS;
int MARGINALQ, TUNEDRIFT, TUNEALPHA;
int PRINTQSD;
int ADAPTBURNIN, MAXBURNIN;
int EMSTARTS, EMSTEPS, EMANCHORS, EMKEEP, EMSCREEN;
double EMTOL;
int LOCPRIOR, LOCISPOP, LOCCOL, LOCGAMMA;

double ANCESTPINT, MIGRPRIOR, ALPHA, LOG10RPROPSD, LOG10RMIN, LOG10RMAX, LOG10RSTART, FPRIORMEAN,
    FPRIORSD, LAMBDA, ALPHAMAX, ALPHAPRIORA, ALPHAPRIORB, ALPHAPROPSD, EMERROR;

FILE* PARAMS = nullptr;

namespace {

enum class Kind { Text, Int, Real };

struct Key {
  const char* name;
  Kind kind;
  void* target;
};

// Every key in the order in which SetValue tests them.
const Key kKeys[] = {
    {"INFILE", Kind::Text, DATAFILE},
    {"OUTFILE", Kind::Text, OUTFILE},
    {"NUMINDS", Kind::Int, &NUMINDS},
    {"NUMLOCI", Kind::Int, &NUMLOCI},
    {"MISSING", Kind::Int, &MISSING},
    {"LABEL", Kind::Int, &LABEL},
    {"POPDATA", Kind::Int, &POPDATA},
    {"MARKERNAMES", Kind::Int, &MARKERNAMES},
    {"PHASEINFO", Kind::Int, &PHASEINFO},
    {"MAPDISTANCES", Kind::Int, &MAPDISTANCES},
    {"MARKOVPHASE", Kind::Int, &MARKOVPHASE},
    {"PLOIDY", Kind::Int, &LINES},
    {"ONEROWPERIND", Kind::Int, &ONEROWPERIND},
    {"POPFLAG", Kind::Int, &POPFLAG},
    {"PHENOTYPE", Kind::Int, &PHENOTYPE},
    {"EXTRACOLS", Kind::Int, &EXTRACOLS},
    {"MAXPOPS", Kind::Int, &MAXPOPS},
    {"BURNIN", Kind::Int, &BURNIN},
    {"NUMREPS", Kind::Int, &NUMREPS},
    {"USEPOPINFO", Kind::Int, &USEPOPINFO},
    {"PFROMPOPFLAGONLY", Kind::Int, &PFROMPOPFLAGONLY},
    {"INFERALPHA", Kind::Int, &INFERALPHA},
    {"INFERLAMBDA", Kind::Int, &INFERLAMBDA},
    {"POPSPECIFICLAMBDA", Kind::Int, &POPSPECIFICLAMBDA},
    {"POPALPHAS", Kind::Int, &POPALPHAS},
    {"COMPUTEPROB", Kind::Int, &COMPUTEPROB},
    {"NOADMIX", Kind::Int, &NOADMIX},
    {"ADMBURNIN", Kind::Int, &ADMBURNIN},
    {"SITEBYSITE", Kind::Int, &SITEBYSITE},
    {"PHASED", Kind::Int, &PHASED},
    {"PRINTQHAT", Kind::Int, &PRINTQHAT},
    {"PRINTQSUM", Kind::Int, &PRINTQSUM},
    {"UPDATEFREQ", Kind::Int, &UPDATEFREQ},
    {"PRINTLIKES", Kind::Int, &PRINTLIKES},
    {"INTERMEDSAVE", Kind::Int, &INTERMEDSAVE},
    {"PRINTKLD", Kind::Int, &PRINTKLD},
    {"PRINTLAMBDA", Kind::Int, &PRINTLAMBDA},
    {"ECHODATA", Kind::Int, &ECHODATA},
    {"ANCESTDIST", Kind::Int, &ANCESTDIST},
    {"NUMBOXES", Kind::Int, &NUMBOXES},
    {"ANCESTPINT", Kind::Real, &ANCESTPINT},
    {"GENSBACK", Kind::Int, &GENSBACK},
    {"MIGRPRIOR", Kind::Real, &MIGRPRIOR},
    {"ALPHA", Kind::Real, &ALPHA},
    {"LOG10RPROPSD", Kind::Real, &LOG10RPROPSD},
    {"LOG10RMIN", Kind::Real, &LOG10RMIN},
    {"LOG10RMAX", Kind::Real, &LOG10RMAX},
    {"LOG10RSTART", Kind::Real, &LOG10RSTART},
    {"FREQSCORR", Kind::Int, &FREQSCORR},
    {"ONEFST", Kind::Int, &ONEFST},
    {"FPRIORMEAN", Kind::Real, &FPRIORMEAN},
    {"FPRIORSD", Kind::Real, &FPRIORSD},
    {"LAMBDA", Kind::Real, &LAMBDA},
    {"UNIFPRIORALPHA", Kind::Int, &UNIFPRIORALPHA},
    {"ALPHAMAX", Kind::Real, &ALPHAMAX},
    {"ALPHAPRIORA", Kind::Real, &ALPHAPRIORA},
    {"ALPHAPRIORB", Kind::Real, &ALPHAPRIORB},
    {"ALPHAPROPSD", Kind::Real, &ALPHAPROPSD},
    {"STARTATPOPINFO", Kind::Int, &STARTATPOPINFO},
    {"RANDOMIZE", Kind::Int, &RANDOMIZE},
    {"LINKAGE", Kind::Int, &LINKAGE},
    {"METROFREQ", Kind::Int, &METROFREQ},
    {"REPORTHITRATE", Kind::Int, &REPORTHITRATE},
    {"NONPOLYMORPHICMARKERS", Kind::Int, &NONPOLYMORPHICMARKERS},
    {"NOQS", Kind::Int, &NOQS},
    {"POSTERIOR", Kind::Int, &POSTERIOR},
    {"PICTUREFILE", Kind::Int, &PICTUREFILE},
    {"SINGLER", Kind::Int, &SINGLER},
    {"NUMSIMSTATS", Kind::Int, &NUMSIMSTATS},
    {"EMERROR", Kind::Real, &EMERROR},
    {"POOLFREQ", Kind::Int, &POOLFREQ},
    {"LOCUSxONLY", Kind::Int, &LOCUSxONLY},
    {"PHENOTYPECOL", Kind::Int, &PHENOTYPECOL},
    {"MISSINGPHENO", Kind::Int, &MISSINGPHENO},
    {"SEED", Kind::Int, &SEED},
    {"THREADS", Kind::Int, &THREADS},
    {"MARGINALQ", Kind::Int, &MARGINALQ},
    {"TUNEDRIFT", Kind::Int, &TUNEDRIFT},
    {"TUNEALPHA", Kind::Int, &TUNEALPHA},
    {"PRINTQSD", Kind::Int, &PRINTQSD},
    {"ADAPTBURNIN", Kind::Int, &ADAPTBURNIN},
    {"MAXBURNIN", Kind::Int, &MAXBURNIN},
    {"EMSTARTS", Kind::Int, &EMSTARTS},
    {"EMSTEPS", Kind::Int, &EMSTEPS},
    {"EMANCHORS", Kind::Int, &EMANCHORS},
    {"EMKEEP", Kind::Int, &EMKEEP},
    {"EMSCREEN", Kind::Int, &EMSCREEN},
    {"EMTOL", Kind::Real, &EMTOL},
    {"LOCPRIOR", Kind::Int, &LOCPRIOR},
    {"LOCISPOP", Kind::Int, &LOCISPOP},
    {"LOCCOL", Kind::Int, &LOCCOL},
    {"LOCGAMMA", Kind::Int, &LOCGAMMA},
};

// The longest value text kept by the readers of numeric values, and the longest shown in a
// message about one.
constexpr size_t kValueTextLimit = 4096;
constexpr size_t kShownLimit = 60;

// Appends a decimal digit to the magnitude of a number; once the magnitude lies beyond the
// range of int it stops growing, so that it cannot overflow however many digits follow.
inline long long AddDigit(long long magnitude, int digit) {
  return magnitude <= static_cast<long long>(INT_MAX) + 1 ? magnitude * 10 + digit : magnitude;
}

// The number of that magnitude and sign, clamped to the range of int.
inline int ClampedInt(long long magnitude, bool negative) {
  long long value = negative ? -magnitude : magnitude;
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  return static_cast<int>(value);
}

// Reads a decimal int as the standard formatted conversion does: white space (newlines
// included) skipped, an optional sign, digits. A value beyond the range of int is clamped.
// Gives false, and leaves the target alone, when no digit follows; the characters of the
// number read (sign and digits) go to read.
bool ScanInt(FILE* stream, int* target, std::string& read) {
  int c;
  do c = getc(stream);
  while (c != EOF && isspace(c));
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = (c == '-');
    read += static_cast<char>(c);
    c = getc(stream);
  }
  if (c == EOF || !isdigit(c)) {
    if (c != EOF) ungetc(c, stream);
    return false;
  }
  long long magnitude = 0;
  while (c != EOF && isdigit(c)) {
    magnitude = AddDigit(magnitude, c - '0');
    if (read.size() < kValueTextLimit) read += static_cast<char>(c);
    c = getc(stream);
  }
  if (c != EOF) ungetc(c, stream);
  *target = ClampedInt(magnitude, negative);
  return true;
}

// The characters of a value's word from the stream's position on: up to white space, the
// end of the file, or a '#', which may begin the next directive and is left in the stream for
// it (every other character of the word would be commentary to the directive scan). At most
// kValueTextLimit characters are kept; the rest of a longer word is read and dropped.
std::string ValueWord(FILE* stream) {
  std::string word;
  int c;
  while ((c = getc(stream)) != EOF && !isspace(c) && c != '#')
    if (word.size() < kValueTextLimit) word += static_cast<char>(c);
  if (c != EOF) ungetc(c, stream);
  return word;
}

// A value's text as the messages show it: cut after kShownLimit characters.
std::string Shown(const std::string& text) {
  return text.size() > kShownLimit ? text.substr(0, kShownLimit) + "..." : text;
}

// A value with no number of the key's kind at its start stops the run, naming the key and
// the text found instead (what) of the number.
void RefuseValue(const char* key, const std::string& text, const char* what) {
  if (text.empty())
    Message("Error: %s has no value: %s must follow the key\n", key, what);
  else
    Message("Error: the value of %s, \"%s\", is not %s\n", key, Shown(text).c_str(), what);
  Kill();
}

// A number followed by more characters keeps the number; the rest is named as ignored.
void WarnRestIgnored(const char* key, const std::string& number, const std::string& rest) {
  Message("Warning: the value of %s, \"%s%s\", is read as %s; the rest, \"%s\", is "
          "ignored\n",
          key, number.c_str(), Shown(rest).c_str(), number.c_str(), Shown(rest).c_str());
}

// Reads the value of an int key: a number that fills its word is taken as it is; one
// followed by other characters (1e3, 2.7) is taken with a warning; no number stops the run.
void ReadIntValue(int* target, const char* key) {
  std::string number;
  int value = 0;
  if (!ScanInt(PARAMS, &value, number))
    RefuseValue(key, number + ValueWord(PARAMS), "a whole number");
  const std::string rest = ValueWord(PARAMS);
  if (!rest.empty()) WarnRestIgnored(key, number, rest);
  *target = value;
}

// Reads the value of a real key as the standard conversion for a double does (decimal or
// hexadecimal, inf and nan included), with the same warning and refusal as an int key.
void ReadRealValue(double* target, const char* key) {
  int c;
  do c = getc(PARAMS);
  while (c != EOF && isspace(c));
  if (c != EOF) ungetc(c, PARAMS);
  const std::string word = ValueWord(PARAMS);
  char* end = nullptr;
  const double value = word.empty() ? 0.0 : strtod(word.c_str(), &end);
  if (word.empty() || end == word.c_str()) RefuseValue(key, word, "a number");
  const size_t used = static_cast<size_t>(end - word.c_str());
  if (used < word.size()) WarnRestIgnored(key, word.substr(0, used), word.substr(used));
  *target = value;
}

// Integer value of the text the way a command-line option is read: an optional minus sign
// and the digits that follow; 0 when there are none; clamped to the range of int.
int LeadingOptionInt(const char* text) {
  const char* p = text;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  long long magnitude = 0;
  for (; isdigit(static_cast<unsigned char>(*p)); ++p) magnitude = AddDigit(magnitude, *p - '0');
  return ClampedInt(magnitude, negative);
}

// Copies a command-line text value, refusing one that does not fit rather than cutting it.
// An empty base name of the output files is refused too: the results would be written as
// "_f" and "_q", names no one asked for.
void CopyTextOption(char* target, const char* value, const char* option, const char* what) {
  if (value[0] == '\0' && target == OUTFILE) {
    Message("Error: the %s given with %s is empty\n", what, option);
    Kill();
  }
  if (strlen(value) > TEXTLEN - 1) {
    Message("Error: the %s given with %s is longer than %d characters:\n%s\n", what, option,
            TEXTLEN - 1, value);
    Kill();
  }
  strcpy(target, value);
}

// The thread count of -T: a whole number, which CheckDimensions then bounds. A word that is
// not one (no digit, or signs and letters among the digits) is refused here, where the
// options of the other counts would read it as 0, which for the threads means every core.
int ThreadCountOption(const char* text) {
  const char* p = (*text == '-') ? text + 1 : text;
  bool valid = *p != '\0' && strlen(text) <= 99;
  for (; valid && *p; ++p)
    if (!isdigit(static_cast<unsigned char>(*p))) valid = false;
  if (!valid) {
    Message("Error in command-line data entry for THREADS\n");
    if (strlen(text) > 99)
      Message("Value input at command line is longer than 99 characters\n");
    else
      Message("Value input at command line is %s\n", text);
    Kill();
  }
  // A count beyond the range is named as given, not as the int it would be clamped to.
  const int threads = LeadingOptionInt(text);
  if (threads < 0 || threads > kMaxThreads) {
    Message("THREADS is %s: the number of threads must be from 1 to %d, or 0 for every core "
            "the run may use\n",
            text, kMaxThreads);
    Kill();
  }
  return threads;
}

// The character that ended the key of the directive being read (a separator, or EOF).
int key_separator = ' ';

// Reads the value of a text key, which must begin on the key's own line: a key alone on its
// line (or followed only by a comment) has no value, and the next line, often the next
// directive, must not be taken for it. Such a key stops the run.
void ReadTextValue(char* target, const char* key) {
  // The key's own line may already have ended with the separator after the key.
  bool empty = key_separator == '\n' || key_separator == EOF;
  int c = ' ';
  if (!empty) {
    do c = getc(PARAMS);
    while (c == ' ' || c == '\t' || c == '\v' || c == '\f');
    empty = (c == EOF || c == '\n' || c == '\r');
  }
  if (!empty) {
    ungetc(c, PARAMS);
    // Room for one character more than a value may hold, so that a longer value is seen and
    // refused rather than cut, as -i and -o refuse one.
    char text[TEXTLEN + 1];
    const int got = ReadSpaceString(text, TEXTLEN + 1, PARAMS);
    empty = got == 0;
    if (got > TEXTLEN) {
      Message("Error: the value of %s is longer than %d characters: \"%.60s...\"\n", key,
              TEXTLEN - 1, text);
      Kill();
    }
    if (!empty) strcpy(target, text);
  }
  if (empty) {
    Message("Error: %s has no value: its text must follow the key on the same line\n", key);
    Kill();
  }
}

// Reads an int option's value as CommandLineInts does.
int IntOption(const char* text, const char* key) { return CommandLineInts(text, key); }
int ThreadsOption(const char* text, const char*) { return ThreadCountOption(text); }

// The bounds of log10 r may reach this far from 0: the rates, their squares and the sums of
// both over every iteration of a run then stay normal doubles, so that the mean and the
// standard deviation of r in the results are numbers.
constexpr double kLog10RLimit = 100.0;

// Alpha is added up over every iteration of a run for its mean: at most this large (and moved
// by steps at most this large), the sum of up to 2^31 values stays a finite double, and the
// mean in the results a number. A Dirichlet parameter far below it already makes every
// ancestry vector equal shares.
constexpr double kAlphaLimit = 1e100;

// The smallest start of the drifts (FPRIORMEAN) with which the correlated-frequency model can
// be evaluated.
constexpr double kFstLowest = 1e-300;

enum class OptionKind { FileName, Text, Int };

struct CommandOption {
  const char* word;
  OptionKind kind;
  void* target;      // the text or int the option sets (none for the file names)
  const char* name;  // the key of an int option, what a text option names
  int (*read)(const char* text, const char* key);  // the reading of an int option's value
};

// Every option that takes a value. The file names (-m, -e) are taken by InputFileNames from
// the first occurrence, with every word up to the next one that begins with "-"; every other
// option takes the one word after it, and a later occurrence wins.
const CommandOption kOptions[] = {
    {"-m", OptionKind::FileName, nullptr, "main parameter file", nullptr},
    {"-e", OptionKind::FileName, nullptr, "extra parameter file", nullptr},
    {"-i", OptionKind::Text, DATAFILE, "data file name", nullptr},
    {"-o", OptionKind::Text, OUTFILE, "output file name", nullptr},
    {"-K", OptionKind::Int, &MAXPOPS, "MAXPOPS", IntOption},
    {"-L", OptionKind::Int, &NUMLOCI, "NUMLOCI", IntOption},
    {"-N", OptionKind::Int, &NUMINDS, "NUMINDS", IntOption},
    {"-r", OptionKind::Int, &NUMSIMSTATS, "NUMSIMSTATS", IntOption},
    {"-c", OptionKind::Int, &PHENOTYPECOL, "PHENOTYPECOL", IntOption},
    {"-S", OptionKind::Int, &SEED, "SEED", IntOption},
    {"-T", OptionKind::Int, &THREADS, "THREADS", ThreadsOption},
    {"-q", OptionKind::Int, &PRINTQSD, "PRINTQSD", IntOption},
};

const CommandOption* FindOption(const char* word) {
  for (const CommandOption& option : kOptions)
    if (strcmp(word, option.word) == 0) return &option;
  return nullptr;
}

// The range checks of the real keys: a value that is not a finite number has been refused on
// its own already, so its ranges are not tested again.
bool Usable(double value) { return std::isfinite(value); }

// Says why a value is refused (the format holds one %g for it) and marks the check failed.
void Refuse(int& bad, const char* format, double value) {
  Message(format, value);
  bad = 1;
}

}  // namespace

void PresetValues() {
  DATAFILE[0] = '\0';
  strcpy(OUTFILE, "output");
  NUMINDS = 0;
  NUMLOCI = 0;
  MISSING = -9;
  LABEL = -1;
  POPDATA = -1;
  MARKERNAMES = 0;
  PHASEINFO = 0;
  MAPDISTANCES = 0;
  MARKOVPHASE = -1;
  LINES = 2;
  ONEROWPERIND = 0;
  POPFLAG = -1;
  PHENOTYPE = -1;
  EXTRACOLS = -1;
  MAXPOPS = -1;
  BURNIN = 10000;
  NUMREPS = 20000;
  USEPOPINFO = 0;
  PFROMPOPFLAGONLY = 0;
  INFERALPHA = 1;
  INFERLAMBDA = 1;
  POPSPECIFICLAMBDA = 0;
  POPALPHAS = 0;
  COMPUTEPROB = 1;
  NOADMIX = 0;
  ADMBURNIN = 2500;
  SITEBYSITE = 0;
  PHASED = 1;
  PRINTQHAT = 0;
  PRINTQSUM = 0;
  UPDATEFREQ = 200;
  PRINTLIKES = 0;
  INTERMEDSAVE = 0;
  PRINTKLD = 0;
  PRINTLAMBDA = 0;
  ECHODATA = 0;  // no preset of its own; starts at 0 like every variable
  ANCESTDIST = 0;
  NUMBOXES = 1000;
  ANCESTPINT = 0.9;
  GENSBACK = 2;
  MIGRPRIOR = 0.05;
  ALPHA = 1.0;
  LOG10RPROPSD = 0.1;
  LOG10RMIN = -8.0;
  LOG10RMAX = 2.0;
  LOG10RSTART = -4.0;
  FREQSCORR = 0;
  ONEFST = 0;
  FPRIORMEAN = 0.1;
  FPRIORSD = 0.1;
  LAMBDA = 1.0;
  UNIFPRIORALPHA = 1;
  ALPHAMAX = 10.0;
  ALPHAPRIORA = 1.0;
  ALPHAPRIORB = 2.0;
  ALPHAPROPSD = 0.05;
  STARTATPOPINFO = 0;
  RANDOMIZE = 1;
  LINKAGE = 0;
  METROFREQ = 20;
  REPORTHITRATE = 0;
  NONPOLYMORPHICMARKERS = 0;
  NOQS = 0;
  POSTERIOR = 1;
  PICTUREFILE = 0;
  SINGLER = 1;
  NUMSIMSTATS = 1000;
  EMERROR = 0.001;
  POOLFREQ = 10;
  LOCUSxONLY = 0;
  PHENOTYPECOL = -9;
  MISSINGPHENO = -9;
  SEED = -1;
  THREADS = 1;
  MARGINALQ = 0;
  TUNEDRIFT = 0;
  TUNEALPHA = 0;
  PRINTQSD = 0;
  ADAPTBURNIN = 0;
  MAXBURNIN = 10000;
  EMSTARTS = 0;
  EMSTEPS = 30;
  EMANCHORS = 0;
  EMKEEP = 0;
  EMSCREEN = 1;
  EMTOL = 0.0;
  LOCPRIOR = 0;
  LOCISPOP = 0;
  LOCCOL = -9;
  LOCGAMMA = 0;
}

void GetParams(int argc, char* argv[]) {
  char name[FILENAMELEN];
  PresetValues();

  InputFileNames(argc, argv, name, "-m");
  ReadParamFile(name);
  InputFileNames(argc, argv, name, "-e");
  ReadParamFile(name);

  CommandLineValues(argc, argv);
  WarnIgnoredWords(argc, argv);
  CheckIfMissing();
  CheckDimensions();
  UPDATEFREQ = SetUpdateFreq();
}

void InputFileNames(int argc, char* argv[], char* name, const char* option) {
  memset(name, 0, FILENAMELEN);
  int found = -1;
  for (int p = 0; p < argc - 1; ++p) {
    if (strcmp(argv[p], option) == 0) {
      found = p;
      break;
    }
  }
  if (found < 0) {
    strcpy(name, strcmp(option, "-m") == 0 ? "mainparams" : "extraparams");
  } else {
    // The words after the option, up to the next option word, joined by single spaces.
    size_t length = 0;
    for (int p = found + 1; p < argc && argv[p][0] != '-'; ++p) {
      size_t word = strlen(argv[p]);
      size_t needed = length + word + (length > 0 ? 1 : 0);
      if (needed > FILENAMELEN - 1) {
        Message("Error: the parameter file name given with %s is longer than %d characters.\n",
                option, FILENAMELEN - 1);
        Kill();
      }
      if (length > 0) name[length++] = ' ';
      memcpy(name + length, argv[p], word);
      length += word;
      name[length] = '\0';
    }
  }
  // A name quoted on the command line arrives without its quotes: the first double quote is
  // dropped and the name ends at the second.
  char* first = strchr(name, '"');
  if (first) {
    memmove(first, first + 1, strlen(first + 1) + 1);
    char* second = strchr(first, '"');
    if (second) *second = '\0';
  }
}

FILE* OpenRegularFile(const char* name) {
  std::string why;
  const int fd = OpenRegularInput(name, why);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "r");
  if (f == nullptr) close(fd);
  return f;
}

void OpenFile(const char* name) {
  PARAMS = OpenRegularFile(name);
  if (PARAMS == nullptr) {
    Message("Can't open the file \"%s\".\n", name);
    struct stat st;
    if (stat(name, &st) != 0 && errno == ENOENT) {
      // Most often a first run in a folder of data without parameter files: the converter
      // writes both to match the data.
      Message("There is no file of that name here. quorven-convert writes mainparams and "
              "extraparams to match a VCF or PLINK data set: quorven-convert --vcf FILE -o DIR "
              "(or --bed PREFIX -o DIR), then run quorven in DIR.\n");
    } else {
      std::string why;
      const int fd = OpenRegularInput(name, why);
      if (fd >= 0) close(fd);
      Message("It cannot be read: %s.\n", why.c_str());
    }
    Kill();
  }
  Message("Reading file \"%s\".\n", name);
  MarkOrdinaryOutput();
}

void ReadParamFile(const char* name) {
  OpenFile(name);
  ReadFile();
  fclose(PARAMS);
  PARAMS = nullptr;
}

void ReadFile() {
  int c;
  while ((c = getc(PARAMS)) != EOF) {
    if (c == '#') GetParamValue();
  }
}

void GetParamValue() {
  char word[KEYLEN];
  char key[KEYLEN];
  if (ReadString(word, KEYLEN, PARAMS) == 0) return;
  if (strcmp(word, "define") != 0) return;
  if (ReadWord(key, KEYLEN, PARAMS, &key_separator) == 0) return;
  SetValue(key);
  key_separator = ' ';
}

void SetValue(const char* key) {
  for (const Key& k : kKeys) {
    if (strcmp(key, k.name) != 0) continue;
    switch (k.kind) {
      case Kind::Int:
        ReadIntValue(static_cast<int*>(k.target), k.name);
        break;
      case Kind::Real:
        ReadRealValue(static_cast<double*>(k.target), k.name);
        break;
      case Kind::Text:
        ReadTextValue(static_cast<char*>(k.target), k.name);
        if (k.target == DATAFILE) {
          Message("datafile is\n%s\n", DATAFILE);
          MarkOrdinaryOutput();
        }
        break;
    }
    return;
  }
  Message("Warning:  Ignoring unrecognized parameter name (%s)\n", key);
}

int Whitespace(int character) {
  return character == ' ' || character == '\t' || character == '\n';
}

int ReadString(char* word, int size, FILE* stream) {
  int separator;
  return ReadWord(word, size, stream, &separator);
}

int ReadWord(char* word, int size, FILE* stream, int* separator) {
  int c;
  do c = getc(stream);
  while (c != EOF && Whitespace(c));
  int stored = 0;
  while (c != EOF && !Whitespace(c) && stored < size - 1) {
    word[stored++] = static_cast<char>(c);
    if (stored < size - 1) c = getc(stream);
  }
  *separator = c;
  if (stored == 0) return 0;
  word[stored] = '\0';
  if (stored + 1 == size) {
    // The word filled the buffer: drop the rest of it, up to and including the next separator.
    do c = getc(stream);
    while (c != EOF && !Whitespace(c));
    *separator = c;
  }
  return stored + 1;
}

int ReadSpaceString(char* text, int size, FILE* stream) {
  int c;
  do c = getc(stream);
  while (c != EOF && isspace(c));
  int stored = 0;
  bool full = false;
  while (c != EOF && c != '\n' && c != '\r') {
    if (c == '/' && stored > 0 && text[stored - 1] == '/') {
      --stored;  // two slashes begin a comment; the first is removed from the text
      break;
    }
    if (stored == size - 1) {
      full = true;
      break;
    }
    text[stored++] = static_cast<char>(c);
    c = getc(stream);
  }
  while (stored > 0 && isspace(static_cast<unsigned char>(text[stored - 1]))) --stored;
  text[stored] = '\0';
  if (full) {
    // The text filled the buffer: drop the rest of the word that did not fit.
    ungetc(c, stream);
    do c = getc(stream);
    while (c != EOF && !Whitespace(c));
  }
  return stored == 0 ? 0 : stored + 1;
}

void CommandLineValues(int argc, char* argv[]) {
  for (int p = 0; p < argc - 1; ++p) {
    const CommandOption* option = FindOption(argv[p]);
    if (option == nullptr) continue;
    const char* v = argv[p + 1];
    if (option->kind == OptionKind::Text)
      CopyTextOption(static_cast<char*>(option->target), v, option->word, option->name);
    else if (option->kind == OptionKind::Int)
      *static_cast<int*>(option->target) = option->read(v, option->name);
  }
}

void WarnIgnoredWords(int argc, char* argv[]) {
  std::vector<char> used(argc > 0 ? argc : 0, 0);
  bool file_taken[2] = {false, false};  // -m, -e
  for (int p = 1; p < argc; ++p) {
    const CommandOption* option = FindOption(argv[p]);
    if (option == nullptr || p == argc - 1) continue;
    if (option->kind == OptionKind::FileName) {
      // Only the first occurrence names the file; its words run to the next option word.
      bool& taken = file_taken[option == &kOptions[0] ? 0 : 1];
      if (taken) continue;
      taken = true;
      used[p] = 1;
      for (int q = p + 1; q < argc && argv[q][0] != '-'; ++q) used[q] = 1;
    } else {
      used[p] = 1;
      used[p + 1] = 1;
    }
  }
  // An option that occurs again later (with a value) is overridden: its word and its value
  // set nothing in the end, unless the value is itself an option in effect or the value of one.
  // owner[q] is the overridden option that word q belongs to (0: none).
  std::vector<int> owner(argc > 0 ? argc : 0, 0);
  std::vector<char> effective(argc > 0 ? argc : 0, 0);
  bool seen_later[sizeof kOptions / sizeof kOptions[0]] = {};
  for (int p = argc - 2; p >= 1; --p) {  // from the end, so that later occurrences are known
    const CommandOption* option = FindOption(argv[p]);
    if (option == nullptr || option->kind == OptionKind::FileName) continue;
    const bool later = seen_later[option - kOptions];
    seen_later[option - kOptions] = true;
    if (later) {
      owner[p] = p;
      if (owner[p + 1] == 0) owner[p + 1] = p;
    } else {
      effective[p] = effective[p + 1] = 1;
    }
  }
  for (int p = 1; p < argc; ++p) {
    if (used[p] && owner[p] != 0 && !effective[p]) {
      Message("Warning: ignoring command-line word \"%s\": a later \"%s\" overrides it\n",
              argv[p], argv[owner[p]]);
      continue;
    }
    if (used[p]) continue;
    if (FindOption(argv[p]) != nullptr && p == argc - 1)
      Message("Warning: ignoring command-line word \"%s\": no value follows the option\n",
              argv[p]);
    else
      Message("Warning: ignoring command-line word \"%s\": it sets nothing\n", argv[p]);
  }
}

int CommandLineInts(const char* text, const char* key) {
  bool valid = strlen(text) <= 99;
  for (const char* p = text; valid && *p; ++p) {
    if (!isdigit(static_cast<unsigned char>(*p)) && *p != '-') valid = false;
  }
  // The value is the number the text begins with: a text with no digit after its optional
  // minus sign ("", "-", "--5") holds none.
  const char* digits = text[0] == '-' ? text + 1 : text;
  if (!isdigit(static_cast<unsigned char>(*digits))) valid = false;
  if (!valid) {
    Message("Error in command-line data entry for %s\n", key);
    if (strlen(text) > 99)
      Message("Value input at command line is longer than 99 characters\n");
    else
      Message("Value input at command line is %s\n", text);
    Kill();
  }
  // Signs after the digits (1-8, a range) end the number; the rest is named as ignored.
  const char* rest = digits;
  while (isdigit(static_cast<unsigned char>(*rest))) ++rest;
  if (*rest != '\0') {
    const std::string number(text, static_cast<size_t>(rest - text));
    Message("Warning: the value of %s on the command line, \"%s\", is read as %s; the rest, "
            "\"%s\", is ignored\n",
            key, text, number.c_str(), rest);
  }
  return LeadingOptionInt(text);
}

void CheckIfMissing() {
  int missing = 0;
  if (DATAFILE[0] == '\0') {
    Message("Need to specify the name of the data file\n");
    missing = 1;
  }
  if (NUMINDS <= 0) {
    Message("Need to set NUMINDS>0 in the file mainparams\n");
    missing = 1;
  }
  if (NUMLOCI <= 0) {
    Message("Need to set NUMLOCI>0 in the file mainparams\n");
    missing = 1;
  }
  if (LABEL == -1) {
    Message("Need to set LABEL=0 or 1 in the file mainparams\n");
    missing = 1;
  }
  if (POPDATA == -1) {
    Message("Need to set POPDATA=0 or 1 in the file mainparams\n");
    missing = 1;
  }
  if (POPFLAG == -1) {
    Message("Need to set POPFLAG=0 or 1 in the file mainparams\n");
    missing = 1;
  }
  if (PHENOTYPE == -1) {
    Message("Need to set PHENOTYPE=0 or 1 in the file mainparams\n");
    missing = 1;
  }
  if (EXTRACOLS < 0) {
    Message("Need to set EXTRACOLS>=0 in the file mainparams\n");
    missing = 1;
  }
  if (missing) Kill();
}

void CheckDimensions() {
  int bad = 0;
  if (MAXPOPS < 1) {
    if (MAXPOPS == -1)
      Message("Need to set MAXPOPS (the number of clusters, at least 1) in the file mainparams "
              "or with -K\n");
    else
      Message("MAXPOPS is %d: the number of clusters must be at least 1\n", MAXPOPS);
    bad = 1;
  }
  if (LINES < 1) {
    Message("PLOIDY is %d: the number of allele copies per individual must be at least 1\n",
            LINES);
    bad = 1;
  }
  if (ANCESTDIST && NUMBOXES < 1) {
    Message("NUMBOXES is %d: the distribution of the ancestry proportions (ANCESTDIST) needs "
            "at least 1 box\n",
            NUMBOXES);
    bad = 1;
  }
  if (USEPOPINFO && (GENSBACK < 0 || GENSBACK == INT_MAX)) {
    Message("GENSBACK is %d: the generations back considered with USEPOPINFO must be from 0 "
            "to %d\n",
            GENSBACK, INT_MAX - 1);
    bad = 1;
  }
  if (BURNIN < 0) {
    Message("BURNIN is %d: the number of burn-in iterations must be 0 or more\n", BURNIN);
    bad = 1;
  }
  // The estimates are means over the iterations after the burn-in.
  if (NUMREPS < 1) {
    Message("NUMREPS is %d: at least 1 iteration must follow the burn-in for any estimate\n",
            NUMREPS);
    bad = 1;
  }
  // The count of completed iterations is an int and reaches BURNIN + NUMREPS.
  if (static_cast<long long>(BURNIN) + NUMREPS > INT_MAX) {
    Message("BURNIN + NUMREPS is %lld: the chain can run at most %d iterations\n",
            static_cast<long long>(BURNIN) + NUMREPS, INT_MAX);
    bad = 1;
  }
  if (CheckRealRanges()) bad = 1;
  if (THREADS < 0 || THREADS > kMaxThreads) {
    Message("THREADS is %d: the number of threads must be from 1 to %d, or 0 for every core "
            "the run may use\n",
            THREADS, kMaxThreads);
    bad = 1;
  }
  // The further moves are switched on with 1 and off with 0.
  if (MARGINALQ != 0 && MARGINALQ != 1) {
    Message("MARGINALQ is %d: the marginal ancestry move is turned on with 1 and off with 0\n",
            MARGINALQ);
    bad = 1;
  }
  if (TUNEDRIFT != 0 && TUNEDRIFT != 1) {
    Message("TUNEDRIFT is %d: the tuned drift moves are turned on with 1 and off with 0\n",
            TUNEDRIFT);
    bad = 1;
  }
  if (TUNEALPHA != 0 && TUNEALPHA != 1) {
    Message("TUNEALPHA is %d: the tuned Alpha move is turned on with 1 and off with 0\n",
            TUNEALPHA);
    bad = 1;
  }
  if (PRINTQSD != 0 && PRINTQSD != 1) {
    Message("PRINTQSD is %d: the file of the ancestry's standard deviations is written with 1 "
            "and not with 0\n",
            PRINTQSD);
    bad = 1;
  }
  if (ADAPTBURNIN != 0 && ADAPTBURNIN != 1) {
    Message("ADAPTBURNIN is %d: the burn-in that ends when the chain has settled is turned on "
            "with 1 and off with 0\n",
            ADAPTBURNIN);
    bad = 1;
  } else if (ADAPTBURNIN) {
    // The first checkpoint needs a second half of kTrendMinLength iterations to check.
    if (BURNIN < 200) {
      Message("BURNIN is %d: with ADAPTBURNIN the least burn-in must be at least 200 "
              "iterations, so that its second half can be checked\n",
              BURNIN);
      bad = 1;
    }
    if (MAXBURNIN < BURNIN) {
      Message("MAXBURNIN is %d: with ADAPTBURNIN the most burn-in must not be below BURNIN "
              "(%d)\n",
              MAXBURNIN, BURNIN);
      bad = 1;
    } else if (static_cast<long long>(MAXBURNIN) + NUMREPS > INT_MAX) {
      Message("MAXBURNIN + NUMREPS is %lld: the chain can run at most %d iterations\n",
              static_cast<long long>(MAXBURNIN) + NUMREPS, INT_MAX);
      bad = 1;
    }
  }
  if (EMSTARTS < 0 || EMSTARTS > kMaxThreads) {
    Message("EMSTARTS is %d: the number of EM starts must be from 1 to %d, or 0 for none\n",
            EMSTARTS, kMaxThreads);
    bad = 1;
  } else if (EMSTARTS > 0 && EMSTEPS < 1) {
    Message("EMSTEPS is %d: each EM start must take at least 1 step\n", EMSTEPS);
    bad = 1;
  } else if (EMKEEP < 0) {
    Message("EMKEEP is %d: the number of EM fits taken on must be 1 or more, or 0 for all\n",
            EMKEEP);
    bad = 1;
  } else if (EMSCREEN < 1) {
    Message("EMSCREEN is %d: the EM fits are screened on the loci of 1 block in EMSCREEN, 1 or "
            "more\n",
            EMSCREEN);
    bad = 1;
  } else if (Usable(EMTOL) && !(EMTOL >= 0.0)) {  // no number: said once, above
    Message("EMTOL is %g: the least gain of ln L per EM cycle must be 0 (none) or more\n",
            EMTOL);
    bad = 1;
  }
  if (EMANCHORS < 0 || EMANCHORS > 2) {
    Message("EMANCHORS is %d: the EM start is taken to the ends of its clusters with 1 (2: "
            "every fit as well, after a third of its steps) and left as it is with 0\n",
            EMANCHORS);
    bad = 1;
  }
  if (LOCPRIOR != 0 && LOCPRIOR != 1) {
    Message("LOCPRIOR is %d: the location prior is turned on with 1 and off with 0\n",
            LOCPRIOR);
    bad = 1;
  }
  if (LOCPRIOR && LOCISPOP != 0 && LOCISPOP != 1) {
    Message("LOCISPOP is %d: 1 takes the locations from the population column, 0 from "
            "LOCCOL\n",
            LOCISPOP);
    bad = 1;
  }
  if (LOCPRIOR && LOCGAMMA != 0 && LOCGAMMA != 1) {
    Message("LOCGAMMA is %d: 1 gives the locations' mean ancestry a free centre, 0 centres it "
            "on Alpha\n",
            LOCGAMMA);
    bad = 1;
  }
  if (bad) Kill();
}

int CheckRealRanges() {
  int bad = 0;
  // A value that is not a finite number is refused for every real key; the ranges below are
  // then not tested for it, so that each key gets one message.
  for (const Key& k : kKeys) {
    if (k.kind != Kind::Real) continue;
    const double value = *static_cast<const double*>(k.target);
    if (!std::isfinite(value)) {
      Message("%s is %g: the value must be a finite number\n", k.name, value);
      bad = 1;
    }
  }

  // The Dirichlet and drift parameters must lie inside their ranges: a prior of 0 or below
  // would make every draw of the chain meaningless, and a start outside the support of a
  // uniform prior would leave the parameter where it is, every step away from it refused.
  if (Usable(ALPHA) && !(ALPHA > 0))
    Refuse(bad, "ALPHA is %g: the starting alpha must be above 0\n", ALPHA);
  else if (Usable(ALPHA) && ALPHA > kAlphaLimit)
    Refuse(bad, "ALPHA is %g: the starting alpha must not exceed 1e+100, so that its mean over the "
                "iterations stays a number\n",
                ALPHA);
  // Under USEPOPINFO the inference of alpha is switched off once the data show that every
  // individual carries a population prior; its settings are then tested after that decision
  // (CheckPopPriors), so that a run which never moves alpha is not refused for them.
  if (INFERALPHA && !(USEPOPINFO && !NOADMIX) && CheckAlphaInference()) bad = 1;
  if (Usable(LAMBDA) && !(LAMBDA > 0))
    Refuse(bad, "LAMBDA is %g: the allele-frequency prior lambda must be above 0\n", LAMBDA);
  else if (Usable(LAMBDA) && INFERLAMBDA && LAMBDA > kLambdaPriorMax) {
    Message("LAMBDA is %g: with INFERLAMBDA the starting lambda must not exceed %g, the upper "
            "end of its prior\n",
            LAMBDA, kLambdaPriorMax);
    bad = 1;
  }
  if (FREQSCORR && Usable(FPRIORMEAN) && !(FPRIORMEAN > 0 && FPRIORMEAN < 1))
    Refuse(bad, "FPRIORMEAN is %g: with FREQSCORR the prior mean of Fst must lie between 0 and 1\n",
                FPRIORMEAN);
  // The drifts start at FPRIORMEAN, and the frequencies' Dirichlet parameter is (1 - F) / F
  // times the ancestral ones: below this F its log gamma is no number, and no step of the
  // drift would ever be taken.
  else if (FREQSCORR && Usable(FPRIORMEAN) && FPRIORMEAN < kFstLowest)
    Refuse(bad, "FPRIORMEAN is %g: with FREQSCORR the prior mean of Fst, where the drifts start, "
                "must be at least 1e-300\n",
                FPRIORMEAN);
  if (FREQSCORR && Usable(FPRIORSD) && !(FPRIORSD > 0))
    Refuse(bad, "FPRIORSD is %g: with FREQSCORR the prior standard deviation of Fst must be above "
                "0\n",
                FPRIORSD);

  // The probability intervals hold the share ANCESTPINT of the draws; a share of 1 or more
  // would never close.
  if (ANCESTDIST && Usable(ANCESTPINT) && !(ANCESTPINT >= 0 && ANCESTPINT < 1))
    Refuse(bad, "ANCESTPINT is %g: with ANCESTDIST the width of the probability intervals must be "
                "at least 0 and below 1\n",
                ANCESTPINT);
  // The population-prior checks give the same message once the data are read; it is given
  // here already, before the data file is opened.
  if (USEPOPINFO && Usable(MIGRPRIOR) && !(MIGRPRIOR >= 0 && MIGRPRIOR <= 1))
    Refuse(bad, "MIGRPRIOR (which is currently set to %1.3f) must be in the range [0.0, 1.0]\n",
                MIGRPRIOR);

  // The rates are powers of ten that must stay finite and above 0 as doubles.
  if (LINKAGE) {
    bool bounds = true;
    for (const double* bound : {&LOG10RMIN, &LOG10RMAX}) {
      if (!Usable(*bound)) {
        bounds = false;
      } else if (!(*bound >= -kLog10RLimit && *bound <= kLog10RLimit)) {
        Message("%s is %g: with LINKAGE the bounds of log10 r must lie between %g and %g\n",
                bound == &LOG10RMIN ? "LOG10RMIN" : "LOG10RMAX", *bound, -kLog10RLimit,
                kLog10RLimit);
        bounds = false;
        bad = 1;
      }
    }
    if (bounds && !(LOG10RMIN < LOG10RMAX)) {
      Message("LOG10RMIN is %g and LOG10RMAX is %g: with LINKAGE the lower bound of log10 r "
              "must lie below the upper bound\n",
              LOG10RMIN, LOG10RMAX);
      bad = 1;
    }
    if (Usable(LOG10RPROPSD) && !(LOG10RPROPSD > 0))
      Refuse(bad, "LOG10RPROPSD is %g: with LINKAGE the standard deviation of the proposal on "
                  "log10 r must be above 0\n",
                  LOG10RPROPSD);
  }
  return bad;
}

int CheckAlphaInference() {
  int bad = 0;
  if (Usable(ALPHAPROPSD) && !(ALPHAPROPSD > 0))
    Refuse(bad, "ALPHAPROPSD is %g: with INFERALPHA the standard deviation of the alpha proposal "
                "must be above 0\n",
                ALPHAPROPSD);
  else if (Usable(ALPHAPROPSD) && ALPHAPROPSD > kAlphaLimit)
    Refuse(bad, "ALPHAPROPSD is %g: with INFERALPHA the standard deviation of the alpha proposal "
                "must not exceed 1e+100, so that the mean of alpha over the iterations stays a "
                "number\n",
                ALPHAPROPSD);
  if (UNIFPRIORALPHA) {
    if (Usable(ALPHAMAX) && !(ALPHAMAX > 0))
      Refuse(bad, "ALPHAMAX is %g: with INFERALPHA and UNIFPRIORALPHA the upper end of the prior "
                  "on alpha must be above 0\n",
                  ALPHAMAX);
    else if (Usable(ALPHAMAX) && Usable(ALPHA) && ALPHA <= kAlphaLimit && ALPHA > ALPHAMAX) {
      Message("ALPHA is %g: with INFERALPHA and UNIFPRIORALPHA the starting alpha must not "
              "exceed ALPHAMAX (%g)\n",
              ALPHA, ALPHAMAX);
      bad = 1;
    }
  } else {
    if (Usable(ALPHAPRIORA) && !(ALPHAPRIORA > 0))
      Refuse(bad, "ALPHAPRIORA is %g: with INFERALPHA and the gamma prior on alpha (UNIFPRIORALPHA "
                  "0) its shape must be above 0\n",
                  ALPHAPRIORA);
    if (Usable(ALPHAPRIORB) && !(ALPHAPRIORB > 0))
      Refuse(bad, "ALPHAPRIORB is %g: with INFERALPHA and the gamma prior on alpha (UNIFPRIORALPHA "
                  "0) its scale must be above 0\n",
                  ALPHAPRIORB);
  }
  return bad;
}

int SetUpdateFreq() {
  if (UPDATEFREQ > 0) return UPDATEFREQ;
  const long long entries = static_cast<long long>(LINES) * NUMINDS * NUMLOCI;
  const long long v = entries > 0 ? 300000LL / entries : 0;
  if (v <= 15) return 10;
  if (v <= 37) return 25;
  if (v <= 75) return 50;
  if (v <= 250) return static_cast<int>((v + 50) / 100 * 100);
  return static_cast<int>((v + 250) / 500 * 500);
}

namespace {

size_t KeyBytes(const Key& k) {
  switch (k.kind) {
    case Kind::Text: return TEXTLEN;
    case Kind::Int: return sizeof(int);
    case Kind::Real: return sizeof(double);
  }
  return 0;
}

}  // namespace

std::vector<char> SaveKeyValues() {
  std::vector<char> saved;
  for (const Key& k : kKeys) {
    const char* value = static_cast<const char*>(k.target);
    saved.insert(saved.end(), value, value + KeyBytes(k));
  }
  return saved;
}

void RestoreKeyValues(const std::vector<char>& saved) {
  size_t at = 0;
  for (const Key& k : kKeys) {
    const size_t bytes = KeyBytes(k);
    if (at + bytes > saved.size()) return;
    memcpy(k.target, saved.data() + at, bytes);
    at += bytes;
  }
}
