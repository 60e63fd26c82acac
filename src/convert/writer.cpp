// The output folder: data.txt in the layout the data file reader expects, the parameter files
// that match it, and the tables that tie the output back to the input.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>

#include "base/temp_file.h"
#include "convert/convert.h"
#include "input/map_token.h"

namespace {

// Compares against the six ASCII whitespace bytes directly, so the result does not depend on the
// locale and bytes above 127 count as ordinary characters.
bool HasSpace(const std::string& s) {
  for (char c : s)
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') return true;
  return false;
}

// The first row of data.txt separates names by single spaces, so a blank inside a name would split
// it in two and shift the loci after it. The limit counts bytes, not characters.
bool Fits(const std::string& name) {
  return !name.empty() && static_cast<int64_t>(name.size()) <= MARKER_CHARS && !HasSpace(name);
}

// The text " value" of the allele codes -1 (missing) to 9: four bytes each, the length first.
struct ValueText {
  char text[4];
  int length;
};
// Indexed by value + 1: a missing copy takes entry 0 and prints " -9", allele 0 takes entry 1 and
// prints " 0".
constexpr ValueText kValueText[11] = {
    {{' ', '-', '9', 0}, 3}, {{' ', '0', 0, 0}, 2}, {{' ', '1', 0, 0}, 2}, {{' ', '2', 0, 0}, 2},
    {{' ', '3', 0, 0}, 2},   {{' ', '4', 0, 0}, 2}, {{' ', '5', 0, 0}, 2}, {{' ', '6', 0, 0}, 2},
    {{' ', '7', 0, 0}, 2},   {{' ', '8', 0, 0}, 2}, {{' ', '9', 0, 0}, 2},
};
// Entry 0 spells the number out, while mainparams takes MISSING from DATA_MISSING; a change of one
// without the other would turn missing copies into alleles.
static_assert(DATA_MISSING == -9, "the text of a missing copy");

// Appends " value" for one allele copy of data.txt; the buffer has room for 4 bytes more
// than the text needs.
inline char* PutValue(char* p, int v) {
  if (v < 10) {
    const ValueText& t = kValueText[v < 0 ? 0 : v + 1];
    // Copies a fixed four bytes whatever the length; the pointer moves on by the real length only,
    // so the next value or the line end overwrites the surplus.
    std::memcpy(p, t.text, 4);
    return p + t.length;
  }
  *p++ = ' ';
  char digits[12];
  int n = 0;
  // Digits come out lowest first and are then copied in reverse: 120 is collected as 0, 2, 1 and
  // written as " 120". Values here are at least 10, so there is always a digit.
  while (v > 0) {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  while (n > 0) *p++ = digits[--n];
  return p;
}

// The genotype rows, one per allele copy: label, population when present, one value per
// locus. The table holds the values site by site; rows are written from blocks of
// kRowBlock rows gathered together, so that neither side is walked with a long stride.
bool WriteDataFile(FILE* f, const ConvertOptions& opts, const SiteTable& table) {
  const int64_t site_ct = SiteCount(table);
  const int64_t row_ct = RowCount(table);
  const int64_t ploidy = table.ploidy;
  std::string head;
  for (int64_t s = 0; s < site_ct; ++s) {
    if (s) head += ' ';
    head += MarkerName(table, s);
  }
  head += '\n';
  if (opts.linkage) {
    for (int64_t s = 0; s < site_ct; ++s) {
      if (s) head += ' ';
      head += FormatDistance(MapDistance(table, s, opts.cm_per_mb));
    }
    head += '\n';
  }
  if (std::fwrite(head.data(), 1, head.size(), f) != head.size()) return false;

  constexpr int64_t kRowBlock = 256;
  std::vector<int16_t> block(static_cast<size_t>(kRowBlock * site_ct));
  // Longest row: label, population, flag, location, per locus a space and at most 5 digits,
  // the line end and the 4 bytes that PutValue may write past its text.
  std::vector<char> line(static_cast<size_t>(LABEL_CHARS + 16 + 16 + 6 * site_ct + 8));
  const int16_t* geno = table.genotypes.data();
  for (int64_t r0 = 0; r0 < row_ct; r0 += kRowBlock) {
    const int64_t rows = std::min(kRowBlock, row_ct - r0);
    for (int64_t s = 0; s < site_ct; ++s) {
      const int16_t* src = geno + s * row_ct + r0;
      for (int64_t b = 0; b < rows; ++b) block[b * site_ct + s] = src[b];
    }
    for (int64_t b = 0; b < rows; ++b) {
      const int64_t i = (r0 + b) / ploidy;
      char* p = line.data();
      const std::string& label = table.labels[i];
      std::memcpy(p, label.data(), label.size());
      p += label.size();
      if (table.has_pops) p += std::snprintf(p, 16, " %d", table.pops[i]);
      if (table.has_flags) {
        *p++ = ' ';
        *p++ = table.popflags[i] ? '1' : '0';
      }
      if (table.has_locations) p += std::snprintf(p, 16, " %d", table.locations[i]);
      const int16_t* v = block.data() + b * site_ct;
      for (int64_t s = 0; s < site_ct; ++s) p = PutValue(p, v[s]);
      *p++ = '\n';
      const size_t n = static_cast<size_t>(p - line.data());
      if (std::fwrite(line.data(), 1, n, f) != n) return false;
    }
  }
  return true;
}

// Locus numbers start at 1 and follow the column order of data.txt. The marker column calls
// MarkerName again, so it matches the name row even where the input id was replaced, and the id
// column keeps the input's own text.
bool WriteLociFile(FILE* f, const SiteTable& table) {
  if (std::fputs("locus\tmarker\tchrom\tpos\tid\talleles\n", f) < 0) return false;
  for (int64_t s = 0; s < SiteCount(table); ++s) {
    if (std::fprintf(f, "%lld\t%s\t%s\t%lld\t%s\t%s\n", static_cast<long long>(s + 1),
                     MarkerName(table, s).c_str(),
                     table.chrom_names[table.site_chrom[s]].c_str(),
                     static_cast<long long>(table.site_pos[s]), table.site_id[s].c_str(),
                     table.site_alleles[s].c_str()) < 0)
      return false;
  }
  return true;
}

bool WriteLabelsFile(FILE* f, const SiteTable& table) {
  if (std::fputs("label\tsample\n", f) < 0) return false;
  for (size_t i = 0; i < table.labels.size(); ++i)
    if (std::fprintf(f, "%s\t%s\n", table.labels[i].c_str(), table.sample_names[i].c_str()) < 0)
      return false;
  return true;
}

// The number comes from pop_numbers, not from the position in the list; it has to be the one that
// the population column of data.txt uses.
bool WritePopulationsFile(FILE* f, const SiteTable& table) {
  if (std::fputs("population\tname\n", f) < 0) return false;
  for (size_t k = 0; k < table.pop_names.size(); ++k)
    if (std::fprintf(f, "%d\t%s\n", table.pop_numbers[k], table.pop_names[k].c_str()) < 0)
      return false;
  return true;
}

bool WriteLocationsFile(FILE* f, const SiteTable& table) {
  if (std::fputs("location\tname\n", f) < 0) return false;
  for (size_t l = 0; l < table.location_names.size(); ++l)
    if (std::fprintf(f, "%d\t%s\n", table.location_numbers[l], table.location_names[l].c_str()) <
        0)
      return false;
  return true;
}

bool WriteText(FILE* f, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), f) == text.size();
}

}  // namespace

