// Command line of quorven-convert.
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "convert/convert.h"

namespace {

// The whole word as a real number.
bool ParseReal(const std::string& word, double& value) {
  // An empty word has to be turned away first: strtod would stop at once with end on the
  // terminating null, and the test below would pass it as 0.
  if (word.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(word.c_str(), &end);
  // Three ways to fail: errno catches a value out of range such as 1e999, the end test catches
  // trailing characters as in 0.5x, and isfinite catches the words inf and nan, which strtod
  // accepts without an error. The value is written even on failure, so callers copy it into the
  // options only after a true result.
  return errno == 0 && *end == '\0' && std::isfinite(value);
}

// The whole word as a decimal integer.
bool ParseInteger(const std::string& word, int64_t& value) {
  if (word.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(word.c_str(), &end, 10);
  // Base 10 stops at the first character that is not a digit, so 10k and 1e3 both fail here, as
  // does a number too large for long long. On failure the caller's value stays as it was.
  if (errno != 0 || *end != '\0') return false;
  value = v;
  return true;
}

}  // namespace

// One string literal joined from the pieces. The defaults it quotes, such as 1 cM per million base
// pairs, are plain text and have to be changed by hand together with the options' own defaults.
const char* ConvertUsage() {
  return "Usage: quorven-convert --vcf FILE [options] -o DIR\n"
         "       quorven-convert --bed PREFIX [options] -o DIR\n"
         "Converts a VCF or BCF file (plain or bgzipped) or a PLINK .bed/.bim/.fam fileset into\n"
         "DIR/data.txt with matching DIR/mainparams and DIR/extraparams, ready for quorven.\n"
         "Options:\n"
         "  --popmap FILE     sample and population number or name on each line, separated\n"
         "                    by a tab (names may hold spaces), a comma or spaces (PLINK\n"
         "                    input: the family IDs, where they group samples, without it)\n"
         "  --subset          keep only the samples the popmap (or the reference) names\n"
         "  --reference FILE  samples of known population, one and its population per line:\n"
         "                    their populations become priors (USEPOPINFO), one cluster each,\n"
         "                    and the other samples are placed against them\n"
         "  --reference-freqs allele frequencies from the reference samples alone\n"
         "  --ploidy N        allele copies per sample (VCF; default: from the calls)\n"
         "  --max-missing F   drop sites whose share of missing allele copies is above F\n"
         "  --min-maf F       drop sites whose minor allele share is below F\n"
         "  --thin BP         keep only sites at least BP base pairs after the last kept one\n"
         "  --linkage         write map distances from the positions, for the linkage model\n"
         "  --locations       the popmap's populations (or the family IDs) as the samples'\n"
         "                    sampling locations: the location prior (LOCPRIOR, LOCISPOP)\n"
         "  --location-column C  the samples' sampling locations from column C of the popmap\n"
         "                    (its number, or its name in a first line of column names): an\n"
         "                    extra column of data.txt and the location prior (LOCPRIOR,\n"
         "                    LOCCOL); names are numbered 1, 2, ... in order of appearance\n"
         "                    (DIR/locations.tsv)\n"
         "  --cm-per-mb X     map distance per million base pairs, in cM (default 1)\n"
         "  --rename          give samples whose names cannot be labels new labels\n"
         "                    (written to DIR/labels.tsv)\n"
         "  -h, --help        this text\n"
         "  --version         the version\n";
}

// Goes over the words once, checking each value by itself, and then checks how the options fit
// together, so their order on the command line does not matter to those later checks. On false,
// err holds the reason. When an option with a value is repeated, the last one wins. A true result
// with help or version set has skipped the combination checks, so the caller must look at those
// two before using anything else.
bool ParseConvertArgs(const std::vector<std::string>& args, ConvertOptions& opts,
                      std::string& err) {
  opts = ConvertOptions();
  int cm_given = 0;
  const int64_t n = static_cast<int64_t>(args.size());
  for (int64_t p = 0; p < n; ++p) {
    const std::string& w = args[p];
    if (w == "-h" || w == "--help") {
      // Returns at once, so the words after it are not looked at, while a bad word before it has
      // already failed.
      opts.help = 1;
      return true;
    }
    if (w == "--version") {
      opts.version = 1;
      return true;
    }
    if (w == "--linkage") {
      opts.linkage = 1;
      continue;
    }
    if (w == "--rename") {
      opts.rename = 1;
      continue;
    }
    if (w == "--locations") {
      opts.locations = 1;
      continue;
    }
    if (w == "--subset") {
      opts.subset = 1;
      continue;
    }
    if (w == "--reference-freqs") {
      opts.reference_freqs = 1;
      continue;
    }
    // An option that takes a value must be listed here and also have its own branch below; listed
    // here alone, it would end up in the last branch and be read as --cm-per-mb.
    const bool takes_value = w == "--vcf" || w == "--bed" || w == "--popmap" || w == "-o" ||
                             w == "--reference" || w == "--ploidy" || w == "--max-missing" ||
                             w == "--min-maf" || w == "--thin" || w == "--cm-per-mb" ||
                             w == "--location-column";
    if (!takes_value) {
      err = "unknown option " + w + " (see quorven-convert --help)";
      return false;
    }
    if (p + 1 >= n) {
      err = "option " + w + " needs a value";
      return false;
    }
    // The next word is taken whatever it looks like, dash included, which is how "-" gets through
    // as the VCF path for standard input. The increment also keeps the loop from reading the value
    // as an option.
    const std::string& v = args[++p];
    if (w == "--vcf") {
      opts.vcf_path = v;
    } else if (w == "--bed") {
      opts.bed_prefix = v;
    } else if (w == "--popmap") {
      opts.popmap_path = v;
    } else if (w == "--reference") {
      opts.reference_path = v;
    } else if (w == "-o") {
      opts.out_dir = v;
    } else if (w == "--location-column") {
      // An empty name is refused here because the checks below read an empty location_column as
      // the option not having been given.
      if (v.empty()) {
        err = "--location-column needs the number or the name of a column of the popmap";
        return false;
      }
      opts.location_column = v;
    } else if (w == "--ploidy") {
      int64_t k = 0;
      // The range keeps the cast to int exact and shuts out 0, which the .bed check below takes to
      // mean that no ploidy was given.
      if (!ParseInteger(v, k) || k < 1 || k > 1000) {
        err = "--ploidy needs a whole number from 1 to 1000, not " + v;
        return false;
      }
      opts.ploidy = static_cast<int>(k);
    } else if (w == "--max-missing" || w == "--min-maf") {
      double f = 0;
      if (!ParseReal(v, f) || f < 0 || f > 1) {
        err = w + " needs a share from 0 to 1, not " + v;
        return false;
      }
      // The flag is kept apart from the number, since a share of 0 is a valid value: --min-maf 0
      // still sets filter_maf.
      if (w == "--max-missing") {
        opts.max_missing = f;
        opts.filter_missing = 1;
      } else {
        opts.min_maf = f;
        opts.filter_maf = 1;
      }
    } else if (w == "--thin") {
      int64_t bp = 0;
      if (!ParseInteger(v, bp) || bp < 1) {
        err = "--thin needs a whole number of base pairs above 0, not " + v;
        return false;
      }
      opts.thin_bp = bp;
    } else {  // --cm-per-mb
      double x = 0;
      if (!ParseReal(v, x) || !(x > 0)) {
        err = "--cm-per-mb needs a number above 0, not " + v;
        return false;
      }
      opts.cm_per_mb = x;
      // Remembered separately because the scale has a default, so its value alone cannot show
      // whether the user gave it.
      cm_given = 1;
    }
  }
  // The two tests are equal in both bad cases: true and true when no input is given, false and
  // false when both are. Past this point exactly one path is set, and RunConvert picks the reader
  // by testing vcf_path alone.
  if (opts.vcf_path.empty() == opts.bed_prefix.empty()) {
    err = "give exactly one input, --vcf FILE or --bed PREFIX (see quorven-convert --help)";
    return false;
  }
  if (opts.out_dir.empty()) {
    err = "give the output folder with -o DIR";
    return false;
  }
  // An explicit 2 is let through, as it only repeats what ReadPlink sets for itself.
  if (!opts.bed_prefix.empty() && opts.ploidy != 0 && opts.ploidy != 2) {
    err = "PLINK .bed files hold diploid genotypes; --ploidy cannot be changed for them";
    return false;
  }
  if (opts.subset && opts.popmap_path.empty()) {
    err = "--subset keeps the samples that the popmap names and needs --popmap";
    return false;
  }
  if (opts.reference_freqs && opts.reference_path.empty()) {
    err = "--reference-freqs takes the allele frequencies from the reference samples and "
          "needs --reference";
    return false;
  }
  if (!opts.location_column.empty() && opts.popmap_path.empty()) {
    err = "--location-column takes the locations from a column of the popmap and needs --popmap";
    return false;
  }
  // Both options fill the same location prior from different sources, so only one can hold. The
  // next two checks refuse either of them together with --linkage.
  if (!opts.location_column.empty() && opts.locations) {
    err = "--locations takes the populations as the locations, --location-column a column of "
          "the popmap: give one of them";
    return false;
  }
  if (!opts.location_column.empty() && opts.linkage) {
    err = "--location-column asks for the location prior, which the linkage model (--linkage) "
          "does not take";
    return false;
  }
  if (opts.locations && opts.linkage) {
    err = "--locations asks for the location prior, which the linkage model (--linkage) does "
          "not take";
    return false;
  }
  // Without --linkage the scale would have no map distances to act on, so it is refused rather
  // than silently ignored.
  if (cm_given && !opts.linkage) {
    err = "--cm-per-mb sets the scale of the map distances and needs --linkage";
    return false;
  }
  return true;
}
