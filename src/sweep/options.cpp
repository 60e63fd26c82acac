// Command line of quorven-sweep.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "sweep/sweep.h"

namespace {

// A whole word as a non-negative decimal int not above max.
bool ParseCount(const std::string& text, int64_t max, int64_t& value) {
  // At most 18 digits stay below 10^18, which fits int64_t, so the conversion cannot overflow.
  // Signs and blanks are refused by the digit test below.
  if (text.empty() || text.size() > 18) return false;
  for (char c : text)
    if (!isdigit(static_cast<unsigned char>(c))) return false;
  value = std::strtoll(text.c_str(), nullptr, 10);
  // The value is stored even when it is above max; callers must look at the result before they use
  // it.
  return value <= max;
}

// Splits at every occurrence of sep, empty pieces kept.
std::vector<std::string> Split(const std::string& text, char sep) {
  // There is at least one piece, even for empty text, so callers may use the first and last
  // without a test. "1,,3" gives "1", "" and "3".
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(sep, start);
    pieces.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return pieces;
}

}  // namespace

// The defaults and limits in this text are written by hand. A change to a limit in ParseSweepArgs,
// such as the 100 to 100000 of --width, has to be repeated here. --run-one is accepted by the
// parser but not listed.
const char* SweepUsage() {
  return "Usage: quorven-sweep -K 1:8 [-r replicates] [-j jobs] [-t threads] [-m mainparams]\n"
         "                     [-e extraparams] [-o DIR] [-S seed] [--quorven PROGRAM]\n"
         "       quorven-sweep -K 1:8 [-r replicates] [-m ...] [-e ...] [-S seed] --snakefile DIR\n"
         "       quorven-sweep --summarize DIR [--popnames FILE] [--pop-order A,B,...]\n"
         "                     [--title TEXT] [--width PIXELS]\n"
         "\n"
         "Runs the sampler for every K and replicate, each with its own seed, in DIR/K<k>/rep<r>/\n"
         "(its results file results_f, its stdout and stderr, and the file command that repeats\n"
         "the run exactly). Started again on the same DIR it redoes only missing or failed runs.\n"
         "  -K LIST         values of K: 3, 1:8, 1:4,6 ...\n"
         "  -r N            replicates per K (default 1)\n"
         "  -j N            runs at a time (default: the cores the sweep may use / -t)\n"
         "  -t N            threads of each run (quorven -T N; default 1); -j x -t is kept\n"
         "                  within the cores the sweep may use (its CPU affinity)\n"
         "  -m NAME         main parameter file (default mainparams)\n"
         "  -e NAME         extra parameter file (default extraparams)\n"
         "  -o DIR          sweep folder (default sweep)\n"
         "  -S N            base seed, 0 .. 2147483647 (default: the folder's, or drawn)\n"
         "  --quorven PATH  the sampler program (default: quorven beside this program, or on\n"
         "                  PATH)\n"
         "  --snakefile DIR write DIR/Snakefile and DIR/config.yaml for the same sweep and run\n"
         "                  nothing; then run it with  snakemake -s DIR/Snakefile --cores N\n"
         "  --summarize DIR summarise the results files under DIR (also done after a sweep)\n"
         "The summary's own options (with a sweep or --summarize):\n"
         "  --popnames FILE population number and name per line (default: populations.tsv\n"
         "                  beside the data file, as the converter writes it)\n"
         "  --pop-order A,B populations first in the plots, in this order (names or numbers)\n"
         "  --title TEXT    title of the summary page and of all.svg\n"
         "  --width N       width of the bar plots' area of bars, 100 .. 100000 pixels\n"
         "                  (default 900, but 2 to 14 pixels a bar)\n"
         "These four are kept in DIR/summary_options for the next summary of DIR; one given\n"
         "replaces its kept value.\n"
         "  -h, --help      this text\n"
         "  --version       the version\n";
}