// Falls back in steps: the site's own id, then chromosome and position, then the locus number. A
// site without an id at position 1500 of chromosome 2 becomes "2:1500"; if that does not fit
// either, the site at index 41 becomes "L42".
std::string MarkerName(const SiteTable& table, int64_t s) {
  const std::string& id = table.site_id[s];
  if (id != "." && Fits(id)) return id;
  const std::string at =
      table.chrom_names[table.site_chrom[s]] + ":" + std::to_string(table.site_pos[s]);
  if (Fits(at)) return at;
  return "L" + std::to_string(s + 1);
}

// The first locus of each chromosome gets -1, as it has no neighbour to measure from. Otherwise
// the gap in bases is scaled: 250000 bases at 1 cM per Mb give 0.25. Sites must be in ascending
// position within a chromosome, or the distance turns negative.
double MapDistance(const SiteTable& table, int64_t s, double cm_per_mb) {
  if (s == 0 || table.site_chrom[s] != table.site_chrom[s - 1]) return -1.0;
  return static_cast<double>(table.site_pos[s] - table.site_pos[s - 1]) * cm_per_mb / 1e6;
}

std::string FormatDistance(double d) {
  char buf[32];
  FormatMapDistance(d, buf);
  return buf;
}

// One kept site with more than two alleles is enough to give up the SNP settings for the whole
// data set.
int SnpDefaults(const SiteTable& table) { return table.multiallelic_kept == 0 ? 1 : 0; }

