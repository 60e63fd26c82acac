// VCF and BCF input: genotypes from GT for any ploidy, missing and partly missing calls,
// multi-allelic sites, phase, the refusals of mixed ploidy and of corrupt files; plain,
// bgzipped and BCF files give the same table.
#include <gtest/gtest.h>

#include <filesystem>

#include "convert/convert.h"
#include "convert_fixture.h"
#include "support/support.h"

namespace {

using namespace std::string_literals;

using Rows = std::vector<std::vector<int>>;

// Reads a VCF text written to a fresh folder; the path is left in path.
bool ReadText(const std::string& text, SiteTable& table, std::string& err,
              ConvertOptions opts = ConvertOptions(), std::string* path = nullptr) {
  // A new folder for each call keeps inputs of different tests apart, although the file is named
  // in.vcf every time.
  const std::string p = MakeTempDir() + "/in.vcf";
  WriteFile(p, text);
  if (path) *path = p;
  // opts is a copy, so any vcf_path the caller had set is replaced here without changing the
  // caller's own options.
  opts.vcf_path = p;
  return ReadInput(opts, table, err);
}

const std::vector<std::string> kSamples = {"a", "b", "c"};

// Diploid: a multi-allelic site, wholly and partly missing calls, phased and unphased calls,
// a second chromosome.
const std::vector<VcfSite> kDiploid = {
    {"1", 100, "rs1", "A", "C,G", {"0/1", "./.", "2/2"}},
    {"1", 200, ".", "A", "C", {"0|1", "1/.", "1|1"}},
    {"2", 50, ".", "G", "T", {"1/0", ".", "0/0"}},
};

// One row per site, with the copies of a sample side by side: 3 samples of ploidy 2 give 6
// columns. A code is the allele number as written in GT, in the order written, so 1/0 stays 1, 0.
// A missing copy is -1: 1/. becomes 1, -1, and a lone "." is widened to -1, -1.
const Rows kDiploidRows = {
    {0, 1, -1, -1, 2, 2},
    {0, 1, 1, -1, 1, 1},
    {1, 0, -1, -1, 0, 0},
};

TEST(ConvertVcf, DiploidCallsBecomeAlleleCodesPerCopy) {
  SiteTable t;
  std::string err;
  ASSERT_TRUE(ReadText(VcfText(kSamples, kDiploid), t, err)) << err;
  EXPECT_EQ(t.sample_names, kSamples);
  EXPECT_EQ(t.ploidy, 2);
  EXPECT_EQ(t.phased, 0);  // a's 0/1 at 1:100
  EXPECT_EQ(SiteRows(t), kDiploidRows);
  EXPECT_EQ(t.chrom_names, (std::vector<std::string>{"1", "2"}));
  // Each entry is an index into chrom_names, so the third site, on chromosome 2, has index 1.
  EXPECT_EQ(t.site_chrom, (std::vector<int32_t>{0, 0, 1}));
  EXPECT_EQ(t.site_pos, (std::vector<int64_t>{100, 200, 50}));
  EXPECT_EQ(t.site_id, (std::vector<std::string>{"rs1", ".", "."}));
  // REF comes first and the ALT alleles follow, so an allele code counts from 0 into this list:
  // code 2 at the first site is G.
  EXPECT_EQ(t.site_alleles, (std::vector<std::string>{"A,C,G", "A,C", "G,T"}));
  EXPECT_EQ(t.sites_read, 3);
  // Counts allele copies, not calls: 2 for b's ./. at 1:100, 1 for its 1/. at 1:200 and 2 for its
  // "." at 2:50.
  EXPECT_EQ(t.missing_kept, 5);
  // No popmap is given, so the labels are the sample names and no populations are set.
  EXPECT_EQ(t.labels, kSamples);
  EXPECT_EQ(t.has_pops, 0);
}

TEST(ConvertVcf, BgzippedVcfAndBcfGiveTheSameTableAsPlainText) {
  const std::string dir = MakeTempDir();
  const std::string plain = dir + "/in.vcf";
  WriteFile(plain, VcfText(kSamples, kDiploid));
  RecodeVcf(plain, dir + "/in.vcf.gz", "wz");
  RecodeVcf(plain, dir + "/in.bcf", "wb");
  for (const std::string name : {"in.vcf.gz", "in.bcf"}) {
    ConvertOptions o;
    o.vcf_path = dir + "/" + name;
    // A new table for each format, so that nothing left from the first read can satisfy the checks
    // of the second.
    SiteTable t;
    std::string err;
    ASSERT_TRUE(ReadInput(o, t, err)) << name << ": " << err;
    EXPECT_EQ(SiteRows(t), kDiploidRows) << name;
    EXPECT_EQ(t.site_pos, (std::vector<int64_t>{100, 200, 50})) << name;
    EXPECT_EQ(t.site_alleles, (std::vector<std::string>{"A,C,G", "A,C", "G,T"})) << name;
    EXPECT_EQ(t.site_id, (std::vector<std::string>{"rs1", ".", "."})) << name;
    EXPECT_EQ(t.chrom_names, (std::vector<std::string>{"1", "2"})) << name;
    EXPECT_EQ(t.phased, 0) << name;
  }
}

TEST(ConvertVcf, PloidyComesFromTheNumberOfAllelesInGT) {
  struct Case {
    const char* name;
    std::vector<VcfSite> sites;
    int ploidy;
    int phased;
    Rows rows;
  };
  // Two samples each, so a row has twice the ploidy in columns. A wholly missing call does not
  // settle the ploidy: with ./. first and the haploid calls 0 and 1 after it, the ploidy is 1 and
  // ./. shrinks to a single -1. Homozygous calls written with / leave phased at 1, as do sites
  // without any call; a heterozygous call such as 0/1 sets it to 0.
  const std::vector<Case> cases = {
      {"haploid",
       {{"1", 1, ".", "A", "C", {"0", "1"}},
        {"1", 2, ".", "A", "C", {".", "1"}},
        {"1", 3, ".", "A", "C,G", {"2", "0"}}},
       1, 1,
       {{0, 1}, {-1, 1}, {2, 0}}},
      {"tetraploid",
       {{"1", 1, ".", "A", "C", {"0/0/1/1", "./././."}},
        {"1", 2, ".", "A", "C,G", {"0/1/./2", "1/1/1/1"}},
        {"1", 3, ".", "A", "C", {".", "0/0/0/1"}}},
       4, 0,
       {{0, 0, 1, 1, -1, -1, -1, -1}, {0, 1, -1, 2, 1, 1, 1, 1}, {-1, -1, -1, -1, 0, 0, 0, 1}}},
      {"phased tetraploid",
       {{"1", 1, ".", "A", "C", {"0|0|1|1", "1|1|1|1"}},
        {"1", 2, ".", "A", "C", {"0/0/0/0", "1|0|0|0"}}},
       4, 1,
       {{0, 0, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 1, 0, 0, 0}}},
      {"phased diploid with unphased homozygotes",
       {{"1", 1, ".", "A", "C", {"0|1", "1/1"}}, {"1", 2, ".", "A", "C", {"1|0", "0|0"}}},
       2, 1,
       {{0, 1, 1, 1}, {1, 0, 0, 0}}},
      {"wholly missing calls first: diploid",
       {{"1", 1, ".", "A", "C", {"./.", "./."}}, {"1", 2, ".", "A", "C", {"0/1", "1/1"}}},
       2, 0,
       {{-1, -1, -1, -1}, {0, 1, 1, 1}}},
      {"wholly missing calls first: haploid",
       {{"1", 1, ".", "A", "C", {"./.", "."}}, {"1", 2, ".", "A", "C", {"0", "1"}}},
       1, 1,
       {{-1, -1}, {0, 1}}},
      {"no call at all: diploid",
       {{"1", 1, ".", "A", "C", {".", "./."}}},
       2, 1,
       {{-1, -1, -1, -1}}},
  };
  for (const Case& c : cases) {
    SiteTable t;
    std::string err;
    ASSERT_TRUE(ReadText(VcfText({"p", "q"}, c.sites), t, err)) << c.name << ": " << err;
    EXPECT_EQ(t.ploidy, c.ploidy) << c.name;
    EXPECT_EQ(t.phased, c.phased) << c.name;
    EXPECT_EQ(SiteRows(t), c.rows) << c.name;
  }
}

TEST(ConvertVcf, GivenPloidyAppliesToSitesWithoutCalls) {
  ConvertOptions o;
  // The first site has only ".", which tells nothing about the ploidy; its row must still hold
  // four missing copies.
  o.ploidy = 4;
  SiteTable t;
  std::string err;
  ASSERT_TRUE(ReadText(VcfText({"p"}, {{"1", 1, ".", "A", "C", {"."}},
                                      {"1", 2, ".", "A", "C", {"0/1/1/1"}}}),
                       t, err, o))
      << err;
  EXPECT_EQ(SiteRows(t), (Rows{{-1, -1, -1, -1}, {0, 1, 1, 1}}));
}

TEST(ConvertVcf, MixedPloidyIsRefusedNamingTheSampleAndTheSite) {
  struct Case {
    std::vector<VcfSite> sites;
    int ploidy;
    std::string err;
  };
  // A ploidy of 0 leaves the number to be taken from the calls; otherwise the message names
  // --ploidy. In the third case the wholly missing calls at 1:100 set nothing, p's 0/0/1 sets 3,
  // and q's 1/. is refused in the same line: a partly missing call counts with all its places,
  // here 2.
  const std::vector<Case> cases = {
      {{{"1", 100, ".", "A", "C", {"0/1", "1"}}},
       0,
       "sample q has 1 allele in its GT at site 1:100, where the earlier calls have 2; mixed "
       "ploidy cannot be converted"},
      {{{"1", 100, ".", "A", "C", {"0", "0"}}, {"2", 7, ".", "A", "C", {"0/1", "0"}}},
       0,
       "sample p has 2 alleles in its GT at site 2:7, where the earlier calls have 1; mixed "
       "ploidy cannot be converted"},
      {{{"1", 100, ".", "A", "C", {"./.", "./."}}, {"1", 200, ".", "A", "C", {"0/0/1", "1/."}}},
       0,
       "sample q has 2 alleles in its GT at site 1:200, where the earlier calls have 3; mixed "
       "ploidy cannot be converted"},
      {{{"1", 100, ".", "A", "C", {"0/0/1/1", "0/1"}}},
       2,
       "sample p has 4 alleles in its GT at site 1:100, where --ploidy is 2; mixed ploidy "
       "cannot be converted"},
  };
  for (const Case& c : cases) {
    ConvertOptions o;
    o.ploidy = c.ploidy;
    SiteTable t;
    std::string err;
    EXPECT_FALSE(ReadText(VcfText({"p", "q"}, c.sites), t, err, o));
    EXPECT_EQ(err, c.err);
  }
}

TEST(ConvertVcf, AlleleBeyondTheSiteIsRefused) {
  SiteTable t;
  std::string err;
  // Codes start at 0 for REF, so a site with A and C takes 0 and 1 only. p's 0/1 passes, and the
  // message must name q.
  EXPECT_FALSE(ReadText(VcfText({"p", "q"}, {{"1", 100, ".", "A", "C", {"0/1", "0/2"}}}), t, err));
  EXPECT_EQ(err, "sample q has allele 2 in its GT at site 1:100, which has 2 alleles");
}

TEST(ConvertVcf, SitesWithoutGTAreDroppedAndCounted) {
  // Three ways a line can look: a FORMAT without GT, GT beside another field, and a line that ends
  // at INFO. The blank line at the end must not count as a site.
  const std::string text =
      "##fileformat=VCFv4.2\n##contig=<ID=1>\n"
      "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
      "##FORMAT=<ID=DP,Number=1,Type=Integer,Description=\"Depth\">\n"
      "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tp\tq\n"
      "1\t10\t.\tA\tC\t.\t.\t.\tDP\t3\t4\n"
      "1\t20\t.\tA\tC\t.\t.\t.\tGT:DP\t0/1:3\t1/1:4\n"
      "1\t30\t.\tA\tC\t.\t.\t.\n"
      "\n";
  SiteTable t;
  std::string err;
  ASSERT_TRUE(ReadText(text, t, err)) << err;
  // Sites read include the dropped ones: those at 10 and 30 are dropped, and only the one at 20
  // reaches the rows.
  EXPECT_EQ(t.sites_read, 3);
  EXPECT_EQ(t.dropped_nogt, 2);
  EXPECT_EQ(SiteRows(t), (Rows{{0, 1, 1, 1}}));
}

TEST(ConvertVcf, CorruptOrTruncatedFilesAreRefused) {
  const std::string dir = MakeTempDir();
  const std::string good = VcfText(kSamples, kDiploid);
  const std::string plain = dir + "/good.vcf";
  WriteFile(plain, good);
  RecodeVcf(plain, dir + "/good.vcf.gz", "wz");
  RecodeVcf(plain, dir + "/good.bcf", "wb");
  const std::string gz = ReadFileText(dir + "/good.vcf.gz");
  const std::string bcf = ReadFileText(dir + "/good.bcf");
  // The empty block at the end of a bgzipped file is 28 bytes.
  ASSERT_GT(gz.size(), 28u);
  // Eight bytes a third of the way in are changed and the end-of-file block stays whole, so the
  // damage cannot be reported as a missing end block. XOR with a nonzero value is sure to change
  // every byte it touches.
  std::string flipped = bcf;
  for (size_t k = bcf.size() / 3; k < bcf.size() / 3 + 8; ++k) flipped[k] ^= 0x5a;

  struct Case {
    std::string name;
    std::string content;
    std::string err;  // after the path
  };
  // The header and the first site, so that a line added after it is site 2 in the messages.
  const std::string head = good.substr(0, good.find("1\t200"));
  // The long line has 9 fixed columns and 4 calls, 13 against 9 + 3 = 12. In the doubled files the
  // first copy holds 3 sites, so the second header is met as site 4; gz + gz still ends in an
  // end-of-file block and passes the truncation check. The NUL case needs the s suffix: as a plain
  // literal the text would end at the NUL.
  const std::vector<Case> cases = {
      {"text.vcf", "hello world\n", " is not a VCF or BCF file"},
      {"empty.vcf", "", " is not a VCF or BCF file"},
      {"cut.vcf.gz", gz.substr(0, gz.size() / 2),
       " is truncated: its end-of-file block is missing"},
      {"noeof.vcf.gz", gz.substr(0, gz.size() - 28),
       " is truncated: its end-of-file block is missing"},
      {"noeof.bcf", bcf.substr(0, bcf.size() - 28),
       " is truncated: its end-of-file block is missing"},
      {"short_line.vcf", head + "1\t200\t.\tA\tC\t.\t.\t.\tGT\t0|1\t1/.\n",
       " is corrupt or truncated: site 2 cannot be read"},
      {"cut_call.vcf", head + "1\t200\t.\tA\tC\t.\t.\t.\tGT\t0|1\t1/.\t1|",
       " is corrupt or truncated: site 2 cannot be read"},
      {"bad_call.vcf", head + "1\t200\t.\tA\tC\t.\t.\t.\tGT\t0|1\t1/x\t1|1\n",
       " is corrupt or truncated: site 2 cannot be read"},
      {"long_line.vcf", head + "1\t200\t.\tA\tC\t.\t.\t.\tGT\t0|1\t1/.\t1|1\t0/0\n",
       ", site 2: 13 columns, more than the 12 of the header's samples"},
      {"no_samples.vcf",
       "##fileformat=VCFv4.2\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n"
       "1\t5\t.\tA\tC\t.\t.\t.\n",
       " holds no samples"},
      {"no_header_line.vcf", "##fileformat=VCFv4.2\n",
       "cannot read the header of "},
      // Two files one after the other: the second one's header among the sites.
      {"two_files.vcf", good + good,
       ", site 4: a header line among the sites (\"##fileformat=VCFv4.2\"): two VCF files one "
       "after the other? Convert one file at a time, or merge them first"},
      {"two_files.vcf.gz", gz + gz,
       ", site 4: a header line among the sites (\"##fileformat=VCFv4.2\"): two VCF files one "
       "after the other? Convert one file at a time, or merge them first"},
      {"nul_byte.vcf", head + "1\t200\t.\tA\tC\t.\t.\t.\tGT\t0|1\0\t1/.\t1|1\n"s,
       ", site 2: a NUL byte inside the line (a damaged file?)"},
  };
  for (const Case& c : cases) {
    const std::string path = dir + "/" + c.name;
    WriteFile(path, c.content);
    ConvertOptions o;
    o.vcf_path = path;
    SiteTable t;
    std::string err;
    EXPECT_FALSE(ReadInput(o, t, err)) << c.name;
    // The header message has the path in its middle, the others start with it; a text beginning
    // with "cannot" marks the first kind.
    if (c.err.rfind("cannot", 0) == 0)
      EXPECT_EQ(err, c.err + path + " (corrupt or truncated, or a sample named twice)") << c.name;
    else
      EXPECT_EQ(err, path + c.err) << c.name;
  }
  // A damaged compressed block: the reader must stop with an error, not give a table.
  const std::string path = dir + "/flipped.bcf";
  WriteFile(path, flipped);
  ConvertOptions o;
  o.vcf_path = path;
  SiteTable t;
  std::string err;
  EXPECT_FALSE(ReadInput(o, t, err));
  // The exact wording is left open, since it depends on where the reader meets the damage; the
  // path and the word "corrupt" are required.
  EXPECT_NE(err.find(path), std::string::npos) << err;
  EXPECT_NE(err.find("corrupt"), std::string::npos) << err;

  // t and err are reused from the failed read above, so the exact comparison also shows that the
  // old message is replaced, not added to.
  o.vcf_path = dir + "/absent.vcf";
  EXPECT_FALSE(ReadInput(o, t, err));
  EXPECT_EQ(err, "cannot open the VCF file " + dir + "/absent.vcf (No such file or directory)");
}

}  // namespace
