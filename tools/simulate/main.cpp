// quorven-sim: simulates a genotype data file (and its truth) from the model, and optionally
// the two parameter files that let quorven analyse it.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/message.h"
#include "base/params.h"
#include "report/checks.h"
#include "simulate/simulate.h"

namespace {

// Help text, printed by Run through a "%s" format so that a percent sign in it would stay literal.
// The defaults in parentheses are plain text, not derived from the code: those of --burnin,
// --numreps and --outfile repeat the initialisers of ParamOptions, and data.txt repeats the one in
// Run, so a change to either side has to be made in both.
const char* const kUsage =
    "Usage: quorven-sim [options]\n"
    "Simulates genotype data from the admixture model and writes a data file that quorven reads.\n"
    "\n"
    "Model:\n"
    "  --inds N            individuals (100)\n"
    "  --loci N            loci (20)\n"
    "  --K N               populations (3)\n"
    "  --ploidy N          allele copies per individual (2)\n"
    "  --admix             admixed individuals, ancestry from Dirichlet(alpha) (default)\n"
    "  --noadmix           every individual from one population\n"
    "  --alpha X           Dirichlet parameter of the ancestry (1.0)\n"
    "  --alphas X,Y,...    one alpha per population (overrides --alpha)\n"
    "  --alleles N         alleles per locus (10; 2 gives SNP-like loci)\n"
    "  --alleles M-N       each locus with M .. N alleles, uniformly\n"
    "  --lambda X          Dirichlet parameter of the allele frequencies (1.0)\n"
    "  --fst F[,F,...]     correlated frequencies: one Fst, or one per population\n"
    "  --missing X         probability that an entry is missing (0)\n"
    "  --missing-value N   value written for a missing entry (-9)\n"
    "  --allele-base N     allele index a is written as N + a (100)\n"
    "  --linkage           linked loci along chromosomes (implies --mapdistances)\n"
    "  --chromosomes N     chromosomes for --linkage (1)\n"
    "  --map X             mean map distance between neighbouring loci (1.0)\n"
    "  --rate X            recombination rate r per unit of map distance (1.0)\n"
    "  --mislabel X        probability that a written population label is wrong (0)\n"
    "  --pure N            the first N individuals of each population unadmixed, population\n"
    "                      by population (a reference panel); the others as the model says\n"
    "  --seed N            seed of the random source (1)\n"
    "\n"
    "Data file layout:\n"
    "  --label, --no-label a label column ind1, ind2, ... (on by default)\n"
    "  --popdata           a population column\n"
    "  --popflag           a population flag column (all 1)\n"
    "  --markernames       a first row of marker names L1, L2, ...\n"
    "  --mapdistances      a row of map distances (-1 at the first locus of a chromosome)\n"
    "  --onerowperind      all copies of an individual on one row\n"
    "\n"
    "Output:\n"
    "  -o FILE             data file (data.txt)\n"
    "  --truth FILE        true ancestry: label, population label, q values per individual\n"
    "  --vcf FILE          the data also as a VCF (biallelic loci only: --alleles 2), for\n"
    "                      quorven-convert: samples ind1, ind2, ..., a site every 50 kb\n"
    "  --params DIR        write DIR/mainparams and DIR/extraparams for this data set\n"
    "  --infile NAME       INFILE written in the parameter files (default: the -o path)\n"
    "  --outfile NAME      OUTFILE written in the parameter files (output)\n"
    "  --burnin N          BURNIN written in the parameter files (10000)\n"
    "  --numreps N         NUMREPS written in the parameter files (20000)\n"
    "  --randomize         RANDOMIZE 1 in the parameter files (default 0: runs repeat exactly)\n"
    "  --help              this text\n"
    "  --version           the version\n";

// Settings that matter only for the two parameter files; the simulation itself never reads them.
struct ParamOptions {
  // Empty means that no parameter files are asked for: Run then skips the checks of these settings
  // as well as the writing.
  std::string dir;
  // Stays empty until --infile is given; otherwise Run copies the -o path into it after all
  // options are read.
  std::string infile;
  std::string outfile = "output";
  int burnin = 10000;
  int numreps = 20000;
  bool randomize = false;
};

// Ends the run with one message. Because it never returns, the parsers below need no fallback
// value after a failed check, and Run can treat everything past a check as valid.
[[noreturn]] void Fail(const std::string& problem) {
  Message("quorven-sim: %s\n", problem.c_str());
  Kill();
}

// Accepts the text only if the whole of it is one decimal integer: "12x" leaves end at the x and
// fails, and an empty text leaves end at its start and fails too.
int ParseInt(const std::string& option, const char* text) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would look like a range error.
  errno = 0;
  long value = std::strtol(text, &end, 10);
  // The explicit bounds are needed where long is wider than int, since strtol then reports no
  // overflow for 3000000000. ERANGE covers the platforms where long is no wider. The lowest int,
  // -2147483648, is refused as well, so each accepted value can be negated within int.
  if (end == text || *end != '\0' || errno == ERANGE || value < -2147483647L ||
      value > 2147483647L)
    Fail("option " + option + " needs an integer, not \"" + text + "\"");
  return int(value);
}