int64_t LocationDataColumn(const SiteTable& table) {
  return 1 + table.has_pops + table.has_flags + 1;
}

// The run written for SNP data without linkage: a burn-in of at least 300 iterations that goes
// on until the chain has settled, up to 5,000, after the best of 12 EM fits, then 1,000
// iterations for the estimates. From the EM start the chains of bench/converted_runs.sh have
// settled within 200 iterations; with a least burn-in of 300 against 500 their RMSE of Q stays
// 0.0185 to 0.0187, the tuned moves still reach their aims (the marginal ancestry move 30 to
// 31 % of its proposals accepted against 30 %, the drift moves 37 to 40 % against 40 %), and on
// the real panel of 1,047 x 14,079 SNPs the check holds the runs that still move (to 450 to
// 525 at K = 4 and past 2,000 at K = 5), the three runs of each K agreeing within 0.0041.
constexpr int kSnpLeastBurnIn = 300;
constexpr int kSnpMostBurnIn = 5000;
constexpr int kSnpReps = 1000;
// The 12 fits are screened by 90 steps on the loci of 1 block of 256 in EMSCREEN (at least
// kSnpEmScreenLoci of them, at most 1 in 8), and the 2 of highest ln L there go on by 150
// steps on all loci, the best taken to the ends of its clusters. On the simulated data of
// bench/converted_runs.sh that start's ln L is 12 to 61 below that of 12 fits of 90 steps on
// all loci of which 6 went on to 300 (seeds 11, 22, 33; under half a standard deviation of the
// chain's ln L), on the real panel at K = 5 within a few hundred of it both ways, in a fifth of
// the steps' work; the chains find the same modes. Every fit taken to the ends after a third of its steps
// (EMANCHORS 2) reaches a far higher ln L, but at K = 5 the chains from there settle in
// different modes.
constexpr int kSnpEmStarts = 12;
constexpr int kSnpEmSteps = 150;
constexpr int kSnpEmKept = 2;
constexpr int64_t kSnpEmScreenLoci = 1250;
constexpr int64_t kSnpEmMostScreen = 8;

// SNP data without linkage run the adaptive burn-in and the start near the best mode, and so
// need far fewer iterations than the preset.
bool SnpQuickRun(const ConvertOptions& opts, const SiteTable& table) {
  return SnpDefaults(table) && !opts.linkage;
}

std::string MainParamsText(const ConvertOptions& opts, const SiteTable& table) {
  const int64_t inds = static_cast<int64_t>(table.sample_names.size());
  std::string t;
  t += "Main parameters for quorven, written by quorven-convert to match data.txt:\n";
  t += std::to_string(inds) + " individuals, " + std::to_string(SiteCount(table)) +
       " loci, " + std::to_string(table.ploidy) + " allele copies each.\n\n";
  t += "#define INFILE data.txt\n";
  t += "#define OUTFILE results\n";
  t += "#define PRINTQHAT 1   // also results_q: each sample's label, population and ancestry\n";
  t += "#define NUMINDS " + std::to_string(inds) + "\n";
  t += "#define NUMLOCI " + std::to_string(SiteCount(table)) + "\n";
  t += "#define PLOIDY " + std::to_string(table.ploidy) + "\n";
  t += "#define MISSING " + std::to_string(DATA_MISSING) + "\n";
  t += "#define ONEROWPERIND 0\n";
  t += "#define LABEL 1\n";
  t += "#define POPDATA " + std::to_string(table.has_pops) + "\n";
  t += "#define POPFLAG " + std::to_string(table.has_flags) +
       (table.has_flags ? "   // 1 marks the samples of the reference\n" : "\n");
  t += "#define PHENOTYPE 0\n";
  if (table.has_locations)
    t += "#define EXTRACOLS 1   // the sampling location of each sample (LOCCOL in extraparams)\n";
  else
    t += "#define EXTRACOLS 0\n";
  t += "#define MARKERNAMES 1\n";
  t += "#define MAPDISTANCES " + std::to_string(opts.linkage) + "\n";
  t += "#define PHASEINFO 0\n";
  t += "#define PHASED " + std::to_string(table.phased) + "\n";
  // Unphased diploid calls say nothing about which copy lies on which chromosome: the
  // linkage model then takes the phase of every locus as unknown and independent.
  if (!table.phased && table.ploidy == 2) t += "#define MARKOVPHASE 0\n";
  if (table.reference_pops > 0)
    t += "#define MAXPOPS " + std::to_string(table.reference_pops) +
         "   // one cluster per population of the reference, numbered as they are\n";
  else
    t += "#define MAXPOPS 2   // number of clusters: change it here, or give -K to quorven\n";
  if (SnpQuickRun(opts, table)) {
    t += "#define BURNIN " + std::to_string(kSnpLeastBurnIn) +
         "   // the least burn-in: it goes on until the chain has settled (ADAPTBURNIN)\n";
    t += "#define NUMREPS " + std::to_string(kSnpReps) + "\n";
  } else {
    t += "#define BURNIN 10000\n";
    t += "#define NUMREPS 20000\n";
  }
  return t;
}

