// quorven-convert: turns a VCF/BCF file or a PLINK .bed/.bim/.fam fileset into the program's
// own data layout (DIR/data.txt) with parameter files that match it (DIR/mainparams,
// DIR/extraparams), so that quorven runs in DIR as it is.
//
// The pipeline, one function per stage:
//   ParseConvertArgs   command line -> ConvertOptions
//   ReadPopmap         optional sample -> population table
//   ReadVcf/ReadPlink  samples and sites -> SiteTable (PrepareSamples runs as soon as the
//                      sample names are known, so that bad labels stop the run before the
//                      genotypes are read); every site goes through AddSite, which applies
//                      the filters and keeps the sites that pass
//   WriteConversion    SiteTable -> the files in DIR, all or none
//   PrintSummary       what was read, dropped and kept
//
// Conventions: sizes and indices are int64_t; a function that can fail returns false and
// leaves a one-line explanation in err (no trailing line end); nothing here exits.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/model.h"

// A missing allele copy in SiteTable::genotypes.
constexpr int16_t GENO_MISSING = -1;
// The data file's value for a missing copy (the MISSING key written to mainparams).
constexpr int DATA_MISSING = -9;
// Longest label and marker name the data file reader keeps.
constexpr int64_t LABEL_CHARS = LABELLEN - 1;
constexpr int64_t MARKER_CHARS = MARKERLEN - 1;
// Neighbouring sites closer than this many base pairs are in linkage disequilibrium in most
// genomes; the summary warns when many kept sites are (kCloseShare of them, at least
// kCloseCount) and the linkage model is not chosen.
constexpr int64_t kCloseSites = 10000;
constexpr double kCloseShare = 0.1;
constexpr int64_t kCloseCount = 20;
// Alleles at one site must fit the 16-bit codes of the site table.
constexpr int64_t MAX_SITE_ALLELES = 32767;

struct ConvertOptions {
  std::string vcf_path;     // --vcf
  std::string bed_prefix;   // --bed (a trailing .bed, .bim or .fam is dropped)
  std::string popmap_path;  // --popmap
  std::string reference_path;  // --reference: samples of known population, used as priors
  int reference_freqs = 0;  // --reference-freqs: allele frequencies from the reference alone
  int subset = 0;           // --subset: only the samples the popmap (or reference) names
  std::string out_dir;      // -o
  int ploidy = 0;           // --ploidy; 0: taken from the calls
  double max_missing = 1.0; // --max-missing: drop a site whose missing share is above this
  double min_maf = 0.0;     // --min-maf: drop a site whose minor allele share is below this
  int64_t thin_bp = 0;      // --thin: keep sites at least this far apart; 0: off
  int linkage = 0;          // --linkage
  int locations = 0;        // --locations: the populations as sampling locations (LOCPRIOR)
  // --location-column: the popmap's column (its number from 1, or its name in the popmap's
  // first line of column names) that gives each sample's sampling location (LOCPRIOR, LOCCOL)
  std::string location_column;
  double cm_per_mb = 1.0;   // --cm-per-mb
  int rename = 0;           // --rename
  int help = 0;             // -h, --help
  int version = 0;          // --version
  int filter_missing = 0;   // --max-missing was given
  int filter_maf = 0;       // --min-maf was given
};

// One population assignment from a popmap file, in file order.
struct PopmapEntry {
  std::string sample;
  std::string population;
  int64_t line;  // line number in the file, from 1
  std::string location{};  // with --location-column: the text of that column, empty when absent
};

// Whether the parameter files turn the location prior on (--locations, --location-column).
inline bool LocationPrior(const ConvertOptions& opts) {
  return opts.locations || !opts.location_column.empty();
}

// Samples and kept sites of one conversion, and the counts of the summary.
struct SiteTable {
  // Samples, in input order.
  std::vector<std::string> sample_names;  // as in the input (VCF sample, PLINK IID)
  std::vector<std::string> family_ids;    // PLINK FID; empty for VCF
  std::vector<std::string> labels;        // written to data.txt (PrepareSamples)
  std::vector<int> renamed;               // 1 where labels differs from the sample name
  std::vector<int> pops;                  // population numbers (PrepareSamples)
  std::vector<int> popflags;              // 1 for a sample of the reference (has_flags)
  int has_flags = 0;                      // 1: data.txt carries a population flag column
  int reference_pops = 0;                 // populations of the reference: clusters 1 .. R
  int64_t reference_samples = 0;
  // The kept samples' columns in the input (every column unless --subset drops some).
  std::vector<int64_t> input_index;
  int64_t input_samples = 0;              // samples of the input
  int64_t dropped_samples = 0;            // left out by --subset
  // Distinct PLINK family IDs when they were not used as populations (they do not group the
  // samples); 0 otherwise.
  int64_t family_id_count = 0;
  int64_t family_id_shared = 0;           // of those samples, the ones sharing their ID
  std::string popmap_header;              // a first line of column names, skipped
  std::string reference_header;
  // Every population number with the name it stands for, by number, when the population
  // texts are not all integers (empty otherwise: the numbers are the names).
  std::vector<int> pop_numbers;
  std::vector<std::string> pop_names;
  int pops_mixed = 0;                     // 1: integer texts kept, the other texts numbered
  int has_pops = 0;                       // 1: data.txt carries a population column
  std::string pop_source;                 // "popmap" or "family IDs"
  // With --location-column: each sample's location number, written as the one extra column
  // of data.txt; every location number with the text it stands for (locations.tsv), by
  // number; locations_named is 1 when the texts are not all location numbers and were
  // numbered in order of first appearance. location_column is the column's number in the
  // popmap, from 1.
  std::vector<int> locations;
  std::vector<int> location_numbers;
  std::vector<std::string> location_names;
  int has_locations = 0;
  int locations_named = 0;
  int64_t location_column = 0;