// Like ParseInt, the whole text must be used up. No errno is needed for overflow, because strtod
// then returns an infinity, which the finite test refuses along with a typed "inf" or "nan".
double ParseReal(const std::string& option, const char* text) {
  char* end = nullptr;
  double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(value))
    Fail("option " + option + " needs a number, not \"" + text + "\"");
  return value;
}

// Reads the full unsigned 64-bit range, which ParseInt could not hold.
uint64_t ParseSeed(const std::string& option, const char* text) {
  char* end = nullptr;
  errno = 0;
  // The first character has to be a digit because strtoull accepts a minus sign and wraps the
  // result: "-1" would become the largest seed instead of an error. This also refuses an empty
  // text and leading blanks, so the check after the conversion need not compare end with text.
  if (text[0] < '0' || text[0] > '9') Fail("option " + option + " needs a non-negative integer");
  unsigned long long value = std::strtoull(text, &end, 10);
  if (*end != '\0' || errno == ERANGE)
    Fail("option " + option + " needs a non-negative integer, not \"" + text + "\"");
  return uint64_t(value);
}

// Splits at commas and returns at least one value, in the order given. Empty items are not
// skipped: "0.1,,0.2" and "0.1," both hand an empty text to ParseReal, which fails.
std::vector<double> ParseList(const std::string& option, const char* text) {
  std::vector<double> values;
  std::string all(text);
  size_t start = 0;
  for (;;) {
    size_t comma = all.find(',', start);
    // For "0.1,0.25" the first pass takes 3 characters from position 0 and moves start to 4; the
    // second finds no comma, takes the rest and ends the loop. After a trailing comma start equals
    // the length, which substr allows and answers with an empty string.
    std::string item = all.substr(start, comma == std::string::npos ? std::string::npos
                                                                    : comma - start);
    values.push_back(ParseReal(option, item.c_str()));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return values;
}

// --alleles N or --alleles M-N.
void ParseAlleles(const char* text, SimOptions& sim) {
  // Only a dash after the first character separates a range. "2-10" splits into "2" and "10",
  // while "-5" goes whole to ParseInt as a negative number and is left to CheckSimOptions.
  const char* dash = std::strchr(text, '-');
  if (dash && dash != text) {
    std::string low(text, size_t(dash - text));
    sim.min_alleles = ParseInt("--alleles", low.c_str());
    sim.numalleles = ParseInt("--alleles", dash + 1);
    if (sim.min_alleles < 1 || sim.min_alleles > sim.numalleles)
      Fail("option --alleles M-N needs 1 <= M <= N");
  } else {
    sim.numalleles = ParseInt("--alleles", text);
    // Zero marks a fixed number of alleles, which a range can never produce since its M is at
    // least 1. Setting it here also cancels the range of an earlier --alleles M-N on the same
    // command line.
    sim.min_alleles = 0;
  }
}

// A parameter-file text value: read up to the line end, cut at two slashes, at most
// TEXTLEN - 1 characters.
void CheckTextValue(const char* key, const std::string& value) {
  constexpr size_t longest = TEXTLEN - 1;
  // The empty test comes first because front() and back() need at least one character.
  if (value.empty() || value.size() > longest || value.find("//") != std::string::npos ||
      value.find_first_of("\n\r") != std::string::npos || value.front() == ' ' ||
      value.back() == ' ')
    Fail(std::string("the value of ") + key + " must be 1 to " + std::to_string(longest) +
         " characters without line ends, two slashes in a row or outer spaces");
}

// Writes one line of a parameter file. The widths are minimums that align the columns; a longer
// value is written in full and pushes its comment to the right.
void Define(FILE* f, const char* key, const std::string& value, const char* comment) {
  FMessage(f, "#define %-14s %-12s // %s\n", key, value.c_str(), comment);
}
// Overload for counts and 0/1 switches. A literal 0 picks this one as an exact match rather than
// being taken as a null pointer for the string overload.
void Define(FILE* f, const char* key, int value, const char* comment) {
  Define(f, key, std::to_string(value), comment);
}
// Short form with up to six significant digits and no trailing zeros: 1.0 becomes "1" and
// 0.123456789 becomes "0.123457". std::to_string would print six decimals instead and turn
// 0.0000001 into zero.
std::string Real(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// Describes the data file just written, so the layout switches must come from the same
// WriteOptions that WriteDataFile received; a differing switch would make the reader take the
// wrong columns or rows. Returns false if the file cannot be opened or completely written.
bool WriteMainParams(const std::string& path, const SimOptions& sim, const WriteOptions& w,
                     const ParamOptions& p) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  Define(f, "INFILE", p.infile, "genotype data file");
  Define(f, "OUTFILE", p.outfile, "base name of the results files");
  Define(f, "NUMINDS", sim.numinds, "number of individuals");
  Define(f, "NUMLOCI", sim.numloci, "number of loci");
  Define(f, "PLOIDY", sim.ploidy, "allele copies per individual");
  Define(f, "MISSING", sim.missing_value, "value of a missing genotype");
  Define(f, "ONEROWPERIND", w.onerowperind ? 1 : 0, "1: all copies of an individual on one row");
  Define(f, "LABEL", w.label ? 1 : 0, "1: rows begin with a label");
  Define(f, "POPDATA", w.popdata ? 1 : 0, "1: rows carry a population");
  Define(f, "POPFLAG", w.popflag ? 1 : 0, "1: rows carry a population flag");
  Define(f, "PHENOTYPE", 0, "no phenotype column");
  Define(f, "EXTRACOLS", 0, "no further columns before the genotypes");
  Define(f, "MARKERNAMES", w.markernames ? 1 : 0, "1: a first row of marker names");
  Define(f, "MAPDISTANCES", w.mapdistances ? 1 : 0, "1: a row of map distances");
  Define(f, "PHASEINFO", 0, "no rows of phase probabilities");
  Define(f, "MAXPOPS", sim.K, "number of clusters, the simulated K");
  Define(f, "BURNIN", p.burnin, "burn-in iterations");
  Define(f, "NUMREPS", p.numreps, "iterations collected after the burn-in");
  // Output is buffered, so a full disk may show only when fclose flushes. The error flag is read
  // before closing, as the stream is gone afterwards, and fclose stands first in the condition so
  // that it runs even when ok is already false.
  bool ok = std::ferror(f) == 0;
  return std::fclose(f) == 0 && ok;
}

// Chooses the analysis model to match the one simulated: admixture, linkage, separate alphas and
// correlated frequencies follow the simulation options. Returns false on the same failures as
// WriteMainParams.
bool WriteExtraParams(const std::string& path, const SimOptions& sim, const ParamOptions& p) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  // Half the burn-in, capped at 2500: 10000 gives 2500, 1000 gives 500 and 1 gives 0. It is
  // therefore below the burn-in whenever that is at least 1, which Run demands for --linkage and
  // --noadmix.
  int admburnin = std::min(2500, p.burnin / 2);
  // About ten progress rows per run: the defaults give 30000 / 10 = 3000. The lower limit of 1
  // keeps the interval from becoming 0 when there are fewer than ten iterations in total.
  int updatefreq = std::max(1, (p.burnin + p.numreps) / 10);
  Define(f, "NOADMIX", sim.admixture ? 0 : 1, "1: no-admixture model");
  Define(f, "LINKAGE", sim.linkage ? 1 : 0, "1: linkage model");
  Define(f, "PHASED", 1, "copies are phased: copy j of every locus is one chromosome");
  if (sim.linkage) Define(f, "SINGLER", 1, "one recombination rate for all individuals");
  Define(f, "ADMBURNIN", admburnin, "preliminary admixture phase, shorter than the burn-in");
  Define(f, "USEPOPINFO", 0, "populations are not used as prior information");
  Define(f, "INFERALPHA", 1, "infer alpha");
  Define(f, "POPALPHAS", sim.alphas.empty() ? 0 : 1, "1: one alpha per cluster");
  // A fixed start, not the simulated alpha, since INFERALPHA is switched on above.
  Define(f, "ALPHA", "1.0", "starting alpha; the sampler infers it");
  Define(f, "FREQSCORR", sim.fst.empty() ? 0 : 1, "1: correlated allele frequencies");
  if (!sim.fst.empty())
    Define(f, "ONEFST", sim.fst.size() == 1 ? 1 : 0, "1: one Fst shared by all clusters");
  Define(f, "INFERLAMBDA", 0, "lambda fixed at its value");
  // Unlike alpha, lambda is not inferred, so the analysis is given the simulated value, rounded by
  // Real.
  Define(f, "LAMBDA", Real(sim.lambda), "Dirichlet parameter of the allele frequencies");
  Define(f, "COMPUTEPROB", 1, "estimate the log probability of the data");
  Define(f, "UPDATEFREQ", updatefreq, "iterations between progress rows");
  Define(f, "PRINTQHAT", 1, "write the ancestry file");
  Define(f, "RANDOMIZE", p.randomize ? 1 : 0, "0: the run repeats exactly");
  bool ok = std::ferror(f) == 0;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

// Works in three stages: read all options, check them together, then simulate and write. Checks
// that involve several options wait until the loop is over, so the order of options on the command
// line does not matter to them, and a refused combination ends the run before any file is touched.
int Run(int argc, char* argv[]) {
  SimOptions sim;
  WriteOptions write;
  ParamOptions params;
  std::string data_path = "data.txt", truth_path, vcf_path;
  // Kept apart from the text itself so that an explicit empty --infile is refused by
  // CheckTextValue rather than silently replaced by the data path.
  bool infile_given = false;

  for (int p = 1; p < argc; ++p) {
    std::string opt = argv[p];
    // Takes the next argument as the value of the current option and moves p onto it, so the loop
    // does not read it again as an option. It must be called once per option. The value may begin
    // with a dash, which lets "--missing-value -9" work.
    auto value = [&]() -> const char* {
      if (p + 1 >= argc) Fail("option " + opt + " needs a value");
      return argv[++p];
    };
    // Acts at once: later arguments are not looked at, but a faulty option before this one has
    // already ended the run.
    if (opt == "--help" || opt == "-h") {
      Message("%s", kUsage);
      return 0;
    } else if (opt == "--version") {
      Message("quorven-sim, QUORVEN version %s\n", QUORVEN_RELEASE);
      return 0;
    } else if (opt == "--inds") {
      sim.numinds = ParseInt(opt, value());
    } else if (opt == "--loci") {
      sim.numloci = ParseInt(opt, value());
    } else if (opt == "--K") {
      sim.K = ParseInt(opt, value());
    } else if (opt == "--ploidy") {
      sim.ploidy = ParseInt(opt, value());
    } else if (opt == "--admix") {
      sim.admixture = true;
    } else if (opt == "--noadmix") {
      sim.admixture = false;
    } else if (opt == "--alpha") {
      sim.alpha = ParseReal(opt, value());
    } else if (opt == "--alphas") {
      sim.alphas = ParseList(opt, value());
    } else if (opt == "--alleles") {
      ParseAlleles(value(), sim);
    } else if (opt == "--lambda") {
      sim.lambda = ParseReal(opt, value());
    } else if (opt == "--fst") {
      sim.fst = ParseList(opt, value());
    } else if (opt == "--missing") {
      sim.missing = ParseReal(opt, value());
    } else if (opt == "--missing-value") {
      sim.missing_value = ParseInt(opt, value());
    } else if (opt == "--allele-base") {
      sim.allele_base = ParseInt(opt, value());
    } else if (opt == "--linkage") {
      sim.linkage = true;
    } else if (opt == "--chromosomes") {
      sim.chromosomes = ParseInt(opt, value());
    } else if (opt == "--map") {
      sim.map_distance = ParseReal(opt, value());
    } else if (opt == "--rate") {
      sim.recomb_rate = ParseReal(opt, value());
    } else if (opt == "--mislabel") {
      sim.mislabel = ParseReal(opt, value());
    } else if (opt == "--pure") {
      sim.pure = ParseInt(opt, value());
    } else if (opt == "--seed") {
      sim.seed = ParseSeed(opt, value());
    } else if (opt == "--label") {
      write.label = true;
    } else if (opt == "--no-label") {
      write.label = false;
    } else if (opt == "--popdata") {
      write.popdata = true;
    } else if (opt == "--popflag") {
      write.popflag = true;
    } else if (opt == "--markernames") {
      write.markernames = true;
    } else if (opt == "--mapdistances") {
      write.mapdistances = true;
    } else if (opt == "--onerowperind") {
      write.onerowperind = true;
    } else if (opt == "-o") {
      data_path = value();
    } else if (opt == "--vcf") {
      vcf_path = value();
    } else if (opt == "--truth") {
      truth_path = value();
    } else if (opt == "--params") {
      params.dir = value();
    } else if (opt == "--infile") {
      params.infile = value();
      infile_given = true;
    } else if (opt == "--outfile") {
      params.outfile = value();
    } else if (opt == "--burnin") {
      params.burnin = ParseInt(opt, value());
    } else if (opt == "--numreps") {
      params.numreps = ParseInt(opt, value());
    } else if (opt == "--randomize") {
      params.randomize = true;
    } else {
      Fail("unknown option " + opt + " (see quorven-sim --help)");
    }
  }

  // The linkage model needs the distances in the data file.
  if (sim.linkage) write.mapdistances = true;
  // An empty string means that the options are acceptable; otherwise it is the text to show.
  std::string problem = CheckSimOptions(sim);
  if (!problem.empty()) Fail(problem);
  if (data_path.empty()) Fail("option -o needs a file name");
  // A range passes only if both ends are 2: "--alleles 2-2" is accepted, "--alleles 1-2" is not.
  // The zero test lets through the plain "--alleles 2", which leaves min_alleles at 0.
  if (!vcf_path.empty() && (sim.numalleles != 2 || (sim.min_alleles > 0 && sim.min_alleles != 2)))
    Fail("option --vcf writes biallelic sites only: give --alleles 2");
  if (!params.dir.empty()) {
    // Done after the loop so that an -o following --params still counts. The path is copied as
    // typed, so a relative one stays relative in the parameter file.
    if (!infile_given) params.infile = data_path;
    CheckTextValue("INFILE", params.infile);
    CheckTextValue("OUTFILE", params.outfile);
    if (params.burnin < 0 || params.numreps < 0)
      Fail("--burnin and --numreps must be at least 0");
    if ((sim.linkage || !sim.admixture) && params.burnin < 1)
      Fail("--burnin must be at least 1 with --linkage or --noadmix");
  }

  // The sizes passed the checks of their own; whether the machine holds them is known only
  // once the room is asked for.
  SimData data;
  // Only the simulation is guarded here; data is declared outside the block because the writers
  // below need it.
  try {
    data = Simulate(sim);
  } catch (const std::bad_alloc&) {
    Fail("not enough memory to simulate " + std::to_string(sim.numinds) + " individuals x " +
         std::to_string(sim.ploidy) + " copies x " + std::to_string(sim.numloci) + " loci");
  }
  // The data file comes first, then the VCF, the truth and the parameter files, each announced
  // once it is written. A failure ends the run at that point, and nothing here removes the files
  // already finished.
  if (!WriteDataFile(data, write, data_path)) Fail("cannot write the data file " + data_path);
  Message("Wrote %s: %d individuals, %d loci, ploidy %d, K = %d.\n", data_path.c_str(),
          sim.numinds, sim.numloci, sim.ploidy, sim.K);
  if (!vcf_path.empty()) {
    if (!WriteVcf(data, vcf_path)) Fail("cannot write the VCF file " + vcf_path);
    Message("Wrote %s.\n", vcf_path.c_str());
  }
  if (!truth_path.empty()) {
    if (!WriteTruth(data, truth_path)) Fail("cannot write the truth file " + truth_path);
    Message("Wrote %s.\n", truth_path.c_str());
  }
  if (!params.dir.empty()) {
    // A folder that already exists is fine, and parameter files in it are overwritten. mkdir
    // creates one level only, so a missing parent is an error. If the name belongs to an ordinary
    // file, mkdir also reports EEXIST, and the failure then shows when mainparams cannot be
    // opened.
    if (mkdir(params.dir.c_str(), 0777) != 0 && errno != EEXIST)
      Fail("cannot create the folder " + params.dir);
    std::string mainpath = params.dir + "/mainparams", extrapath = params.dir + "/extraparams";
    if (!WriteMainParams(mainpath, sim, write, params)) Fail("cannot write " + mainpath);
    if (!WriteExtraParams(extrapath, sim, params)) Fail("cannot write " + extrapath);
    Message("Wrote %s and %s.\n", mainpath.c_str(), extrapath.c_str());
  }
  return 0;
}

// A problem with the options or the files has printed its message and the closing line.
int main(int argc, char* argv[]) { return RunToolEntry(Run, argc, argv); }
