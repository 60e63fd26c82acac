// The conversion from the command line to the written folder.
#include "base/message.h"
#include "convert/convert.h"
#include "report/checks.h"

int RunConvert(const std::vector<std::string>& args, FILE* errors) {
  ConvertOptions opts;
  std::string err;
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
  std::vector<PopmapEntry> popmap;
  if (!opts.popmap_path.empty() && !ReadPopmap(opts.popmap_path, popmap, err)) return failed();

  SiteTable table;
  const SamplesReady ready = [&](SiteTable& t, std::string& e) {
    return PrepareSamples(opts, popmap, t, e);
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
  if (opts.linkage && !table.phased && table.ploidy != 2) {
    err = "the linkage model needs phased genotypes unless they are diploid, and these " +
          std::to_string(table.ploidy) + "-copy calls are unphased";
    return failed();
  }
  std::vector<std::string> written, removed;
  if (!WriteConversion(opts, table, written, removed, err)) return failed();
  PrintSummary(opts, table, written, removed);
  return 0;
}
