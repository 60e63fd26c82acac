// PLINK binary filesets: .fam (samples), .bim (sites), .bed (genotypes, two bits each).
//
// The .bed file starts with the bytes 0x6c 0x1b and a mode byte, 0x01 for SNP-major order:
// then every site takes ceil(samples / 4) bytes, sample s in bits 2(s mod 4) and up of byte
// s / 4, lowest bits first. The codes: 00 both copies the first allele (.bim column 5), 10 one
// copy of each, 11 both copies the second allele (column 6), 01 missing.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "base/input_file.h"
#include "base/message.h"
#include "convert/convert.h"

namespace {

// Runs of blanks count as one separator and blanks at either end add no field, so no field is ever
// empty. The carriage return of a Windows line end is cut off in the same way.
void SplitFields(const std::string& line, std::vector<std::string>& fields) {
  fields.clear();
  size_t p = 0;
  const size_t n = line.size();
  while (p < n) {
    while (p < n && (line[p] == ' ' || line[p] == '\t' || line[p] == '\r')) ++p;
    if (p >= n) break;
    size_t q = p;
    while (q < n && line[q] != ' ' && line[q] != '\t' && line[q] != '\r') ++q;
    fields.push_back(line.substr(p, q - p));
    p = q;
  }
}

// From this many sites on, samples with both first alleles at every one of them are named as
// possibly missing from the .bed.
constexpr int64_t kUnvariedSites = 20;

// Reads the lines of a text file of six columns; blank lines are skipped.
bool ReadColumns(const std::string& path, std::vector<std::vector<std::string>>& rows,
                 std::string& err) {
  std::string why;
  if (!CheckRegularInput(path, why)) {
    err = "cannot open " + path + " (" + why + ")";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    err = "cannot open " + path + " (" + std::strerror(errno) + ")";
    return false;
  }
  std::string line;
  std::vector<std::string> fields;
  int64_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    SplitFields(line, fields);
    if (fields.empty()) continue;
    if (fields.size() != 6) {
      err = path + ", line " + std::to_string(number) + ": " + std::to_string(fields.size()) +
            " columns where 6 are expected";
      return false;
    }
    rows.push_back(fields);
  }
  if (in.bad()) {
    err = "cannot read " + path;
    return false;
  }
  return true;
}

