// The conversion from the command line to the written folder.
#include <cstdio>

#include "base/input_file.h"
#include "base/message.h"
#include "convert/convert.h"
#include "report/checks.h"

namespace {

// Every input file that cannot be opened, one sentence each, so that a user with several
// wrong paths learns of all of them at once and of each only once.
std::vector<std::string> UnopenedInputs(const ConvertOptions& opts) {
  // The first part of each pair is the wording put before the path in the message. It is empty for
  // the PLINK files, whose extensions already tell them apart.
  std::vector<std::pair<std::string, std::string>> inputs;  // what, path
  if (!opts.vcf_path.empty()) inputs.push_back({"the VCF file", opts.vcf_path});
  if (!opts.bed_prefix.empty()) {
    // Uses the same stripping as ReadPlink, so the paths checked are those opened later: both data
    // and data.bed lead to data.bed, data.bim and data.fam.
    const std::string prefix = PlinkPrefix(opts.bed_prefix);
    for (const char* ext : {".bed", ".bim", ".fam"}) inputs.push_back({"", prefix + ext});
  }
  if (!opts.popmap_path.empty()) inputs.push_back({"the popmap", opts.popmap_path});
  if (!opts.reference_path.empty()) inputs.push_back({"the reference", opts.reference_path});
  std::vector<std::string> problems;
  for (const auto& [what, path] : inputs) {
    std::string why;
    // Only the VCF input may be a dash; for the other inputs it is checked as an ordinary path.
    if (path == "-" && what == "the VCF file") continue;  // standard input
    if (!CheckRegularInput(path, why))
      problems.push_back("cannot open " + (what.empty() ? "" : what + " ") + path + " (" + why +
                         ")");
  }
  return problems;
}

}  // namespace

// Returns the exit status, 0 or 1. Errors go to the given stream, while the help and version texts
// go through Message.
int RunConvert(const std::vector<std::string>& args, FILE* errors) {
  ConvertOptions opts;
  std::string err;
  // Captures err by reference, so it prints the text as it stands at the moment of the call; err
  // must be set before this is returned.
  auto failed = [&]() {
    FMessage(errors, "Error: %s\n", err.c_str());
    return 1;
  };
  if (!ParseConvertArgs(args, opts, err)) return failed();
  if (opts.help) {
    Message("%s", ConvertUsage());
    return 0;
  }
  if (opts.version) {
    Message("quorven-convert, QUORVEN version %s\n", QUORVEN_RELEASE);
    return 0;
  }
  const std::vector<std::string> unopened = UnopenedInputs(opts);
  if (!unopened.empty()) {
    for (const std::string& problem : unopened) FMessage(errors, "Error: %s\n", problem.c_str());
    return 1;
  }
  // Both lists stay empty when their option is absent, and they are handed to PrepareSamples
  // either way.
  std::vector<PopmapEntry> popmap, reference;
  std::string popmap_header, reference_header;
  int64_t location_column = 0;
  if (!opts.popmap_path.empty() &&
      !ReadPopmap(opts.popmap_path, popmap, popmap_header, err, "popmap", opts.location_column,
                  &location_column))
    return failed();
  if (!opts.reference_path.empty() &&
      !ReadPopmap(opts.reference_path, reference, reference_header, err, "reference"))
    return failed();

  // Filled in before reading starts, because the callback below receives this same table while the
  // reader is still at work.
  SiteTable table;
  table.popmap_header = popmap_header;
  table.reference_header = reference_header;
  table.location_column = location_column;
  // The reader calls this once the samples are known and before it goes through the sites:
  // ReadPlink does so after the .fam file, and then decodes only the columns in input_index. A
  // false result ends the reading with the callback's error.
  const SamplesReady ready = [&](SiteTable& t, std::string& e) {
    return PrepareSamples(opts, popmap, reference, t, e);
  };
  const bool read = opts.vcf_path.empty() ? ReadPlink(opts, table, ready, err)
                                          : ReadVcf(opts, table, ready, err);
  if (!read) return failed();
  // Sites read before any call showed the ploidy, and no call anywhere: --ploidy or diploid.
  if (table.ploidy == 0) SetPloidy(table, 2);
  if (SiteCount(table) == 0) {
    err = "no site is left to convert (" + std::to_string(table.sites_read) +
          " read, every one dropped)";
    return failed();
  }
  // This and the next two checks depend on what the input held, so they cannot be made while
  // parsing the options. PLINK input passes here, being unphased but with two copies.
  if (opts.linkage && !table.phased && table.ploidy != 2) {
    err = "the linkage model needs phased genotypes unless they are diploid, and these " +
          std::to_string(table.ploidy) + "-copy calls are unphased";
    return failed();
  }
  if (!opts.reference_path.empty() && table.ploidy > 2) {
    err = "population priors work for at most two copies per sample, and these samples have " +
          std::to_string(table.ploidy) + "; --reference cannot be used";
    return failed();
  }
  if (opts.locations && !table.has_pops) {
    err = "--locations takes each sample's location from its population, and there is none: "
          "give the sites of the samples with --popmap";
    return failed();
  }
  std::vector<std::string> written, removed;
  // Comes after every check, so a refused conversion never gets as far as writing. The two lists
  // it fills are for the summary.
  if (!WriteConversion(opts, table, written, removed, err)) return failed();
  PrintSummary(opts, table, written, removed);
  return 0;
}
