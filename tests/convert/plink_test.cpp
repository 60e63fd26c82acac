// PLINK binary filesets: the two-bit codes in SNP-major order, family IDs as populations, and
// the refusal of files that do not fit together.
#include <gtest/gtest.h>

#include "convert/convert.h"
#include "convert_fixture.h"
#include "support/support.h"

namespace {

using Rows = std::vector<std::vector<int>>;

const std::vector<std::string> kFam = {"popA s1 0 0 1 -9", "popB s2 0 0 2 -9",
                                       "popA s3 0 0 1 -9", "popC\ts4\t0\t0\t2\t1",
                                       "popB s5 0 0 0 -9"};
const std::vector<std::string> kBim = {"1 rs1 0 1000 A G", "1\trs2\t0\t2000\tC\tT",
                                       "2 rs3 0.5 500 G A"};
// Five samples, so that the second byte of each site is partly padding.
const std::vector<std::vector<int>> kCodes = {{0, 1, 2, 3, 0}, {3, 3, 2, 0, 2}, {1, 1, 1, 1, 1}};
const Rows kRows = {
    {0, 0, -1, -1, 0, 1, 1, 1, 0, 0},
    {1, 1, 1, 1, 0, 1, 0, 0, 0, 1},
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
};

std::string Fileset() {
  const std::string prefix = MakeTempDir() + "/set";
  WritePlink(prefix, kFam, kBim, kCodes);
  return prefix;
}

TEST(ConvertPlink, FixtureBytesFollowTheDocumentedLayout) {
  // Site 1: samples 1-4 in one byte from the lowest bits, 00 01 10 11 -> 0xe4; sample 5 in
  // the next. Site 2: 11 11 10 00 -> 0x2f, then 10 -> 0x02. Site 3: 01 four times -> 0x55.
  const std::string prefix = Fileset();
  EXPECT_EQ(ReadFileText(prefix + ".bed"),
            std::string("\x6c\x1b\x01\xe4\x00\x2f\x02\x55\x01", 9));
}

// --subset takes each kept sample's codes from its own place in the bytes: s2 and s4 are the
// second and fourth two-bit codes of the first byte, s5 the first of the second.
TEST(ConvertPlink, SubsetTakesTheCodesOfTheKeptSamples) {
  const std::string prefix = Fileset();
  WriteFile(prefix + ".pops", "s5,x\ns2,y\ns4,x\n");
  ConvertOptions o;
  o.bed_prefix = prefix;
  o.popmap_path = prefix + ".pops";
  o.subset = 1;
  SiteTable t;
  std::string err;
  ASSERT_TRUE(ReadInput(o, t, err)) << err;
  EXPECT_EQ(t.sample_names, (std::vector<std::string>{"s2", "s4", "s5"}));
  EXPECT_EQ(t.family_ids, (std::vector<std::string>{"popB", "popC", "popB"}));
  EXPECT_EQ(t.dropped_samples, 2);
  EXPECT_EQ(t.pops, (std::vector<int>{1, 2, 2}));  // numbered in sample order: y, x
  EXPECT_EQ(SiteRows(t), (Rows{{-1, -1, 1, 1, 0, 0}, {1, 1, 0, 0, 0, 1}, {-1, -1, -1, -1, -1, -1}}));
}

TEST(ConvertPlink, CodesBecomeAlleleCopiesAndFamilyIDsPopulations) {
  ConvertOptions o;
  o.bed_prefix = Fileset() + ".bed";  // a named .bed file is taken as its prefix
  SiteTable t;
  std::string err;
  ASSERT_TRUE(ReadInput(o, t, err)) << err;
  EXPECT_EQ(t.sample_names, (std::vector<std::string>{"s1", "s2", "s3", "s4", "s5"}));
  EXPECT_EQ(t.ploidy, 2);
  EXPECT_EQ(t.phased, 0);
  EXPECT_EQ(SiteRows(t), kRows);
  EXPECT_EQ(t.chrom_names, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(t.site_chrom, (std::vector<int32_t>{0, 0, 1}));
  EXPECT_EQ(t.site_pos, (std::vector<int64_t>{1000, 2000, 500}));
  EXPECT_EQ(t.site_id, (std::vector<std::string>{"rs1", "rs2", "rs3"}));
  EXPECT_EQ(t.site_alleles, (std::vector<std::string>{"A,G", "C,T", "G,A"}));
  EXPECT_EQ(t.has_pops, 1);
  EXPECT_EQ(t.pops, (std::vector<int>{1, 2, 1, 3, 2}));
  EXPECT_EQ(t.pop_names, (std::vector<std::string>{"popA", "popB", "popC"}));
  EXPECT_EQ(t.missing_kept, 12);
}

TEST(ConvertPlink, FiltersApplyAsToVcfSites) {
  ConvertOptions o;
  o.bed_prefix = Fileset();
  o.filter_maf = 1;
  o.min_maf = 0.3;  // site 1: 3 of 8 calls off the major allele, site 2: 4 of 10, site 3: none
  SiteTable t;
  std::string err;
  ASSERT_TRUE(ReadInput(o, t, err)) << err;
  EXPECT_EQ(SiteRows(t), (Rows{kRows[0], kRows[1]}));
  EXPECT_EQ(t.dropped_maf, 1);
  o.min_maf = 0.38;
  SiteTable u;
  ASSERT_TRUE(ReadInput(o, u, err)) << err;
  EXPECT_EQ(u.site_id, (std::vector<std::string>{"rs2"}));
}

TEST(ConvertPlink, FilesetsThatDoNotFitAreRefused) {
  struct Case {
    const char* name;
    std::string bed;              // empty: the good one
    std::vector<std::string> fam;  // empty: the good one
    std::vector<std::string> bim;
    const char* remove;  // extension of a file to delete, or null
    std::string err;     // "@" stands for the prefix
  };
  const std::string good("\x6c\x1b\x01\xe4\x00\x2f\x02\x55\x01", 9);
  const std::vector<Case> cases = {
      {"magic", std::string("\x6c\x1c\x01", 3) + good.substr(3), {}, {}, nullptr,
       "@.bed is not a PLINK .bed file (its first bytes are not 6c 1b)"},
      {"empty bed", std::string(), {}, {}, nullptr,
       "@.bed is not a PLINK .bed file (its first bytes are not 6c 1b)"},
      {"sample-major", std::string("\x6c\x1b\x00", 3) + good.substr(3), {}, {}, nullptr,
       "@.bed is in sample-major order (mode byte 0); only SNP-major .bed files can be read"},
      {"truncated", good.substr(0, 8), {}, {}, nullptr,
       "@.bed is truncated: 8 bytes, where 3 sites of 5 samples need 9"},
      {"longer", good + "\x55", {}, {}, nullptr,
       "@.bed is 10 bytes, more than the 9 that 3 sites of 5 samples need (corrupt, or the "
       ".bim and .fam files do not belong to it)"},
      // Nine samples take three bytes per site (six, like five, would take two).
      {"fam of another set", good,
       {"a 1 0 0 0 0", "a 2 0 0 0 0", "a 3 0 0 0 0", "a 4 0 0 0 0", "a 5 0 0 0 0",
        "a 6 0 0 0 0", "a 7 0 0 0 0", "a 8 0 0 0 0", "a 9 0 0 0 0"},
       {}, nullptr, "@.bed is truncated: 9 bytes, where 3 sites of 9 samples need 12"},
      {"bim columns", good, {}, {"1 rs1 0 1000 A G", "1 rs2 2000 C T", "2 rs3 0 500 G A"},
       nullptr, "@.bim, line 2: 5 columns where 6 are expected"},
      {"bim position", good, {}, {"1 rs1 0 1000 A G", "1 rs2 0 12x C T", "2 rs3 0 500 G A"},
       nullptr, "@.bim, site 2: position \"12x\" is not a whole number of base pairs"},
      {"fam columns", good, {"a b 0 0 0"}, {}, nullptr,
       "@.fam, line 1: 5 columns where 6 are expected"},
      {"no fam", good, {}, {}, ".fam", "cannot open @.fam (No such file or directory)"},
      {"no bim", good, {}, {}, ".bim", "cannot open @.bim (No such file or directory)"},
      {"no bed", good, {}, {}, ".bed", "cannot open @.bed (No such file or directory)"},
  };
  for (const Case& c : cases) {
    const std::string prefix = MakeTempDir() + "/set";
    WritePlink(prefix, c.fam.empty() ? kFam : c.fam, c.bim.empty() ? kBim : c.bim, kCodes);
    WriteFile(prefix + ".bed", c.bed);
    if (c.remove) std::remove((prefix + c.remove).c_str());
    ConvertOptions o;
    o.bed_prefix = prefix;
    SiteTable t;
    std::string err;
    EXPECT_FALSE(ReadInput(o, t, err)) << c.name;
    std::string want = c.err;
    want.replace(want.find('@'), 1, prefix);
    EXPECT_EQ(err, want) << c.name;
  }
  // A .bed written for six samples beside the .fam of five: the rows are as long, and the
  // sixth sample's codes stand where the padding is.
  {
    const std::string prefix = MakeTempDir() + "/set";
    WritePlink(prefix, {"a 1 0 0 0 0", "a 2 0 0 0 0", "a 3 0 0 0 0", "a 4 0 0 0 0",
                        "a 5 0 0 0 0", "a 6 0 0 0 0"},
               kBim, {{0, 1, 2, 3, 0, 0}, {3, 3, 2, 0, 2, 2}, {1, 1, 1, 1, 1, 1}});
    WriteFile(prefix + ".fam", "a 1 0 0 0 0\na 2 0 0 0 0\na 3 0 0 0 0\na 4 0 0 0 0\na 5 0 0 0 0\n");
    ConvertOptions o;
    o.bed_prefix = prefix;
    SiteTable t;
    std::string err;
    EXPECT_FALSE(ReadInput(o, t, err));
    EXPECT_EQ(err, prefix + ".bed, site 2: codes past the last of the 5 samples of " + prefix +
                       ".fam are set: the .bed holds more samples than the .fam lists (or is "
                       "corrupt)");
  }
  // A fam without samples.
  const std::string prefix = MakeTempDir() + "/set";
  WritePlink(prefix, {}, kBim, {});
  ConvertOptions o;
  o.bed_prefix = prefix;
  SiteTable t;
  std::string err;
  EXPECT_FALSE(ReadInput(o, t, err));
  EXPECT_EQ(err, prefix + ".fam holds no sample");
}

// The .fam of seven samples beside a .bed written for six: the seventh reads the padding, both
// first alleles at every site, and is named in a warning (from 20 sites on).
TEST(ConvertPlink, SamplesThatReadOnlyThePaddingAreNamed) {
  const std::string prefix = MakeTempDir() + "/set";
  std::vector<std::string> fam, bim;
  for (int i = 1; i <= 7; ++i) fam.push_back("a " + std::to_string(i) + " 0 0 0 0");
  std::vector<std::vector<int>> codes;
  for (int s = 1; s <= 20; ++s) {
    bim.push_back("1 rs" + std::to_string(s) + " 0 " + std::to_string(100 * s) + " A G");
    codes.push_back({s % 4, (s + 1) % 4, 2, 3, 0, 2, 0});
  }
  WritePlink(prefix, fam, bim, codes);
  ConvertOptions o;
  o.bed_prefix = prefix;
  SiteTable t;
  std::string err;
  bool read = false;
  const std::string said = CaptureMessages([&] { read = ReadInput(o, t, err); });
  EXPECT_TRUE(read) << err;
  EXPECT_EQ(said, "Warning: the last 1 sample of " + prefix + ".fam has both copies of the first "
                  "allele at every one of the 20 sites, as samples that the .bed does not hold "
                  "would read: does the .fam list more samples than the .bed was written for?\n");
  // With one of its codes set somewhere, nothing is said.
  codes[7][6] = 2;
  WritePlink(prefix, fam, bim, codes);
  EXPECT_EQ(CaptureMessages([&] { read = ReadInput(o, t, err); }), "");
  EXPECT_TRUE(read) << err;
}

}  // namespace