// Gives the values ascending and without duplicates: "6,1:3,2" becomes 1, 2, 3, 6. One bad piece
// refuses the whole list, and ks may then hold values from the pieces before it.
bool ParseKList(const std::string& text, std::vector<int>& ks, std::string& error) {
  ks.clear();
  for (const std::string& piece : Split(text, ',')) {
    std::vector<std::string> ends = Split(piece, ':');
    int64_t lo = 0, hi = 0;
    // For a single value the first and last pieces are the same, so lo equals hi and the loop
    // below adds one K. An empty piece, as in "1,,3", fails in ParseCount.
    bool ok = (ends.size() == 1 || ends.size() == 2) && ParseCount(ends[0], SWEEP_MAXK, lo) &&
              ParseCount(ends.back(), SWEEP_MAXK, hi) && lo >= 1 && lo <= hi;
    if (!ok) {
      error = "-K: \"" + text + "\" is not a list of values or ranges of K such as 1:8 or 1:4,6 " +
              "(each K from 1 to " + std::to_string(SWEEP_MAXK) + ", ranges ascending)";
      return false;
    }
    for (int64_t k = lo; k <= hi; ++k) ks.push_back(static_cast<int>(k));
  }
  std::sort(ks.begin(), ks.end());
  // unique removes only neighbours that are equal, so the sort must come first. A K left in twice
  // would make PlanRuns plan the same folders twice.
  ks.erase(std::unique(ks.begin(), ks.end()), ks.end());
  return true;
}

