// VCF and BCF input (plain, gzipped or bgzipped), genotypes from GT.
#include <htslib/hts.h>
#include <htslib/kstring.h>
#include <htslib/vcf.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/input_file.h"
#include "convert/convert.h"

namespace {

// Everything the reader opens, released on every way out.
struct VcfHandles {
  htsFile* fp = nullptr;
  bcf_hdr_t* hdr = nullptr;
  bcf1_t* rec = nullptr;
  int32_t* gt = nullptr;
  int gt_room = 0;
  kstring_t line = {0, 0, nullptr};
  ~VcfHandles() {
    free(line.s);
    free(gt);
    if (rec) bcf_destroy(rec);
    if (hdr) bcf_hdr_destroy(hdr);
    if (fp) hts_close(fp);
  }
};

std::string SiteName(const bcf_hdr_t* hdr, const bcf1_t* rec) {
  return std::string(bcf_seqname_safe(hdr, rec)) + ":" + std::to_string(rec->pos + 1);
}

// Fields of a text line: its tabs plus one.
int64_t FieldCount(const kstring_t& s) {
  int64_t n = 1;
  const char* p = s.s;
  for (size_t k = 0; k < s.l; ++k) n += p[k] == '\t';
  return n;
}

// A copy without an allele: "." in the call, or no value at all where one should be.
inline bool CopyMissing(int32_t v) { return bcf_gt_is_missing(v) || v == bcf_int32_missing; }

// The number of copies of a call of at most width values (up to its end-of-vector mark), with
// the number of them that carry an allele in called.
inline int64_t CallLength(const int32_t* g, int64_t width, int64_t& called) {
  int64_t k = 0;
  called = 0;
  for (; k < width && g[k] != bcf_int32_vector_end; ++k) called += !CopyMissing(g[k]);
  return k;
}

}  // namespace

