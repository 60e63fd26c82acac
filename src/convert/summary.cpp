// The summary of a conversion on standard output.
#include <algorithm>

#include "base/message.h"
#include "convert/convert.h"

namespace {

// Chromosomes listed one per line before the rest are summed up in one.
constexpr int64_t kChromLines = 40;

}  // namespace

// Reports a finished conversion through Message, in the order the data went through it: input and
// samples, sites read and dropped, loci kept, missing share, populations and locations, files, and
// last a warning about closely spaced sites. It only reads the table, so the filters must have run
// and their drop counts must be final. The written and removed lists are the ones WriteConversion
// fills, so this runs after it. Which lines appear depends on the options and on which table
// fields are filled.
void PrintSummary(const ConvertOptions& opts, const SiteTable& table,
                  const std::vector<std::string>& written,
                  const std::vector<std::string>& removed) {
  // A VCF path decides the input kind; the PLINK prefix is used only when that path is empty.
  const bool vcf = !opts.vcf_path.empty();
  const int64_t site_ct = SiteCount(table);
  const int64_t kept_ct = static_cast<int64_t>(table.sample_names.size());
  // An input count of 0 means none was recorded; the kept count then stands in for it.
  const int64_t sample_ct = table.input_samples > 0 ? table.input_samples : kept_ct;
  Message("Input: %s (%s), %lld sample%s, ploidy %d, %s\n",
          vcf ? opts.vcf_path.c_str() : PlinkPrefix(opts.bed_prefix).c_str(),
          vcf ? "VCF" : "PLINK", static_cast<long long>(sample_ct), sample_ct == 1 ? "" : "s",
          table.ploidy, table.phased ? "phased" : "unphased");
  if (opts.subset) {
    Message("  dropped, not named in the popmap%s (--subset): %lld\n",
            opts.reference_path.empty() ? "" : " or the reference",
            static_cast<long long>(table.dropped_samples));
    Message("Samples kept: %lld\n", static_cast<long long>(kept_ct));
  }
  if (!table.popmap_header.empty())
    Message("Popmap: its first line, \"%s\", names the columns and was skipped\n",
            table.popmap_header.c_str());
  if (!table.reference_header.empty())
    Message("Reference: its first line, \"%s\", names the columns and was skipped\n",
            table.reference_header.c_str());
  Message("Sites read: %lld\n", static_cast<long long>(table.sites_read));
  // This line appears only when such sites occurred, whereas the filter lines below appear
  // whenever their filter is on, even with a count of 0.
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

  // One counter per entry of chrom_names, indexed by the number in site_chrom, so each of those
  // numbers must be below the size of chrom_names.
  std::vector<int64_t> per_chrom(table.chrom_names.size(), 0);
  for (int64_t s = 0; s < site_ct; ++s) ++per_chrom[table.site_chrom[s]];
  Message("Loci per chromosome:\n");
  int64_t listed = 0, rest_chroms = 0, rest_loci = 0;
  for (size_t c = 0; c < per_chrom.size(); ++c) {
    // A chromosome can be named in the table and have no kept site; it takes up none of the listed
    // lines.
    if (per_chrom[c] == 0) continue;
    // The order is that of chrom_names, not of size. With 45 chromosomes that have loci, the first
    // 40 get a line each and the other 5 share one line with the sum of their loci.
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

  // Rows are allele copies, not samples: 100 diploid samples make 200 rows, so 1,000 loci give
  // 200,000 copies, and 5,000 missing ones print as 0.0250.
  const int64_t copies = site_ct * RowCount(table);
  Message("Missing share of the kept genotypes: %.4f (%lld of %lld allele copies)\n",
          copies > 0 ? static_cast<double>(table.missing_kept) / copies : 0.0,
          static_cast<long long>(table.missing_kept), static_cast<long long>(copies));
  // A reference comes before plain populations, as its clusters are fixed: the same count goes
  // into mainparams as MAXPOPS.
  if (table.reference_pops > 0) {
    // With 120 samples kept and 80 of them in the reference, 40 are placed against it.
    const int64_t others = kept_ct - table.reference_samples;
    Message("Reference: %lld sample%s of %d population%s, their priors (USEPOPINFO, flag 1 in "
            "data.txt), one cluster each (MAXPOPS %d); %lld other sample%s placed against "
            "them%s\n",
            static_cast<long long>(table.reference_samples),
            table.reference_samples == 1 ? "" : "s", table.reference_pops,
            table.reference_pops == 1 ? "" : "s", table.reference_pops,
            static_cast<long long>(others), others == 1 ? "" : "s",
            opts.reference_freqs ? ", allele frequencies from the reference alone "
                                   "(PFROMPOPFLAGONLY)"
                                 : "");
    Message("Populations: %lld, the reference's numbered 1 to %d, the others' after them "
            "(populations.tsv)\n",
            static_cast<long long>(table.pop_names.size()), table.reference_pops);
  } else if (table.has_pops) {
    // No names means the population integers were kept as they are and no populations.tsv is
    // written, so the count has to come from the values themselves.
    if (table.pop_names.empty()) {
      // A copy is sorted because pops is in sample order and std::unique merges only neighbours: 3
      // 1 3 2 becomes 1 2 3 3, which counts as 3.
      std::vector<int> distinct(table.pops);
      std::sort(distinct.begin(), distinct.end());
      const int64_t count = std::unique(distinct.begin(), distinct.end()) - distinct.begin();
      Message("Populations: %lld, from the %s, their numbers as written\n",
              static_cast<long long>(count), table.pop_source.c_str());
    } else if (table.pops_mixed) {
      Message("Populations: %lld, from the %s, integers kept as numbers, the other names "
              "numbered in order of appearance (populations.tsv)\n",
              static_cast<long long>(table.pop_names.size()), table.pop_source.c_str());
    } else {
      Message("Populations: %lld, from the %s, numbered in order of appearance "
              "(populations.tsv)\n",
              static_cast<long long>(table.pop_names.size()), table.pop_source.c_str());
    }
  } else if (table.family_id_count == 1) {
    Message("Populations: none: every sample has the same family ID; give --popmap FILE for "
            "populations\n");
  } else if (table.family_id_count > 1) {
    Message("Populations: none: the %lld samples have %lld family IDs, and only %lld of them "
            "share theirs with another sample (family IDs become populations when at least "
            "half do); give --popmap FILE for populations\n",
            static_cast<long long>(kept_ct), static_cast<long long>(table.family_id_count),
            static_cast<long long>(table.family_id_shared));
  }
  // Two different columns are named here: the one read from the popmap and the one in data.txt for
  // LOCCOL. The latter follows the label and, when present, population and flag, so it is 3 with
  // populations and no flags.
  if (table.has_locations)
    Message("Locations: %lld, from column %lld of the popmap, %s (locations.tsv); the location "
            "prior is on (LOCPRIOR, LOCCOL %lld)\n",
            static_cast<long long>(table.location_names.size()),
            static_cast<long long>(table.location_column),
            table.locations_named ? "numbered in order of appearance" : "their numbers as written",
            static_cast<long long>(LocationDataColumn(table)));
  if (opts.rename) {
    int64_t renamed = 0;
    // The sum is a count as long as each entry is 0 or 1.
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
  // Both a least count and a least share of the kept sites must be reached. The share is tested by
  // multiplying, so zero kept sites cause no division by zero. The distance is held in base pairs,
  // as --thin takes it, and divided by 1000 for the kb figures.
  if (!opts.linkage && table.close_sites >= kCloseCount &&
      static_cast<double>(table.close_sites) >= kCloseShare * static_cast<double>(site_ct))
    Message("Warning: %lld of the %lld kept sites lie within %lld kb of the kept site before "
            "them. Linkage disequilibrium between such close sites counts one signal many "
            "times, and ln P(D) then rises with every K. Either use the linkage model "
            "(convert with --linkage, which writes the map distances), or prune the sites: "
            "--thin %lld keeps one site per %lld kb, or prune them by linkage disequilibrium "
            "before converting\n",
            static_cast<long long>(table.close_sites), static_cast<long long>(site_ct),
            static_cast<long long>(kCloseSites / 1000), static_cast<long long>(kCloseSites),
            static_cast<long long>(kCloseSites / 1000));
}
