// Fixtures of the converter tests: VCF texts and their compressed forms, PLINK filesets, and
// in-process runs of the converter.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "convert/convert.h"

// One VCF data line: CHROM POS ID REF ALT, then the GT of every sample (QUAL, FILTER and INFO
// are ".", FORMAT is GT).
struct VcfSite {
  std::string chrom;
  int64_t pos;
  std::string id;
  std::string ref;
  std::string alt;
  std::vector<std::string> gt;
};

// A whole VCF text: header (contigs 1, 2 and 3, the GT format line) and the sites.
std::string VcfText(const std::vector<std::string>& samples, const std::vector<VcfSite>& sites);
// Rewrites a VCF file through htslib's own writer: mode "wz" bgzipped VCF, "wb" BCF.
void RecodeVcf(const std::string& in, const std::string& out, const char* mode);

// A PLINK fileset prefix.bed/.bim/.fam. codes[s][i] is the two-bit code of sample i at site s
// (0 both first allele, 1 missing, 2 one of each, 3 both second allele).
void WritePlink(const std::string& prefix, const std::vector<std::string>& fam_lines,
                const std::vector<std::string>& bim_lines,
                const std::vector<std::vector<int>>& codes);

// The outcome of one in-process conversion.
struct ConvertRun {
  int status;
  std::string out;  // the summary (Message)
  std::string err;  // the error stream
};
ConvertRun Convert(const std::vector<std::string>& args);

// Reads an input into a table as the converter does (labels and populations included).
bool ReadInput(const ConvertOptions& opts, SiteTable& table, std::string& err);

// The genotypes of the table as [site][row] vectors, for comparisons.
std::vector<std::vector<int>> SiteRows(const SiteTable& table);

// Names of the files in a folder, sorted (hidden ones included).
std::vector<std::string> FolderFiles(const std::string& dir);
