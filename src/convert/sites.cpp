// The site filters and the table of kept sites.
#include <algorithm>

#include "convert/convert.h"

// Builds the table of kept sites one site at a time. AddSite looks up the chromosome, checks the
// order, then tests for genotypes, missing share, minor share and distance in turn, so a dropped
// site is counted only under the first test that catches it. Sites kept while the ploidy is still
// 0 are merely counted in unsized_sites; SetPloidy later writes their genotypes as missing. It
// must run before AddSite stores any genotypes, because its assign replaces whatever the table
// holds.
void SetPloidy(SiteTable& table, int ploidy) {
  table.ploidy = ploidy;
  if (ploidy == 1) table.phased = 1;
  // The sites kept so far carried no call at all: they stay all missing.
  const int64_t rows = RowCount(table);
  table.genotypes.assign(static_cast<size_t>(table.unsized_sites * rows), GENO_MISSING);
  table.missing_kept = table.unsized_sites * rows;
  table.unsized_sites = 0;
}

// The share of called values that are not the commonest allele, all other alleles taken together:
// counts of 6, 3 and 1 give (10 - 6) / 10 = 0.4. Values below 0 or from allele_ct up are not
// called; with none called the share is 0.
double MinorShare(const int16_t* values, int64_t value_ct, int64_t allele_ct,
                  std::vector<int64_t>& counts) {
  // The buffer only grows, so entries past allele_ct may be left over from an earlier site; the
  // fill and the maximum stop there.
  if (static_cast<int64_t>(counts.size()) < allele_ct) counts.resize(allele_ct);
  std::fill(counts.begin(), counts.begin() + allele_ct, 0);
  int64_t called = 0;
  for (int64_t r = 0; r < value_ct; ++r) {
    const int16_t v = values[r];
    if (v >= 0 && v < allele_ct) {
      ++counts[v];
      ++called;
    }
  }
  if (called == 0) return 0.0;
  const int64_t major = *std::max_element(counts.begin(), counts.begin() + allele_ct);
  return static_cast<double>(called - major) / static_cast<double>(called);
}

namespace {

// Index of the chromosome, added on first sight.
int32_t ChromIndex(SiteTable& table, const std::string& chrom) {
  if (table.last_chrom >= 0 && table.chrom_names[table.last_chrom] == chrom)
    return table.last_chrom;
  auto it = table.chrom_index.find(chrom);
  if (it != table.chrom_index.end()) return it->second;
  // Indexes follow first appearance, which the order check in AddSite relies on.
  const int32_t c = static_cast<int32_t>(table.chrom_names.size());
  table.chrom_names.push_back(chrom);
  table.chrom_index.emplace(chrom, c);
  return c;
}

}  // namespace

bool AddSite(SiteTable& table, const ConvertOptions& opts, const std::string& chrom,
             int64_t pos, const std::string& id, const std::string& alleles,
             const int16_t* values, int64_t allele_ct, int has_gt, int unphased,
             std::string& err) {
  const int32_t c = ChromIndex(table, chrom);
  // Thinning and map distances walk along each chromosome: the sites must come sorted.
  if ((opts.thin_bp > 0 || opts.linkage) && table.last_chrom >= 0) {
    const std::string& prev = table.chrom_names[table.last_chrom];
    const bool back = c == table.last_chrom && pos < table.last_pos;
    const int32_t newest = static_cast<int32_t>(table.chrom_names.size()) - 1;
    // A chromosome seen for the first time has just been added and is the newest, so a lower index
    // means a return: after A, B, A the index is 0 and the newest 1.
    const bool again = c != table.last_chrom && c < newest;
    if (back || again) {
      err = "the sites are not sorted along the chromosomes (" + chrom + ":" +
            std::to_string(pos) + " comes after " + prev + ":" + std::to_string(table.last_pos) +
            "); --thin and --linkage need sorted input";
      return false;
    }
  }
  // Moved before the filters, so the order check also covers sites that are dropped.
  table.last_chrom = c;
  table.last_pos = pos;
  ++table.sites_read;

  if (!has_gt) {
    ++table.dropped_nogt;
    return true;
  }
  const int64_t rows = table.ploidy > 0 ? RowCount(table) : 0;
  int64_t missing = rows;
  double maf = 0.0;
  if (values) {
    missing = 0;
    for (int64_t r = 0; r < rows; ++r) missing += values[r] < 0;
    if (opts.filter_maf) maf = MinorShare(values, rows, allele_ct, table.allele_counts);
  }
  // A site with no call at all has missing share 1, also before the ploidy is known.
  const double missing_share = values && rows > 0 ? static_cast<double>(missing) / rows : 1.0;
  // A share equal to the limit is kept.
  if (opts.filter_missing && missing_share > opts.max_missing) {
    ++table.dropped_missing;
    return true;
  }
  if (opts.filter_maf && maf < opts.min_maf) {
    ++table.dropped_maf;
    return true;
  }
  // Distance runs from the last kept site, not the last read: with thin_bp 100 and sites at 100,
  // 150 and 210, only 150 is dropped.
  if (opts.thin_bp > 0 && c == table.last_kept_chrom && pos - table.last_kept_pos < opts.thin_bp) {
    ++table.dropped_thin;
    return true;
  }
  // Without thinning or linkage the input may be unsorted, so a step back is not counted as close.
  if (c == table.last_kept_chrom && pos >= table.last_kept_pos && table.last_kept_pos > 0 &&
      pos - table.last_kept_pos < kCloseSites)
    ++table.close_sites;
  table.last_kept_chrom = c;
  table.last_kept_pos = pos;

  table.site_chrom.push_back(c);
  table.site_pos.push_back(pos);
  table.site_id.push_back(id);
  table.site_alleles.push_back(alleles);
  if (allele_ct > 2) ++table.multiallelic_kept;
  // One unphased kept site clears the mark for the whole table; dropped sites have returned before
  // this.
  if (unphased) table.phased = 0;
  if (table.ploidy == 0) {
    ++table.unsized_sites;
  } else if (values) {
    table.genotypes.insert(table.genotypes.end(), values, values + rows);
    table.missing_kept += missing;
  } else {
    table.genotypes.insert(table.genotypes.end(), static_cast<size_t>(rows), GENO_MISSING);
    table.missing_kept += rows;
  }
  return true;
}