bool EndsWith(const std::string& s, const char* tail) {
  // The name must be longer than the tail: ".bed" alone is not cut down to an empty prefix.
  const size_t n = std::strlen(tail);
  return s.size() > n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

// Lets the user name one of the three files in place of the prefix: "run/data.bim" gives
// "run/data". The 4 is the length of each ending in the list. PrintSummary shows the input through
// the same function.
std::string PlinkPrefix(const std::string& prefix) {
  for (const char* ext : {".bed", ".bim", ".fam"})
    if (EndsWith(prefix, ext)) return prefix.substr(0, prefix.size() - 4);
  return prefix;
}

bool ReadPlink(const ConvertOptions& opts, SiteTable& table, const SamplesReady& ready,
               std::string& err) {
  const std::string prefix = PlinkPrefix(opts.bed_prefix);
  const std::string bed_path = prefix + ".bed", bim_path = prefix + ".bim",
                    fam_path = prefix + ".fam";

  std::vector<std::vector<std::string>> fam, bim;
  if (!ReadColumns(fam_path, fam, err)) return false;
  if (fam.empty()) {
    err = fam_path + " holds no sample";
    return false;
  }
  table.sample_names.clear();
  table.family_ids.clear();
  for (const auto& row : fam) {
    table.family_ids.push_back(row[0]);
    table.sample_names.push_back(row[1]);
  }
  SetPloidy(table, 2);
  if (!ready(table, err)) return false;
  KeepEveryColumnUnlessSet(table, static_cast<int64_t>(fam.size()));

  if (!ReadColumns(bim_path, bim, err)) return false;
  std::vector<int64_t> positions(bim.size());
  for (size_t s = 0; s < bim.size(); ++s) {
    const std::string& p = bim[s][3];
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(p.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < 0) {
      err = bim_path + ", site " + std::to_string(s + 1) + ": position \"" + p +
            "\" is not a whole number of base pairs";
      return false;
    }
    positions[s] = v;
  }

  std::string why;
  if (!CheckRegularInput(bed_path, why)) {
    err = "cannot open " + bed_path + " (" + why + ")";
    return false;
  }
  FILE* bed = std::fopen(bed_path.c_str(), "rb");
  if (!bed) {
    err = "cannot open " + bed_path + " (" + std::strerror(errno) + ")";
    return false;
  }
  struct stat st;
  const int64_t sample_ct = static_cast<int64_t>(fam.size());
  const int64_t site_ct = static_cast<int64_t>(bim.size());
  const int64_t row_bytes = (sample_ct + 3) / 4;
  const int64_t expected = 3 + site_ct * row_bytes;
  unsigned char head[3] = {0, 0, 0};
  const size_t got = std::fread(head, 1, 3, bed);
  std::string problem;
  if (got < 3 || head[0] != 0x6c || head[1] != 0x1b) {
    problem = bed_path + " is not a PLINK .bed file (its first bytes are not 6c 1b)";
  } else if (head[2] != 0x01) {
    problem = bed_path + " is in sample-major order (mode byte " + std::to_string(head[2]) +
              "); only SNP-major .bed files can be read";
  } else if (fstat(fileno(bed), &st) != 0) {
    problem = "cannot read " + bed_path;
  } else if (st.st_size < expected) {
    problem = bed_path + " is truncated: " + std::to_string(st.st_size) +
              " bytes, where " + std::to_string(site_ct) + " sites of " +
              std::to_string(sample_ct) + " samples need " + std::to_string(expected);
  } else if (st.st_size > expected) {
    problem = bed_path + " is " + std::to_string(st.st_size) + " bytes, more than the " +
              std::to_string(expected) + " that " + std::to_string(site_ct) + " sites of " +
              std::to_string(sample_ct) +
              " samples need (corrupt, or the .bim and .fam files do not belong to it)";
  }
  if (!problem.empty()) {
    std::fclose(bed);
    err = problem;
    return false;
  }

  // Two copies per two-bit code; codes of four samples per byte, decoded by table.
  static const int16_t kCopies[4][2] = {{0, 0}, {GENO_MISSING, GENO_MISSING}, {0, 1}, {1, 1}};
  std::vector<unsigned char> row(static_cast<size_t>(row_bytes));
  const int64_t kept_ct = static_cast<int64_t>(table.input_index.size());
  const int64_t* column = table.input_index.data();
  std::vector<int16_t> values(static_cast<size_t>(kept_ct * 2));
  table.genotypes.reserve(static_cast<size_t>(site_ct * kept_ct * 2));
  std::string alleles;
  bool ok = true;
  // A .fam of 5 or 7 samples beside a .bed written for 6 gives the same length of rows: the
  // codes past the last sample (the padding of the last byte, which is written as 0) tell the
  // first, and codes of both first alleles at every site in the samples of the last byte hint
  // at the second.
  const int in_last = static_cast<int>(sample_ct - (row_bytes - 1) * 4);  // 1 .. 4
  const unsigned padding = in_last == 4 ? 0u : (0xffu << (2 * in_last)) & 0xffu;
  unsigned last_byte_codes = 0;  // the bits set in the last byte at any site
  for (int64_t s = 0; s < site_ct && ok; ++s) {
    if (std::fread(row.data(), 1, row.size(), bed) != row.size()) {
      err = "cannot read " + bed_path + " at site " + std::to_string(s + 1);
      ok = false;
      break;
    }
    if (row_bytes > 0 && (row[row_bytes - 1] & padding) != 0) {
      err = bed_path + ", site " + std::to_string(s + 1) + ": codes past the last of the " +
            std::to_string(sample_ct) + " samples of " + fam_path +
            " are set: the .bed holds more samples than the .fam lists (or is corrupt)";
      ok = false;
      break;
    }
    if (row_bytes > 0) last_byte_codes |= row[row_bytes - 1];
    for (int64_t s = 0; s < kept_ct; ++s) {
      const int64_t i = column[s];
      const int code = (row[i >> 2] >> ((i & 3) * 2)) & 3;
      values[2 * s] = kCopies[code][0];
      values[2 * s + 1] = kCopies[code][1];
    }
    const std::vector<std::string>& b = bim[s];
    alleles = b[4] + "," + b[5];
    ok = AddSite(table, opts, b[0], positions[s], b[1], alleles, values.data(), 2, 1, 1, err);
  }
  std::fclose(bed);
  // The last samples with both first alleles at every site, as samples the .bed does not hold
  // would read from the padding.
  int64_t unvaried = 0;
  for (int64_t i = sample_ct - 1; i >= (row_bytes - 1) * 4; --i) {
    if (((last_byte_codes >> (2 * (i & 3))) & 3u) != 0) break;
    ++unvaried;
  }
  if (ok && site_ct >= kUnvariedSites && unvaried > 0)
    Message("Warning: the last %lld sample%s of %s %s both copies of the first allele at every "
            "one of the %lld sites, as samples that the .bed does not hold would read: does the "
            ".fam list more samples than the .bed was written for?\n",
            static_cast<long long>(unvaried), unvaried == 1 ? "" : "s", fam_path.c_str(),
            unvaried == 1 ? "has" : "have", static_cast<long long>(site_ct));
  // A .bed file holds no phase.
  table.phased = 0;
  return ok;
}
