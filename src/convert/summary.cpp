// The summary of a conversion on standard output.
#include "base/message.h"
#include "convert/convert.h"

namespace {

// Chromosomes listed one per line before the rest are summed up in one.
constexpr int64_t kChromLines = 40;

}  // namespace

void PrintSummary(const ConvertOptions& opts, const SiteTable& table,
                  const std::vector<std::string>& written,
                  const std::vector<std::string>& removed) {
  const bool vcf = !opts.vcf_path.empty();
  const int64_t site_ct = SiteCount(table);
  const int64_t sample_ct = static_cast<int64_t>(table.sample_names.size());
  Message("Input: %s (%s), %lld sample%s, ploidy %d, %s\n",
          vcf ? opts.vcf_path.c_str() : PlinkPrefix(opts.bed_prefix).c_str(),
          vcf ? "VCF" : "PLINK", static_cast<long long>(sample_ct), sample_ct == 1 ? "" : "s",
          table.ploidy, table.phased ? "phased" : "unphased");
  Message("Sites read: %lld\n", static_cast<long long>(table.sites_read));
  if (table.dropped_nogt > 0)
    Message("  dropped, no genotypes (GT): %lld\n", static_cast<long long>(table.dropped_nogt));
  if (opts.filter_missing)
    Message("  dropped, missing share above %g: %lld\n", opts.max_missing,
            static_cast<long long>(table.dropped_missing));
  if (opts.filter_maf)
    Message("  dropped, minor allele share below %g: %lld\n", opts.min_maf,
            static_cast<long long>(table.dropped_maf));
  if (opts.thin_bp > 0)
    Message("  dropped, closer than %lld bp to the last kept site: %lld\n",
            static_cast<long long>(opts.thin_bp), static_cast<long long>(table.dropped_thin));
  Message("Loci kept: %lld\n", static_cast<long long>(site_ct));

  std::vector<int64_t> per_chrom(table.chrom_names.size(), 0);
  for (int64_t s = 0; s < site_ct; ++s) ++per_chrom[table.site_chrom[s]];
  Message("Loci per chromosome:\n");
  int64_t listed = 0, rest_chroms = 0, rest_loci = 0;
  for (size_t c = 0; c < per_chrom.size(); ++c) {
    if (per_chrom[c] == 0) continue;
    if (listed < kChromLines) {
      Message("  %s: %lld\n", table.chrom_names[c].c_str(), static_cast<long long>(per_chrom[c]));
      ++listed;
    } else {
      ++rest_chroms;
      rest_loci += per_chrom[c];
    }
  }
  if (rest_chroms > 0)
    Message("  and %lld more chromosomes: %lld\n", static_cast<long long>(rest_chroms),
            static_cast<long long>(rest_loci));

  const int64_t copies = site_ct * RowCount(table);
  Message("Missing share of the kept genotypes: %.4f (%lld of %lld allele copies)\n",
          copies > 0 ? static_cast<double>(table.missing_kept) / copies : 0.0,
          static_cast<long long>(table.missing_kept), static_cast<long long>(copies));
  if (table.has_pops) {
    if (table.pop_names.empty())
      Message("Populations: from the %s\n", table.pop_source.c_str());
    else if (table.pops_mixed)
      Message("Populations: %lld, from the %s, integers kept as numbers, the other names "
              "numbered in order of appearance (populations.tsv)\n",
              static_cast<long long>(table.pop_names.size()), table.pop_source.c_str());
    else
      Message("Populations: %lld, from the %s, numbered in order of appearance "
              "(populations.tsv)\n",
              static_cast<long long>(table.pop_names.size()), table.pop_source.c_str());
  }
  if (opts.rename) {
    int64_t renamed = 0;
    for (int r : table.renamed) renamed += r;
    Message("Renamed samples: %lld (labels.tsv)\n", static_cast<long long>(renamed));
  }
  std::string files;
  for (const std::string& w : written) files += (files.empty() ? "" : ", ") + w;
  Message("Wrote %s to %s\n", files.c_str(), opts.out_dir.c_str());
  if (!removed.empty()) {
    std::string old;
    for (const std::string& r : removed) old += (old.empty() ? "" : ", ") + r;
    Message("Removed the older %s, which this conversion does not write\n", old.c_str());
  }

}