std::string ExtraParamsText(const ConvertOptions& opts, const SiteTable& table) {
  std::string t;
  t += "Extra parameters for quorven, written by quorven-convert: the model.\n";
  t += "Every key not set here keeps its preset.\n\n";
  t += "#define NOADMIX 0\n";
  t += "#define LINKAGE " + std::to_string(opts.linkage) + "\n";
  if (table.reference_pops > 0) {
    t += "#define USEPOPINFO 1   // the flagged samples come from their population's cluster "
         "(unless migrants); the others are placed against them\n";
    if (opts.reference_freqs)
      t += "#define PFROMPOPFLAGONLY 1   // allele frequencies from the flagged samples alone\n";
  } else {
    t += "#define USEPOPINFO 0\n";
  }
  if (!SnpDefaults(table)) {
    t += "#define FREQSCORR 0\n";
    t += "#define INFERALPHA 1\n";
    t += "#define INFERLAMBDA 1\n";
  } else {
    // The reasons go into the file with the keys, for the user who wonders why.
    t += "\nEvery kept site has at most two alleles: the settings for SNP data.\n";
    t += "#define FREQSCORR 1     // independent frequencies let many loci pull the ancestry "
         "toward the centre\n";
    t += "#define INFERALPHA 1\n";
    t += "#define INFERLAMBDA 0   // lambda inferred on biallelic sites falls to about 0.5 and "
         "costs accuracy\n";
    t += "#define LAMBDA 1.0      // so the frequencies keep their uniform prior\n";
    if (opts.linkage)
      t += "No MARGINALQ: the linkage model updates the ancestry with a move of its own.\n";
    else if (LocationPrior(opts))
      t += "No MARGINALQ: its move proposes the ancestry without the locations.\n";
    else
      t += "#define MARGINALQ 1     // an ancestry move with the origins summed out: the "
           "ancestry settles in hundreds of iterations, not thousands\n";
    t += "#define TUNEDRIFT 1     // drift moves on a log scale with widths tuned in the "
         "burn-in: Fst and alpha settle as fast\n";
    if (!LocationPrior(opts))
      t += "#define TUNEALPHA 1     // alpha moves on a log scale with a tuned step: the plain "
           "step is far too wide for a small alpha\n";
    if (SnpQuickRun(opts, table)) {
      t += "#define ADAPTBURNIN 1   // the burn-in ends once ln L, alpha and Fst no longer "
           "trend, at BURNIN at the least\n";
      t += "#define MAXBURNIN " + std::to_string(kSnpMostBurnIn) +
           "   // and at this at the most, with a warning\n";
      if (table.reference_pops == 0) {
        t += "#define EMSTARTS " + std::to_string(kSnpEmStarts) +
             "   // the chain starts at the best of this many EM fits from random starts\n";
        const int64_t screen =
            std::clamp<int64_t>(SiteCount(table) / kSnpEmScreenLoci, 1, kSnpEmMostScreen);
        t += "#define EMSTEPS " + std::to_string(kSnpEmSteps) + "\n";
        t += "#define EMKEEP " + std::to_string(kSnpEmKept) +
             "   // only the best of them after 90 steps go on by EMSTEPS steps on all loci\n";
        t += "#define EMSCREEN " + std::to_string(screen) +
             "   // those 90 steps on the loci of 1 block of 256 in this many\n";
        t += "#define EMANCHORS 1   // that fit taken to the ends of its clusters, which EM "
             "nears only very slowly: the chain starts settled\n";
      }
    }
    t += "For the model as preset, set FREQSCORR 0 and INFERLAMBDA 1 and drop the keys after "
         "INFERLAMBDA.\n\n";
  }
  if (opts.locations)
    t += "#define LOCPRIOR 1      // the sampling locations as prior information\n"
         "#define LOCISPOP 1      // each sample's location is its population\n";
  if (table.has_locations)
    t += "#define LOCPRIOR 1      // the sampling locations as prior information\n"
         "#define LOCISPOP 0\n"
         "#define LOCCOL " + std::to_string(LocationDataColumn(table)) +
         "        // the column of data.txt that holds each sample's location\n";
  t += "#define RANDOMIZE 1\n";
  t += "#define THREADS 0       // every core (the same results for any count)\n";
  return t;
}