// Works in two stages: the loop checks each option and its value by itself, then the code after it
// settles the folder and tests combinations, so the order of the options does not matter there. On
// false, error holds the message and options may be partly filled.
bool ParseSweepArgs(const std::vector<std::string>& words, SweepOptions& options,
                    std::string& error) {
  options = SweepOptions();
  bool have_k = false, have_folder = false;
  std::string folder_option;  // the -o value, checked against --snakefile / --summarize
  std::string folder_mode;    // the DIR of --snakefile or --summarize
  std::vector<std::string> seen;  // the options met so far
  for (size_t p = 0; p < words.size(); ++p) {
    const std::string& w = words[p];
    // Help ends the parsing at once, so nothing after it is checked, but a mistake before it is
    // still reported. In "-o -h" the second word is the value of -o and never gets here.
    if (w == "-h" || w == "--help") {
      options.help = true;
      return true;
    }
    // Every other option takes one word (--run-one two).
    size_t needed = (w == "--run-one") ? 2 : 1;
    bool known = w == "-K" || w == "-r" || w == "-j" || w == "-t" || w == "-m" || w == "-e" || w == "-o" ||
                 w == "-S" || w == "--quorven" || w == "--snakefile" || w == "--summarize" ||
                 w == "--run-one" || w == "--popnames" || w == "--pop-order" ||
                 w == "--title" || w == "--width";
    if (!known) {
      error = "unknown option \"" + w + "\" (see quorven-sweep --help)";
      return false;
    }
    // Only the number of words is tested, not their look: in "-o -r" the folder is "-r". For
    // --run-one this test also covers the read of words[p + 2] below.
    if (p + needed >= words.size()) {
      error = w + " needs a value";
      return false;
    }
    // A later occurrence wins; that the earlier one sets nothing is said once per option.
    if (std::find(seen.begin(), seen.end(), w) != seen.end()) {
      if (std::find(options.repeated.begin(), options.repeated.end(), w) ==
          options.repeated.end())
        options.repeated.push_back(w);
    } else {
      seen.push_back(w);
    }
    const std::string& v = words[p + 1];
    int64_t n = 0;
    // Records by name which summary options were given, each once, so that a given value can be
    // told from a default even when they are equal, such as an empty title.
    if (w == "--popnames" || w == "--pop-order" || w == "--title" || w == "--width")
      if (std::find(options.summary.given.begin(), options.summary.given.end(), w) ==
          options.summary.given.end())
        options.summary.given.push_back(w);
    if (w == "-K") {
      // ParseKList clears its output, so a second -K replaces the first list and does not add to
      // it.
      if (!ParseKList(v, options.ks, error)) return false;
      have_k = true;
    } else if (w == "-r") {
      if (!ParseCount(v, SWEEP_MAXREPS, n) || n < 1) {
        error = "-r: the number of replicates must be from 1 to " +
                std::to_string(SWEEP_MAXREPS) + ", not \"" + v + "\"";
        return false;
      }
      options.replicates = static_cast<int>(n);
    } else if (w == "-j") {
      if (!ParseCount(v, 100000, n) || n < 1) {
        error = "-j: the number of runs at a time must be a positive integer, not \"" + v + "\"";
        return false;
      }
      options.jobs = static_cast<int>(n);
    } else if (w == "-S") {
      // Zero is a valid seed, hence no lower bound as for -r and -j. A negative options.seed
      // stands for "not given", which the check for --run-one relies on.
      if (!ParseCount(v, SWEEP_MAXSEED, n)) {
        error = "-S: the seed must be an integer from 0 to " + std::to_string(SWEEP_MAXSEED) +
                ", not \"" + v + "\"";
        return false;
      }
      options.seed = n;
    } else if (w == "-t") {
      if (!ParseCount(v, 1024, n) || n < 1) {
        error = "-t: the threads of each run must be a whole number from 1 to 1024, not \"" + v +
                "\"";
        return false;
      }
      options.threads = static_cast<int>(n);
    } else if (w == "--width") {
      if (!ParseCount(v, 100000, n) || n < 100) {
        error = "--width: the width of the bar plots must be a whole number of pixels from 100 "
                "to 100000, not \"" + v + "\"";
        return false;
      }
      options.summary.width = static_cast<int>(n);
    } else if (w == "--title") {
      // An empty title is accepted, unlike the file and folder values further down.
      options.summary.title = v;
    } else if (w == "--pop-order") {
      // Clearing first lets a repeated option replace the earlier order. Empty pieces are dropped,
      // so "A,,B" is A and B, while "," alone leaves nothing and is an error.
      options.summary.pop_order.clear();
      for (const std::string& piece : Split(v, ','))
        if (!piece.empty()) options.summary.pop_order.push_back(piece);
      if (options.summary.pop_order.empty()) {
        error = "--pop-order needs populations (names or numbers) separated by commas";
        return false;
      }
    } else if (w == "--run-one") {
      int64_t k = 0, rep = 0;
      if (!ParseCount(v, SWEEP_MAXK, k) || !ParseCount(words[p + 2], SWEEP_MAXREPS, rep) ||
          k < 1 || rep < 1) {
        error = "--run-one needs K and a replicate number from 1, not \"" + v + " " +
                words[p + 2] + "\"";
        return false;
      }
      options.run_one_k = static_cast<int>(k);
      options.run_one_rep = static_cast<int>(rep);
    } else {
      // The rest take a file, folder or program name. As none may be empty, an empty folder_mode
      // reliably means that neither --snakefile nor --summarize has been met.
      if (v.empty()) {
        error = w + " needs a non-empty value";
        return false;
      }
      // The sampler strips double quotes from parameter file names.
      if ((w == "-m" || w == "-e") && v.find('"') != std::string::npos) {
        error = w + ": a parameter file name cannot contain a double quote: " + v;
        return false;
      }
      if (w == "--popnames") options.summary.popnames = v;
      else if (w == "-m") options.mainparams = v;
      else if (w == "-e") options.extraparams = v;
      else if (w == "--quorven") options.quorven = v;
      else if (w == "-o") folder_option = v, have_folder = true;
      else {
        // These two are the exception to the rule that the last one counts: a second one is
        // refused, even with the same folder.
        if (!folder_mode.empty()) {
          error = "give only one of --snakefile and --summarize, once";
          return false;
        }
        folder_mode = v;
        if (w == "--snakefile") options.snakefile = true;
        else options.summarize = true;
      }
    }
    // Steps over the value or values; the loop's own increment steps over the option.
    p += needed;
  }

  if (!folder_mode.empty()) {
    // The two are compared as typed, before trailing slashes are removed, so "out" and "out/"
    // count as different.
    if (have_folder && folder_option != folder_mode) {
      error = "-o " + folder_option + " and the folder " + folder_mode +
              " of --snakefile or --summarize differ: give the folder once";
      return false;
    }
    options.folder = folder_mode;
  } else if (have_folder) {
    options.folder = folder_option;
  }
  while (options.folder.size() > 1 && options.folder.back() == '/') options.folder.pop_back();

  // The tests below concern runs, and a summary starts none, so it needs neither -K nor a seed.
  if (options.summarize) return true;  // needs nothing else
  // The loop stores only values of 1 or more here, so this holds whenever --run-one was given.
  if (options.run_one_k >= 0) {
    if (options.snakefile) {
      error = "--run-one and --snakefile cannot be combined";
      return false;
    }
    // The seed of a run is derived from the base seed, so without it this run could not be given
    // the seed it has in its sweep.
    if (options.seed < 0) {
      error = "--run-one needs the base seed -S of its sweep";
      return false;
    }
    // The single K takes the place of any -K list, which is why --run-one returns before the test
    // for -K.
    options.ks = {options.run_one_k};
    // PlanRuns counts replicates from 1 up to this number, so it must reach the one asked for:
    // "--run-one 3 7" with -r 5 raises it to 7.
    if (options.run_one_rep > options.replicates) options.replicates = options.run_one_rep;
    return true;
  }
  if (!have_k) {
    error = "give the values of K with -K, for example -K 1:8";
    return false;
  }
  return true;
}