  // Copies per sample; 0 until a call shows it (or --ploidy sets it).
  int ploidy = 0;
  // 1 while every kept heterozygous call is phased.
  int phased = 1;
  // Sites read that carried no call at all before the ploidy was known: their genotypes are
  // filled in (all missing) once it is.
  int64_t unsized_sites = 0;

  // Kept sites, in input order.
  std::vector<std::string> chrom_names;  // distinct chromosomes in order of first appearance
  std::vector<int32_t> site_chrom;       // index into chrom_names
  std::vector<int64_t> site_pos;
  std::vector<std::string> site_id;       // "." when none
  std::vector<std::string> site_alleles;  // the alleles in code order, comma-separated
  // [site][row], row = sample * ploidy + copy; allele codes from 0, or GENO_MISSING.
  std::vector<int16_t> genotypes;

  // Counts for the summary.
  int64_t sites_read = 0;
  int64_t dropped_nogt = 0;
  int64_t dropped_missing = 0;
  int64_t dropped_maf = 0;
  int64_t dropped_thin = 0;
  int64_t missing_kept = 0;  // missing copies at kept sites
  int64_t multiallelic_kept = 0;  // kept sites with more than two alleles
  // Kept sites within kCloseSites base pairs of the kept site before them on their
  // chromosome (both positions known, that is above 0).
  int64_t close_sites = 0;

  // Order and thinning state.
  std::unordered_map<std::string, int32_t> chrom_index;
  int32_t last_chrom = -1;       // chromosome of the last site read
  int64_t last_pos = 0;
  int32_t last_kept_chrom = -1;  // chromosome and position of the last site kept
  int64_t last_kept_pos = 0;
  std::vector<int64_t> allele_counts;  // scratch of AddSite
};

// --- options.cpp ---
// Reads the words after the program name. False with err on a bad or missing option.
bool ParseConvertArgs(const std::vector<std::string>& args, ConvertOptions& opts,
                      std::string& err);
// The usage text.
const char* ConvertUsage();

// --- sites.cpp ---
// Number of kept sites.
inline int64_t SiteCount(const SiteTable& table) {
  return static_cast<int64_t>(table.site_pos.size());
}
// Rows of data.txt: samples times copies.
inline int64_t RowCount(const SiteTable& table) {
  return static_cast<int64_t>(table.sample_names.size()) * table.ploidy;
}
// Fixes the ploidy and fills in the sites read before it was known.
void SetPloidy(SiteTable& table, int ploidy);
// Offers one site read from the input. values holds RowCount(table) allele codes (from 0, or
// GENO_MISSING), or is null when the site has no call at all; has_gt = 0 for a site without
// genotypes. unphased = 1 when some heterozygous call of the site is unphased. Applies the
// filters in the order missing share, minor allele share, thinning, and keeps the site when it
// passes them all. False with err when --thin or --linkage meet unsorted sites.
bool AddSite(SiteTable& table, const ConvertOptions& opts, const std::string& chrom,
             int64_t pos, const std::string& id, const std::string& alleles,
             const int16_t* values, int64_t allele_ct, int has_gt, int unphased,
             std::string& err);
// Share of called copies that do not carry the most frequent allele; 0 without any call.
double MinorShare(const int16_t* values, int64_t value_ct, int64_t allele_ct,
                  std::vector<int64_t>& counts);

// --- samples.cpp ---
// Reads a popmap (or a reference file, of the same form): one sample and its population per
// line, separated by a tab (names may then hold spaces), else by a comma, else by spaces.
// Blank lines and lines starting with '#' are skipped; a first line of column names
// ("sample<TAB>population", "ID,pop") is skipped and kept in header.
// what names the file in messages ("popmap", "reference"). With location_column (a number
// from 2, or a name of the first line of column names, compared without case) lines may hold
// more columns than two, and each entry's location is the text of that column (empty where
// the line ends before it); location_index is set to the column's number.
bool ReadPopmap(const std::string& path, std::vector<PopmapEntry>& entries, std::string& header,
                std::string& err, const char* what = "popmap",
                const std::string& location_column = "", int64_t* location_index = nullptr);
