/*
 * Builds converter inputs, runs the converter inside the test process and turns its results into
 * values that tests can compare. VcfText only returns text, which must be on disk before RecodeVcf
 * or a conversion can read it, while WritePlink writes its three files itself. Convert takes
 * command-line arguments and captures both outputs; ReadInput stops at the filled table, which
 * SiteRows cuts into rows.
 */
#include "convert_fixture.h"

#include <htslib/vcf.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "base/message.h"
#include "support/support.h"

std::string VcfText(const std::vector<std::string>& samples, const std::vector<VcfSite>& sites) {
  std::string t =
      "##fileformat=VCFv4.2\n"
      "##contig=<ID=1>\n##contig=<ID=2>\n##contig=<ID=3>\n"
      "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
      "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
  for (const std::string& s : samples) t += "\t" + s;
  t += "\n";
  for (const VcfSite& s : sites) {
    t += s.chrom + "\t" + std::to_string(s.pos) + "\t" + s.id + "\t" + s.ref + "\t" + s.alt +
         "\t.\t.\t.\tGT";
    for (const std::string& g : s.gt) t += "\t" + g;
    t += "\n";
  }
  return t;
}

void RecodeVcf(const std::string& in, const std::string& out, const char* mode) {
  htsFile* fin = hts_open(in.c_str(), "r");
  if (!fin) throw std::runtime_error("cannot open " + in);
  bcf_hdr_t* hdr = bcf_hdr_read(fin);
  htsFile* fout = hts_open(out.c_str(), mode);
  if (!hdr || !fout || bcf_hdr_write(fout, hdr) < 0) throw std::runtime_error("cannot recode");
  bcf1_t* rec = bcf_init();
  while (bcf_read(fin, hdr, rec) == 0)
    if (bcf_write(fout, hdr, rec) < 0) throw std::runtime_error("cannot write " + out);
  bcf_destroy(rec);
  // Closing flushes what the writer still buffers, so a failed write may show only here.
  if (hts_close(fout) != 0) throw std::runtime_error("cannot close " + out);
  bcf_hdr_destroy(hdr);
  hts_close(fin);
}

void WritePlink(const std::string& prefix, const std::vector<std::string>& fam_lines,
                const std::vector<std::string>& bim_lines,
                const std::vector<std::vector<int>>& codes) {
  std::string fam, bim, bed = "\x6c\x1b\x01";
  for (const std::string& l : fam_lines) fam += l + "\n";
  for (const std::string& l : bim_lines) bim += l + "\n";
  for (const std::vector<int>& site : codes) {
    // Four samples share a byte, the first in the lowest two bits, and the size rounds up so that
    // each site starts on a new byte. Codes 0, 1, 2, 3, 0 give 0 + 4 + 32 + 192 = 228, then a byte
    // of 0.
    std::string row((site.size() + 3) / 4, '\0');
    for (size_t i = 0; i < site.size(); ++i)
      row[i / 4] = static_cast<char>(row[i / 4] | (site[i] << (2 * (i % 4))));
    bed += row;
  }
  WriteFile(prefix + ".fam", fam);
  WriteFile(prefix + ".bim", bim);
  WriteFile(prefix + ".bed", bed);
}

ConvertRun Convert(const std::vector<std::string>& args) {
  ConvertRun r{0, "", ""};
  r.err = CaptureStream([&](FILE* errors) {
    r.out = CaptureMessages([&]() { r.status = RunConvert(args, errors); });
  });
  return r;
}

bool ReadInput(const ConvertOptions& opts, SiteTable& table, std::string& err) {
  std::vector<PopmapEntry> popmap, reference;
  std::string header;
  if (!opts.popmap_path.empty() && !ReadPopmap(opts.popmap_path, popmap, header, err))
    return false;
  if (!opts.reference_path.empty() &&
      !ReadPopmap(opts.reference_path, reference, header, err, "reference"))
    return false;
  // Holds both popmaps by reference, so they must outlive the reader that receives it.
  const SamplesReady ready = [&](SiteTable& t, std::string& e) {
    return PrepareSamples(opts, popmap, reference, t, e);
  };
  const bool ok = opts.vcf_path.empty() ? ReadPlink(opts, table, ready, err)
                                        : ReadVcf(opts, table, ready, err);
  // A ploidy still 0 after a successful read becomes diploid.
  if (ok && table.ploidy == 0) SetPloidy(table, 2);
  return ok;
}

std::vector<std::vector<int>> SiteRows(const SiteTable& table) {
  std::vector<std::vector<int>> rows;
  // Genotypes lie site after site, n values each: with n = 6, site 2 takes elements 12 to 17.
  const int64_t n = RowCount(table);
  for (int64_t s = 0; s < SiteCount(table); ++s)
    rows.emplace_back(table.genotypes.begin() + s * n, table.genotypes.begin() + (s + 1) * n);
  return rows;
}

std::vector<std::string> FolderFiles(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  // The directory iterator promises no order, so sorting keeps comparisons stable.
  std::sort(names.begin(), names.end());
  return names;
}