bool WriteConversion(const ConvertOptions& opts, const SiteTable& table,
                     std::vector<std::string>& written, std::vector<std::string>& removed,
                     std::string& err) {
  namespace fs = std::filesystem;
  written.clear();
  removed.clear();
  const fs::path dir(opts.out_dir);
  std::error_code ec;
  bool created = false;
  if (fs::exists(dir, ec)) {
    if (!fs::is_directory(dir, ec)) {
      err = "the output " + opts.out_dir + " exists and is not a folder";
      return false;
    }
  } else {
    if (!fs::create_directories(dir, ec) || ec) {
      err = "cannot create the output folder " + opts.out_dir + " (" + ec.message() + ")";
      return false;
    }
    created = true;
  }

  struct Output {
    const char* name;
    std::function<bool(FILE*)> write;
  };
  std::vector<Output> outputs = {
      {"data.txt", [&](FILE* f) { return WriteDataFile(f, opts, table); }},
      {"mainparams", [&](FILE* f) { return WriteText(f, MainParamsText(opts, table)); }},
      {"extraparams", [&](FILE* f) { return WriteText(f, ExtraParamsText(opts, table)); }},
      {"loci.tsv", [&](FILE* f) { return WriteLociFile(f, table); }},
  };
  if (opts.rename)
    outputs.push_back({"labels.tsv", [&](FILE* f) { return WriteLabelsFile(f, table); }});
  if (!table.pop_names.empty())
    outputs.push_back({"populations.tsv", [&](FILE* f) { return WritePopulationsFile(f, table); }});
  if (table.has_locations)
    outputs.push_back({"locations.tsv", [&](FILE* f) { return WriteLocationsFile(f, table); }});

  std::vector<fs::path> temps;
  auto fail = [&](const std::string& why) {
    for (const fs::path& p : temps) fs::remove(p, ec);
    if (created) fs::remove(dir, ec);
    err = why;
    return false;
  };
  for (const Output& o : outputs) {
    const fs::path tmp = dir / (std::string(".") + o.name + ".partial");
    FILE* f = CreateTemporaryFile(tmp.string(), "wb");
    if (!f)
      return fail("cannot write " + (dir / o.name).string() + " (" + std::strerror(errno) + ")");
    temps.push_back(tmp);
    std::vector<char> buffer(1 << 20);
    std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
    const bool ok = o.write(f);
    const bool flushed = std::fflush(f) == 0 && !std::ferror(f);
    const int saved = errno;
    const bool closed = std::fclose(f) == 0;
    if (!ok || !flushed || !closed)
      return fail("cannot write " + (dir / o.name).string() + " (" + std::strerror(saved) + ")");
  }
  // Tables of an earlier conversion into the same folder that this one does not write would
  // name samples or populations of other data: they go before the new files take their
  // place, so that a failure here leaves the earlier data file and parameter files as they
  // were.
  for (const char* table_name : {"labels.tsv", "populations.tsv", "locations.tsv"}) {
    bool ours = false;
    for (const Output& o : outputs) ours = ours || std::strcmp(o.name, table_name) == 0;
    const fs::path old = dir / table_name;
    if (ours || !fs::exists(fs::symlink_status(old, ec))) continue;
    if (!fs::remove(old, ec) || ec)
      return fail("cannot remove the older " + old.string() + ", which does not match the " +
                  "new data (" + ec.message() + ")");
    removed.push_back(table_name);
  }
  for (size_t k = 0; k < outputs.size(); ++k) {
    const fs::path final_path = dir / outputs[k].name;
    fs::rename(temps[k], final_path, ec);
    if (ec) {
      const std::string why = "cannot write " + final_path.string() + " (" + ec.message() + ")";
      for (const std::string& name : written) fs::remove(dir / name, ec);
      written.clear();
      return fail(why);
    }
    written.push_back(outputs[k].name);
  }
  return true;
}