// Location numbers from location texts, one per sample, in the order given. When every text
// is a location number (digits only, at most 9, of a value from 1) each keeps its value;
// otherwise every distinct text is a name, numbered 1, 2, ... in order of first appearance.
// numbers and names list every location by number with the text it stands for (the first
// one seen, for numbers written in two ways); named is 1 in the second case.
void NumberLocations(const std::vector<std::string>& texts, std::vector<int>& locations,
                     std::vector<int>& numbers, std::vector<std::string>& names, int& named);
// Gives every sample its label (the name itself when it fits; with rename, "ind" and the
// sample's number otherwise). False with the list of offending samples when a name is longer
// than LABEL_CHARS, holds white space, is empty or is used twice, and rename is off.
bool MakeLabels(const std::vector<std::string>& names, int rename,
                std::vector<std::string>& labels, std::vector<int>& renamed, std::string& err);
// Population numbers from population texts, one per sample. A text that is an integer the
// data file can carry keeps that integer as its number, whatever the other texts are. The
// other texts are numbered in order of first appearance from one above the largest integer
// (from 1 when there is none above 0), or, when those numbers would not fit the 9 characters
// the data file reader keeps, with the smallest positive numbers no integer text uses. When
// some text is not an integer, numbers and names list every population by number with the
// text it stands for (the first one seen, for integers written in two ways) and mixed is 1
// when integers are among them; otherwise numbers and names are empty and mixed is 0.
void NumberPopulations(const std::vector<std::string>& texts, std::vector<int>& pops,
                       std::vector<int>& numbers, std::vector<std::string>& names, int& mixed);
// Labels, populations and flags of table's samples, from the reference entries, the popmap
// entries, else the PLINK family IDs where they group the samples. With --subset only the
// samples they name are kept (table.sample_names and family_ids shrink to them, input_index
// gives their columns in the input); without it the popmap must name every sample.
bool PrepareSamples(const ConvertOptions& opts, const std::vector<PopmapEntry>& popmap,
                    const std::vector<PopmapEntry>& reference, SiteTable& table,
                    std::string& err);
// The same without a reference.
bool PrepareSamples(const ConvertOptions& opts, const std::vector<PopmapEntry>& popmap,
                    SiteTable& table, std::string& err);

// Every column of an input of input_ct samples, in order, unless the ready step chose some.
void KeepEveryColumnUnlessSet(SiteTable& table, int64_t input_ct);

// --- vcf_reader.cpp ---
// Called once the sample names are in the table, before any site is read.
using SamplesReady = std::function<bool(SiteTable&, std::string&)>;
bool ReadVcf(const ConvertOptions& opts, SiteTable& table, const SamplesReady& ready,
             std::string& err);

// --- plink_reader.cpp ---
bool ReadPlink(const ConvertOptions& opts, SiteTable& table, const SamplesReady& ready,
               std::string& err);
// The .bed prefix without a trailing ".bed", ".bim" or ".fam".
std::string PlinkPrefix(const std::string& prefix);

// --- writer.cpp ---
// The marker name of kept site s in data.txt: its ID, else chrom:pos, else "L" and the locus
// number, whichever first fits MARKER_CHARS without white space.
std::string MarkerName(const SiteTable& table, int64_t s);
// Map distance between site s - 1 and site s in cM, or -1 where s starts a chromosome.
double MapDistance(const SiteTable& table, int64_t s, double cm_per_mb);
// A map distance as a data-file token of at most 9 characters, without an exponent.
std::string FormatDistance(double d);
// The texts of the parameter files.
std::string MainParamsText(const ConvertOptions& opts, const SiteTable& table);
std::string ExtraParamsText(const ConvertOptions& opts, const SiteTable& table);
// 1 when the converter writes the parameter files for SNP data: every kept site has at most
// two alleles.
int SnpDefaults(const SiteTable& table);
// The column of a data row of data.txt that holds the location (LOCCOL, numbered from 1):
// the one extra column, after the label, the population and the flag columns present.
int64_t LocationDataColumn(const SiteTable& table);
// Writes data.txt, mainparams, extraparams, loci.tsv and, as needed, labels.tsv,
// populations.tsv and locations.tsv into opts.out_dir (created when absent). Every file is
// written under a temporary name and renamed when all are complete; on failure none is left
// behind. A labels.tsv, populations.tsv or locations.tsv of an earlier conversion that this
// one does not write is removed (listed in removed), so that no table beside the new data
// describes other data.
bool WriteConversion(const ConvertOptions& opts, const SiteTable& table,
                     std::vector<std::string>& written, std::vector<std::string>& removed,
                     std::string& err);

// --- summary.cpp ---
void PrintSummary(const ConvertOptions& opts, const SiteTable& table,
                  const std::vector<std::string>& written,
                  const std::vector<std::string>& removed);

// --- run_convert.cpp ---
// The whole conversion for the words after the program name; errors go to errors, the
// summary through Message. Gives the exit status: 0 done, 1 failed (nothing written).
int RunConvert(const std::vector<std::string>& args, FILE* errors);
