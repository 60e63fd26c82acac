// The converter's command line: every refusal names the problem, and the values arrive.
#include <gtest/gtest.h>

#include "convert/convert.h"

namespace {

// Gives argument lists straight to ParseConvertArgs and checks both outcomes: a refused line
// returns false and leaves one exact message in err, an accepted line fills a ConvertOptions. The
// refusals are a table that pairs args, written without a program name, with the expected err. The
// later tests read the fields after accepted lines, one of them parsed into an object that an
// earlier parse has filled, and check PlinkPrefix on plain paths. The files named in the accepted
// lines are not created here, so parsing alone must not depend on them.
struct BadLine {
  std::vector<std::string> args;
  std::string err;
};

// The rows hold one fault apiece, so the message does not depend on which check runs first. That
// is why --cm-per-mb -1 and 0 come with --linkage: the row without it expects the message about
// the missing option instead.
TEST(ConvertOptions, RefusesBadCommandLines) {
  const std::vector<BadLine> cases = {
      {{"--vcf", "a.vcf"}, "give the output folder with -o DIR"},
      {{"-o", "d"},
       "give exactly one input, --vcf FILE or --bed PREFIX (see quorven-convert --help)"},
      {{"--vcf", "a", "--bed", "b", "-o", "d"},
       "give exactly one input, --vcf FILE or --bed PREFIX (see quorven-convert --help)"},
      {{"--vcf", "a", "-o"}, "option -o needs a value"},
      {{"--vcf", "a", "-o", "d", "--frobnicate"},
       "unknown option --frobnicate (see quorven-convert --help)"},
      {{"--vcf", "a", "-o", "d", "--max-missing", "1.5"},
       "--max-missing needs a share from 0 to 1, not 1.5"},
      {{"--vcf", "a", "-o", "d", "--max-missing", "-0.1"},
       "--max-missing needs a share from 0 to 1, not -0.1"},
      {{"--vcf", "a", "-o", "d", "--min-maf", "x"}, "--min-maf needs a share from 0 to 1, not x"},
      {{"--vcf", "a", "-o", "d", "--min-maf", "0.1x"},
       "--min-maf needs a share from 0 to 1, not 0.1x"},
      {{"--vcf", "a", "-o", "d", "--thin", "0"},
       "--thin needs a whole number of base pairs above 0, not 0"},
      {{"--vcf", "a", "-o", "d", "--thin", "10kb"},
       "--thin needs a whole number of base pairs above 0, not 10kb"},
      {{"--vcf", "a", "-o", "d", "--ploidy", "0"},
       "--ploidy needs a whole number from 1 to 1000, not 0"},
      {{"--vcf", "a", "-o", "d", "--ploidy", "2.5"},
       "--ploidy needs a whole number from 1 to 1000, not 2.5"},
      {{"--vcf", "a", "-o", "d", "--cm-per-mb", "2"},
       "--cm-per-mb sets the scale of the map distances and needs --linkage"},
      {{"--vcf", "a", "-o", "d", "--linkage", "--cm-per-mb", "-1"},
       "--cm-per-mb needs a number above 0, not -1"},
      {{"--vcf", "a", "-o", "d", "--linkage", "--cm-per-mb", "0"},
       "--cm-per-mb needs a number above 0, not 0"},
      {{"--vcf", "a", "-o", "d", "--subset"},
       "--subset keeps the samples that the popmap names and needs --popmap"},
      {{"--vcf", "a", "-o", "d", "--reference-freqs"},
       "--reference-freqs takes the allele frequencies from the reference samples and needs "
       "--reference"},
      {{"--vcf", "a", "-o", "d", "--reference"}, "option --reference needs a value"},
      {{"--bed", "p", "-o", "d", "--ploidy", "4"},
       "PLINK .bed files hold diploid genotypes; --ploidy cannot be changed for them"},
      {{"--vcf", "a", "-o", "d", "--location-column", "3"},
       "--location-column takes the locations from a column of the popmap and needs --popmap"},
      {{"--vcf", "a", "-o", "d", "--popmap", "p", "--location-column"},
       "option --location-column needs a value"},
      {{"--vcf", "a", "-o", "d", "--popmap", "p", "--location-column", ""},
       "--location-column needs the number or the name of a column of the popmap"},
      {{"--vcf", "a", "-o", "d", "--popmap", "p", "--location-column", "3", "--locations"},
       "--locations takes the populations as the locations, --location-column a column of the "
       "popmap: give one of them"},
      {{"--vcf", "a", "-o", "d", "--popmap", "p", "--location-column", "site", "--linkage"},
       "--location-column asks for the location prior, which the linkage model (--linkage) "
       "does not take"},
  };
  for (const BadLine& c : cases) {
    // Fresh for each row: the second and third rows expect the same text, so an err carried over
    // from one would let the other pass without a message of its own.
    ConvertOptions opts;
    std::string err;
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    // EXPECT lets the loop go on after a failure, and the joined words tell which row it was.
    EXPECT_FALSE(ParseConvertArgs(c.args, opts, err)) << line;
    EXPECT_EQ(err, c.err) << line;
  }
}

TEST(ConvertOptions, ValuesArriveAndFiltersStayOffUnlessGiven) {
  ConvertOptions opts;
  std::string err;
  ASSERT_TRUE(ParseConvertArgs({"--vcf", "in.vcf.gz", "-o", "out"}, opts, err)) << err;
  EXPECT_EQ(opts.vcf_path, "in.vcf.gz");
  EXPECT_EQ(opts.out_dir, "out");
  // 0 can only mean "not given", as --ploidy refuses anything below 1; the same holds for thin_bp
  // and --thin.
  EXPECT_EQ(opts.ploidy, 0);
  EXPECT_EQ(opts.filter_missing, 0);
  EXPECT_EQ(opts.filter_maf, 0);
  EXPECT_EQ(opts.thin_bp, 0);
  EXPECT_EQ(opts.linkage, 0);
  EXPECT_EQ(opts.rename, 0);

  // The same opts still holds vcf_path from the parse above. Accepting --bed here shows that the
  // old value does not count as a second input.
  ASSERT_TRUE(ParseConvertArgs({"--bed", "set", "--popmap", "p.tsv", "--max-missing", "0",
                                "--min-maf", "0.05", "--thin", "5000", "--linkage",
                                "--cm-per-mb", "1.5", "--rename", "-o", "dir"},
                               opts, err))
      << err;
  EXPECT_EQ(opts.bed_prefix, "set");
  EXPECT_EQ(opts.popmap_path, "p.tsv");
  // A share of 0 is a valid limit, so max_missing alone could not tell "--max-missing 0" from no
  // filter; the separate flag does.
  EXPECT_EQ(opts.filter_missing, 1);
  EXPECT_EQ(opts.max_missing, 0.0);
  EXPECT_EQ(opts.filter_maf, 1);
  EXPECT_EQ(opts.min_maf, 0.05);
  EXPECT_EQ(opts.thin_bp, 5000);
  EXPECT_EQ(opts.linkage, 1);
  EXPECT_EQ(opts.cm_per_mb, 1.5);
  EXPECT_EQ(opts.rename, 1);
  EXPECT_EQ(opts.out_dir, "dir");
}

// The line has neither an input nor -o, which would refuse it without -h.
TEST(ConvertOptions, HelpNeedsNothingElse) {
  ConvertOptions opts;
  std::string err;
  ASSERT_TRUE(ParseConvertArgs({"--thin", "5", "-h"}, opts, err));
  EXPECT_EQ(opts.help, 1);
}

// One extension goes at most: "x.bed.bed" becomes "x.bed". ".bed" stays whole, since cutting it
// would leave an empty prefix, and ".vcf" is no part of a fileset.
TEST(ConvertOptions, PlinkPrefixDropsOneKnownExtension) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"data/set", "data/set"},     {"data/set.bed", "data/set"}, {"set.bim", "set"},
      {"set.fam", "set"},           {"set.vcf", "set.vcf"},       {"x.bed.bed", "x.bed"},
      {".bed", ".bed"},
  };
  for (const auto& c : cases) EXPECT_EQ(PlinkPrefix(c.first), c.second) << c.first;
}

}  // namespace