bool ReadVcf(const ConvertOptions& opts, SiteTable& table, const SamplesReady& ready,
             std::string& err) {
  const std::string& path = opts.vcf_path;
  VcfHandles h;
  std::string why;
  if (path != "-" && !CheckRegularInput(path, why)) {
    err = "cannot open the VCF file " + path + " (" + why + ")";
    return false;
  }
  errno = 0;
  // A file that cannot be opened is reported once, below, and not by the library as well.
  hts_set_log_level(HTS_LOG_OFF);
  h.fp = hts_open(path.c_str(), "r");
  // From here on the reading library reports hard errors itself; its warnings (contigs
  // missing from the header and the like) do not concern the genotypes.
  hts_set_log_level(HTS_LOG_ERROR);
  if (!h.fp) {
    err = "cannot open the VCF file " + path;
    if (errno) err += std::string(" (") + std::strerror(errno) + ")";
    return false;
  }
  const htsFormat* format = hts_get_format(h.fp);
  if (format->format != vcf && format->format != bcf) {
    err = path + " is not a VCF or BCF file";
    return false;
  }
  // A bgzipped file ends with an empty block; without it the file was cut short.
  if (format->compression == bgzf && hts_check_EOF(h.fp) == 0) {
    err = path + " is truncated: its end-of-file block is missing";
    return false;
  }
  h.hdr = bcf_hdr_read(h.fp);
  if (!h.hdr) {
    err = "cannot read the header of " + path +
          " (corrupt or truncated, or a sample named twice)";
    return false;
  }
  const int64_t sample_ct = bcf_hdr_nsamples(h.hdr);
  if (sample_ct == 0) {
    err = path + " holds no samples";
    return false;
  }
  table.sample_names.clear();
  for (int64_t s = 0; s < sample_ct; ++s) table.sample_names.push_back(h.hdr->samples[s]);
  table.family_ids.clear();
  if (opts.ploidy > 0) SetPloidy(table, opts.ploidy);
  if (!ready(table, err)) return false;
  KeepEveryColumnUnlessSet(table, sample_ct);
  const int64_t kept_ct = static_cast<int64_t>(table.input_index.size());
  const int64_t* column = table.input_index.data();

  h.rec = bcf_init();
  const bool text = format->format == vcf;
  std::vector<int16_t> values;  // one site's allele codes, [sample][copy]
  std::string id, alleles;
  const int tolerated = BCF_ERR_CTG_UNDEF | BCF_ERR_TAG_UNDEF;
  for (;;) {
    int ret;
    if (text) {
      ret = hts_getline(h.fp, '\n', &h.line);
      if (ret >= 0 && h.line.l == 0) continue;  // a blank line carries no site
      // A header line among the sites is the start of a second file: two files joined one
      // after the other (their compressed forms concatenated read as one), whose sites would
      // all come twice. A NUL byte cuts the line short for the parser, which would drop the
      // site as one without calls.
      if (ret >= 0 && h.line.s[0] == '#') {
        err = path + ", site " + std::to_string(table.sites_read + 1) +
              ": a header line among the sites (\"" +
              std::string(h.line.s, std::min<size_t>(h.line.l, 40)) +
              "\"): two VCF files one after the other? Convert one file at a time, or merge "
              "them first";
        return false;
      }
      if (ret >= 0 && std::memchr(h.line.s, '\0', h.line.l) != nullptr) {
        err = path + ", site " + std::to_string(table.sites_read + 1) +
              ": a NUL byte inside the line (a damaged file?)";
        return false;
      }
      if (ret >= 0) {
        const int64_t fields = FieldCount(h.line);
        if (fields > 9 + sample_ct) {
          err = path + ", site " + std::to_string(table.sites_read + 1) + ": " +
                std::to_string(fields) + " columns, more than the " +
                std::to_string(9 + sample_ct) + " of the header's samples";
          return false;
        }
        ret = vcf_parse(&h.line, h.hdr, h.rec) < 0 ? -2 : 0;
      }
    } else {
      ret = bcf_read(h.fp, h.hdr, h.rec);
    }
    if (ret == -1) break;
    if (ret < -1) {
      err = path + " is corrupt or truncated: site " + std::to_string(table.sites_read + 1) +
            " cannot be read";
      return false;
    }
    if (h.rec->errcode & ~tolerated) {
      err = path + " is malformed at site " + std::to_string(table.sites_read + 1) + " (" +
            SiteName(h.hdr, h.rec) + ")";
      return false;
    }
    if (bcf_unpack(h.rec, BCF_UN_STR) < 0) {
      err = path + " is corrupt at site " + std::to_string(table.sites_read + 1);
      return false;
    }
    const int64_t allele_ct = h.rec->n_allele;
    if (allele_ct > MAX_SITE_ALLELES) {
      err = "site " + SiteName(h.hdr, h.rec) + " has " + std::to_string(allele_ct) +
            " alleles, more than " + std::to_string(MAX_SITE_ALLELES);
      return false;
    }
    const char* chrom = bcf_seqname_safe(h.hdr, h.rec);
    const int64_t pos = h.rec->pos + 1;
    id = h.rec->d.id ? h.rec->d.id : ".";
    alleles.clear();
    for (int64_t a = 0; a < allele_ct; ++a) {
      if (a) alleles += ',';
      alleles += h.rec->d.allele[a];
    }

    const int n = bcf_get_genotypes(h.hdr, h.rec, &h.gt, &h.gt_room);
    if (n <= 0) {
      if (!AddSite(table, opts, chrom, pos, id, alleles, nullptr, allele_ct, 0, 0, err))
        return false;
      continue;
    }
    const int64_t width = n / sample_ct;  // the longest call's number of copies

    // The ploidy comes from the first call that is not wholly missing.
    if (table.ploidy == 0) {
      for (int64_t s = 0; s < kept_ct && table.ploidy == 0; ++s) {
        int64_t called = 0;
        const int64_t k = CallLength(h.gt + column[s] * width, width, called);
        if (called > 0) SetPloidy(table, static_cast<int>(k));
      }
    }
    const int64_t ploidy = table.ploidy;
    int64_t any_call = 0;
    int unphased = 0;
    if (ploidy > 0) {
      values.resize(static_cast<size_t>(kept_ct * ploidy));
      for (int64_t s = 0; s < kept_ct; ++s) {
        const int32_t* g = h.gt + column[s] * width;
        int16_t* out = values.data() + s * ploidy;
        int64_t called = 0;
        const int64_t k = CallLength(g, width, called);
        if (called == 0) {  // ".", "./." and the like: every copy missing
          for (int64_t j = 0; j < ploidy; ++j) out[j] = GENO_MISSING;
          continue;
        }
        if (k != ploidy) {
          err = "sample " + table.sample_names[s] + " has " + std::to_string(k) +
                " allele" + (k == 1 ? "" : "s") + " in its GT at site " +
                SiteName(h.hdr, h.rec) + ", where " +
                (opts.ploidy > 0 ? "--ploidy is " : "the earlier calls have ") +
                std::to_string(ploidy) + "; mixed ploidy cannot be converted";
          return false;
        }
        any_call = 1;
        int het = 0, all_phased = 1, first = -1;
        for (int64_t j = 0; j < ploidy; ++j) {
          const int32_t v = g[j];
          if (CopyMissing(v)) {
            out[j] = GENO_MISSING;
            continue;
          }
          const int64_t a = bcf_gt_allele(v);
          if (a < 0 || a >= allele_ct) {
            err = "sample " + table.sample_names[s] + " has allele " + std::to_string(a) +
                  " in its GT at site " + SiteName(h.hdr, h.rec) + ", which has " +
                  std::to_string(allele_ct) + " allele" + (allele_ct == 1 ? "" : "s");
            return false;
          }
          out[j] = static_cast<int16_t>(a);
          if (first < 0) first = static_cast<int>(a);
          else if (a != first) het = 1;
          if (j > 0 && !bcf_gt_is_phased(v)) all_phased = 0;
        }
        if (called == ploidy && het && !all_phased) unphased = 1;
      }
    }
    if (!AddSite(table, opts, chrom, pos, id, alleles, any_call ? values.data() : nullptr,
                 allele_ct, 1, unphased, err))
      return false;
  }
  return true;
}
