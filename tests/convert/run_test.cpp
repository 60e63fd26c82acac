// Whole conversions: the summary of what was read, dropped and kept; refusals that leave
// nothing in the output folder; the executable's exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>

#include "convert/convert.h"
#include "convert_fixture.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;

// Runs whole conversions and compares the exit status, the text on both output streams and the
// files written, mostly character for character. Inputs are built in a fresh temporary folder with
// VcfText, WritePlink or WriteFile; then Convert, or RunProgram with the built executable where
// relative names or the real process matter, gives back status, out and err. An accepted run is
// checked through its summary and data.txt, a refused one through its message and an untouched or
// absent output folder. Several tests convert twice into one folder, and there the order of the
// runs is part of what is tested.
TEST(ConvertRun, SummaryStatesWhatEachFilterDropped) {
  const std::string in = MakeTempDir();
  // Missing share 0 / 0.5 / 0 / 0 / 0 / 0; minor allele share 0.25 / - / 0 / 0.25 / 0.5 / 0.5;
  // 1:450 lies 50 bp after the kept 1:400.
  WriteFile(in + "/in.vcf", VcfText({"p", "q"}, {{"1", 100, ".", "A", "C", {"0/1", "0/0"}},
                                                 {"1", 150, ".", "A", "C", {"0/1", "./."}},
                                                 {"1", 300, ".", "A", "C", {"0/0", "0/0"}},
                                                 {"1", 400, ".", "A", "C", {"0/1", "1/1"}},
                                                 {"1", 450, ".", "A", "C", {"0/1", "0/1"}},
                                                 {"2", 10, ".", "A", "C", {"0/1", "1/0"}}}));
  const std::string out = in + "/out";
  // Each filter takes a different site: 1:150 has 2 of 4 copies missing, 1:300 does not vary,
  // 1:450 is too close to 1:400. Left are 1:100, 1:400 and 2:10; the last is kept although its
  // position is the smallest, since distances count within a chromosome.
  const ConvertRun r = Convert({"--vcf", in + "/in.vcf", "--max-missing", "0.25", "--min-maf",
                                "0.1", "--thin", "100", "-o", out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The 12 allele copies are 3 kept loci times 2 samples times 2 copies. The missing call stood at
  // the dropped site 1:150, so the share is 0.
  EXPECT_EQ(r.out, "Input: " + in +
                       "/in.vcf (VCF), 2 samples, ploidy 2, unphased\n"
                       "Sites read: 6\n"
                       "  dropped, missing share above 0.25: 1\n"
                       "  dropped, minor allele share below 0.1: 1\n"
                       "  dropped, closer than 100 bp to the last kept site: 1\n"
                       "Loci kept: 3\n"
                       "Loci per chromosome:\n"
                       "  1: 2\n"
                       "  2: 1\n"
                       "Missing share of the kept genotypes: 0.0000 (0 of 12 allele copies)\n"
                       "Wrote data.txt, mainparams, extraparams, loci.tsv to " +
                       out + "\n");
  // A sample has one row per allele copy, in the order of the call: q's 1/0 at 2:10 puts 1 in its
  // first row and 0 in its second. Without populations the alleles follow the label directly.
  EXPECT_EQ(ReadFileText(out + "/data.txt"),
            "1:100 1:400 2:10\n"
            "p 0 0 0\n"
            "p 1 1 1\n"
            "q 0 1 1\n"
            "q 0 1 0\n");
}

// A PLINK fileset whose sample names cannot all be labels: one too long, one used twice (in
// two families, which the format allows).
std::string BadLabelSet() {
  const std::string prefix = MakeTempDir() + "/set";
  // The codes of the first site are both copies of the first allele, one of each, both of the
  // second, and missing, so the four samples cover the four codes. "sample_number_1" has 15
  // characters, over the limit of 11. Two of the four samples share f1, which is just the half
  // that makes family IDs populations.
  WritePlink(prefix, {"f1 sample_number_1 0 0 0 -9", "f1 ok 0 0 0 -9", "f2 b 0 0 0 -9",
                      "f3 b 0 0 0 -9"},
             {"1 m1 0 10 A G", "1 m2 0 20 C T"}, {{0, 2, 3, 1}, {2, 2, 0, 0}});
  // The prefix lies in a new folder on each call, so the tests that use it can put their output
  // beside it without meeting each other's files.
  return prefix;
}

TEST(ConvertRun, LabelsThatDoNotFitAreRefusedBeforeTheGenotypesAreRead) {
  const std::string prefix = BadLabelSet();
  WriteFile(prefix + ".bed", "");  // never read: it would be refused as no .bed file
  const std::string out = fs::path(prefix).parent_path().string() + "/out";
  const ConvertRun r = Convert({"--bed", prefix, "-o", out});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // Both samples called "b" are listed, not just the second, because neither name is unique.
  EXPECT_EQ(r.err,
            "Error: 3 sample names cannot be used as labels of at most 11 characters, unique "
            "and without spaces: convert with --rename to give them new labels (listed in "
            "labels.tsv), or rename them in the input:\n"
            "  sample 1 \"sample_number_1\": longer than 11 characters\n"
            "  sample 3 \"b\": name used more than once\n"
            "  sample 4 \"b\": name used more than once\n");
  EXPECT_FALSE(FileExists(out));
}

TEST(ConvertRun, RenamedLabelsAreWrittenWithTheNamesTheyStandFor) {
  const std::string prefix = BadLabelSet();
  const std::string out = fs::path(prefix).parent_path().string() + "/out";
  const ConvertRun r = Convert({"--bed", prefix, "--rename", "-o", out});
  ASSERT_EQ(r.status, 0) << r.err;
  // A new label is "ind" and the sample's place among all samples, not a count of the renamed
  // ones: "ok" keeps its name, and the next label is ind3, not ind2.
  EXPECT_EQ(ReadFileText(out + "/labels.tsv"),
            "label\tsample\nind1\tsample_number_1\nok\tok\nind3\tb\nind4\tb\n");
  // Family f1 holds the first two samples, so the population column reads 1, 1, 2, 3. The missing
  // call of ind4 is written as -9 in both of its rows.
  EXPECT_EQ(ReadFileText(out + "/data.txt"),
            "m1 m2\n"
            "ind1 1 0 0\n"
            "ind1 1 0 1\n"
            "ok 1 0 0\n"
            "ok 1 1 1\n"
            "ind3 2 1 0\n"
            "ind3 2 1 0\n"
            "ind4 3 -9 0\n"
            "ind4 3 -9 0\n");
  // The new tables are named twice: beside the count they explain, and in the closing list of
  // files written. Three of four samples were renamed, since "ok" fits.
  EXPECT_NE(r.out.find("\nPopulations: 3, from the family IDs, numbered in order of appearance "
                       "(populations.tsv)\nRenamed samples: 3 (labels.tsv)\nWrote data.txt, "
                       "mainparams, extraparams, loci.tsv, labels.tsv, populations.tsv to "),
            std::string::npos)
      << r.out;
}

TEST(ConvertRun, RefusalsLeaveNothingInTheOutputFolder) {
  const std::string in = MakeTempDir();
  WriteFile(in + "/in.vcf", VcfText({"a", "b"}, {{"1", 10, ".", "A", "C", {"0/0", "0/0"}},
                                                 {"1", 20, ".", "A", "C", {"0/0", "0/1"}}}));
  WriteFile(in + "/tetra.vcf",
            VcfText({"a", "b"}, {{"1", 10, ".", "A", "C", {"0/0/1/1", "0/0/0/1"}}}));
  WriteFile(in + "/pops.tsv", "a 1\nb 2\nz 3\n");
  // An output folder with an earlier conversion in it keeps it as it was.
  const std::string out = in + "/out";
  fs::create_directory(out);
  // The text is no real data file, so any rewriting of data.txt would show in the comparison
  // below.
  WriteFile(out + "/data.txt", "earlier\n");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The refusals come from different stages: the popmap against the sample names, the filters, the
  // model against the calls, opening the input, and the command line. With --min-maf 0.3 both
  // sites fall, as their minor allele shares are 0 and 1 of 4, or 0.25.
  const std::vector<Case> cases = {
      {{"--vcf", in + "/in.vcf", "--popmap", in + "/pops.tsv"},
       "Error: the popmap " + in + "/pops.tsv names 1 sample that the input does not hold:\n  z "
       "(line 3)\n"},
      {{"--vcf", in + "/in.vcf", "--min-maf", "0.3"},
       "Error: no site is left to convert (2 read, every one dropped)\n"},
      {{"--vcf", in + "/tetra.vcf", "--linkage"},
       "Error: the linkage model needs phased genotypes unless they are diploid, and these "
       "4-copy calls are unphased\n"},
      {{"--vcf", in + "/absent.vcf"},
       "Error: cannot open the VCF file " + in + "/absent.vcf (No such file or directory)\n"},
      {{"--vcf", in + "/in.vcf", "--thin"},
       "Error: --thin needs a whole number of base pairs above 0, not -o\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // The output option goes last on purpose: in the row that ends in --thin, "-o" is taken as the
    // value of --thin, and the message quotes it.
    args.insert(args.end(), {"-o", out});
    const ConvertRun r = Convert(args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    // The list shows that no file was added, and the content below that the old one was not
    // rewritten; either check alone would miss the other case.
    EXPECT_EQ(FolderFiles(out), (std::vector<std::string>{"data.txt"}));
    EXPECT_EQ(ReadFileText(out + "/data.txt"), "earlier\n");
  }
  // A new folder is not even created.
  const ConvertRun r = Convert({"--vcf", in + "/in.vcf", "--min-maf", "0.3", "-o", in + "/new"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(FileExists(in + "/new"));
}

// Input files that are not regular files (a folder, a device, a pipe without a writer) are
// refused before they are read, and a popmap beyond the stated limit too: soon, with status 1
// and nothing written.
TEST(ConvertRun, InputsThatAreNotRegularFilesAreRefused) {
  const std::string in = MakeTempDir();
  WriteFile(in + "/in.vcf", VcfText({"a", "b"}, {{"1", 10, ".", "A", "C", {"0/0", "0/1"}}}));
  // Opening a pipe for reading normally blocks until a writer appears, and none ever does here. A
  // converter that simply opened its input would hang instead of ending with status 1.
  ASSERT_EQ(mkfifo((in + "/pipe").c_str(), 0644), 0);
  fs::create_directory(in + "/folder");
  // A popmap of 256 MiB and one byte, its room never written (a sparse file).
  {
    const int fd = open((in + "/huge.tsv").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // One byte past the limit is the smallest size that must be refused. The length is set without
    // writing data, so the test needs hardly any disk space.
    ASSERT_EQ(ftruncate(fd, (int64_t{256} << 20) + 1), 0);
    close(fd);
  }
  for (const char* name : {"a.bed", "a.bim", "a.fam"}) WriteFile(in + "/" + name, "");
  // mkfifo fails if the path exists, so the empty a.fam of the loop has to go first. The other two
  // files stay, and the expected message then names a.fam alone.
  unlink((in + "/a.fam").c_str());
  ASSERT_EQ(mkfifo((in + "/a.fam").c_str(), 0644), 0);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--vcf", "pipe"}, "Error: cannot open the VCF file pipe (it is a pipe, not a regular file)\n"},
      {{"--vcf", "folder"}, "Error: cannot open the VCF file folder (it is a folder)\n"},
      {{"--vcf", "/dev/zero"},
       "Error: cannot open the VCF file /dev/zero (it is a device, not a regular file)\n"},
      {{"--vcf", "in.vcf", "--popmap", "pipe"},
       "Error: cannot open the popmap pipe (it is a pipe, not a regular file)\n"},
      {{"--vcf", "in.vcf", "--popmap", "folder"},
       "Error: cannot open the popmap folder (it is a folder)\n"},
      {{"--vcf", "in.vcf", "--popmap", "/dev/zero"},
       "Error: cannot open the popmap /dev/zero (it is a device, not a regular file)\n"},
      {{"--vcf", "in.vcf", "--popmap", "huge.tsv"},
       "Error: cannot open the popmap huge.tsv (it is larger than 256 MiB, the limit of such a "
       "file)\n"},
      {{"--bed", "a"}, "Error: cannot open a.fam (it is a pipe, not a regular file)\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", "out"});
    // The program runs inside the input folder, so the names in the table, such as "pipe", are
    // relative and come back in the messages as they were typed. /dev/zero never ends, so it too
    // must be refused without being read through.
    const RunResult r = RunProgram(in, args, QUORVEN_CONVERT_BINARY, 30);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(FileExists(in + "/out")) << c.err;
  }
}

// labels.tsv and populations.tsv are written only when a conversion has something to put in them.
// One left from an earlier run would describe labels or populations that the new data.txt does not
// use, so the later run has to remove it.
TEST(ConvertRun, ALaterConversionLeavesNoTableOfTheEarlierOneBehind) {
  const std::string in = MakeTempDir();
  WriteFile(in + "/in.vcf", VcfText({"a", "b"}, {{"1", 10, ".", "A", "C", {"0/0", "0/1"}},
                                                 {"1", 20, ".", "A", "C", {"1/1", "0/1"}}}));
  WriteFile(in + "/names.tsv", "a\tnorth\nb\tsouth\n");
  WriteFile(in + "/numbers.tsv", "a\t4\nb\t2\n");
  const std::string out = in + "/out";
  // The expected names stand in alphabetical order, and the comparison with FolderFiles depends on
  // that order.
  const std::vector<std::string> plain = {"data.txt", "extraparams", "loci.tsv", "mainparams"};
  struct Case {
    std::vector<std::string> second;  // the options of the second conversion
    std::vector<std::string> files;   // what the folder then holds
    std::string removed;              // the summary's last line
    std::string row;                  // the first genotype row of data.txt
  };
  // Both tables are named on one line when both go; the rows that write one of them again expect
  // the other name alone.
  const std::string both =
      "Removed the older labels.tsv, populations.tsv, which this conversion does not write\n";
  // The genotypes are the same in each row, so the first data row differs by its population column
  // alone: absent without a popmap, 4 as the number given, 1 as the number assigned to "north".
  const std::vector<Case> cases = {
      {{}, plain, both, "a 0 1"},
      // Integers are the numbers themselves: no table of names.
      {{"--popmap", in + "/numbers.tsv"}, plain, both, "a 4 0 1"},
      {{"--rename"}, {"data.txt", "extraparams", "labels.tsv", "loci.tsv", "mainparams"},
       "Removed the older populations.tsv, which this conversion does not write\n", "a 0 1"},
      {{"--popmap", in + "/names.tsv"},
       {"data.txt", "extraparams", "loci.tsv", "mainparams", "populations.tsv"},
       "Removed the older labels.tsv, which this conversion does not write\n", "a 1 0 1"},
  };
  for (const Case& c : cases) {
    // Starting from an empty place keeps the rows independent: the first conversion always writes
    // all six files, whatever the previous row removed.
    fs::remove_all(out);
    const ConvertRun first =
        Convert({"--vcf", in + "/in.vcf", "--popmap", in + "/names.tsv", "--rename", "-o", out});
    ASSERT_EQ(first.status, 0) << first.err;
    // Without both tables in place, the checks after the second conversion could pass with nothing
    // to remove; hence ASSERT.
    ASSERT_EQ(FolderFiles(out), (std::vector<std::string>{"data.txt", "extraparams", "labels.tsv",
                                                          "loci.tsv", "mainparams",
                                                          "populations.tsv"}));
    std::vector<std::string> args = {"--vcf", in + "/in.vcf", "-o", out};
    args.insert(args.end(), c.second.begin(), c.second.end());
    const ConvertRun r = Convert(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FolderFiles(out), c.files) << c.removed;
    // The output ends in a newline, so the search for the line break before the last line starts
    // one character ahead of it. What follows that break is the last line with its own newline, as
    // in the table.
    const size_t last = r.out.rfind('\n', r.out.size() - 2);
    EXPECT_EQ(r.out.substr(last + 1), c.removed);
    const std::string data = ReadFileText(out + "/data.txt");
    // The locus line "1:10 1:20" and its newline take 10 characters, so a search from index 10
    // finds the end of the second line. The piece compared is the locus line and the first
    // genotype row.
    EXPECT_EQ(data.substr(0, data.find('\n', 10) + 1), "1:10 1:20\n" + c.row + "\n");
  }
  // A conversion that is refused touches no table of the earlier one.
  const ConvertRun refused = Convert({"--vcf", in + "/in.vcf", "--min-maf", "0.9", "-o", out});
  EXPECT_EQ(refused.status, 1);
  // This relies on the last row of the table: it converted with names.tsv and so left a
  // populations.tsv in the folder. A row added after it must leave one too. No site can reach a
  // minor allele share of 0.9, so the refused run gets as far as the filters.
  EXPECT_TRUE(FileExists(out + "/populations.tsv"));
}

// The integers 1 and 2 are taken as the population numbers. "lowland" gets 3, which neither of
// them uses, although it comes second in the popmap.
TEST(ConvertRun, APopmapMixingIntegersAndNamesKeepsTheIntegers) {
  const std::string in = MakeTempDir();
  WriteFile(in + "/in.vcf", VcfText({"a", "b", "c", "d"},
                                    {{"1", 10, ".", "A", "C", {"0/0", "0/1", "1/1", "0/0"}}}));
  WriteFile(in + "/pops.tsv", "a\t2\nb\tlowland\nc\t1\nd\t2\n");
  const std::string out = in + "/out";
  const ConvertRun r = Convert({"--vcf", in + "/in.vcf", "--popmap", in + "/pops.tsv", "-o", out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFileText(out + "/data.txt"),
            "1:10\na 2 0\na 2 0\nb 3 0\nb 3 1\nc 1 1\nc 1 1\nd 2 0\nd 2 0\n");
  // One real name is enough for the table to be written, and it then lists the integers too, each
  // as its own name.
  EXPECT_EQ(ReadFileText(out + "/populations.tsv"), "population\tname\n1\t1\n2\t2\n3\tlowland\n");
  EXPECT_NE(r.out.find("\nPopulations: 3, from the popmap, integers kept as numbers, the other "
                       "names numbered in order of appearance (populations.tsv)\n"),
            std::string::npos)
      << r.out;
}

// The counterpart of the refused tetraploid file above: four copies per call as there, but
// separated by "|", so the order of the copies is known and linkage can be modelled.
TEST(ConvertRun, PhasedPolyploidCallsMayUseTheLinkageModel) {
  const std::string in = MakeTempDir();
  WriteFile(in + "/in.vcf",
            VcfText({"a", "b"}, {{"1", 10, ".", "A", "C", {"0|0|1|1", "0|0|0|1"}},
                                   {"1", 30, ".", "A", "C", {"1|0|1|1", "0|0|0|0"}}}));
  const ConvertRun r = Convert({"--vcf", in + "/in.vcf", "--linkage", "-o", in + "/out"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string main = ReadFileText(in + "/out/mainparams");
  EXPECT_NE(main.find("\n#define PLOIDY 4\n"), std::string::npos);
  EXPECT_NE(main.find("\n#define PHASED 1\n"), std::string::npos);
  EXPECT_EQ(main.find("MARKOVPHASE"), std::string::npos);
  // The second line holds the map distances: -1 for the first locus of the chromosome, which has
  // none before it, then 20 bp as 0.00002, one unit per million base pairs. Phased copies keep
  // their rows: a's calls 0|0|1|1 and 1|0|1|1 give 0 1, 0 0, 1 1, 1 1.
  EXPECT_EQ(ReadFileText(in + "/out/data.txt"),
            "1:10 1:30\n-1 0.00002\n"
            "a 0 1\na 0 0\na 1 1\na 1 1\n"
            "b 0 0\nb 0 0\nb 0 0\nb 1 0\n");
}

// --subset leaves out the samples the popmap does not name, before anything is counted: the
// minor allele share is that of the samples kept, and their genotypes come from their own
// columns of the input.
TEST(ConvertRun, SubsetKeepsOnlyThePopmapsSamples) {
  const std::string in = MakeTempDir();
  // Site 1 varies only in the dropped samples x and y; site 2 in the kept ones.
  WriteFile(in + "/in.vcf", VcfText({"x", "a", "y", "b c"},
                                    {{"1", 100, ".", "A", "C", {"1/1", "0/0", "0/1", "0/0"}},
                                     {"1", 900000, ".", "A", "G", {"0/0", "0/1", "0/0", "1/1"}}}));
  // The popmap names "b c" before "a", the input the other way round. Populations are numbered in
  // the order of the input's samples, so Coast is 1 although it comes last here.
  WriteFile(in + "/pops.tsv", "sample\tpopulation\nb c\tHigh plateau\na\tCoast\n");
  const std::string out = in + "/out";
  // With all four samples site 1 would pass, with 3 of 8 copies C; among a and "b c" it has none
  // and falls. Site 2 has 3 of 4 copies G among the kept, a minor share of 0.25. The space in "b
  // c" makes --rename necessary.
  const ConvertRun r = Convert({"--vcf", in + "/in.vcf", "--popmap", in + "/pops.tsv",
                                "--subset", "--rename", "--min-maf", "0.1", "-o", out});
  ASSERT_EQ(r.status, 0) << r.err;
  // rfind from position 0 can match only at the start, so this compares the beginning of the
  // summary, including the order in which samples, popmap and sites are reported.
  EXPECT_EQ(r.out.rfind("Input: " + in + "/in.vcf (VCF), 4 samples, ploidy 2, unphased\n"
                        "  dropped, not named in the popmap (--subset): 2\n"
                        "Samples kept: 2\n"
                        "Popmap: its first line, \"sample\tpopulation\", names the columns and "
                        "was skipped\n"
                        "Sites read: 2\n"
                        "  dropped, minor allele share below 0.1: 1\n"
                        "Loci kept: 1\n",
                        0),
            0u)
      << r.out;
  // "b c" is the fourth sample of the input and the second kept: its label is ind2.
  EXPECT_EQ(ReadFileText(out + "/data.txt"), "1:900000\na 1 0\na 1 1\nind2 2 1\nind2 2 1\n");
  EXPECT_EQ(ReadFileText(out + "/populations.tsv"),
            "population\tname\n1\tCoast\n2\tHigh plateau\n");
  EXPECT_EQ(ReadFileText(out + "/labels.tsv"), "label\tsample\na\ta\nind2\tb c\n");
  // The parameter file must count the samples kept, not the four of the input, to agree with the
  // rows of data.txt.
  EXPECT_NE(ReadFileText(out + "/mainparams").find("\n#define NUMINDS 2\n"), std::string::npos);

  // Without --subset the popmap must name every sample, and the message says how to leave
  // them out; a list of many is cut after 20.
  std::vector<std::string> names;
  std::vector<std::string> calls;
  for (int k = 1; k <= 24; ++k) {
    names.push_back("n" + std::to_string(k));
    calls.push_back("0/1");
  }
  WriteFile(in + "/many.vcf", VcfText(names, {{"1", 10, ".", "A", "C", calls}}));
  WriteFile(in + "/one.tsv", "n3,North\n");
  const ConvertRun refused =
      Convert({"--vcf", in + "/many.vcf", "--popmap", in + "/one.tsv", "-o", in + "/out2"});
  EXPECT_EQ(refused.status, 1);
  std::string want = "Error: the popmap " + in +
                     "/one.tsv gives no population for 23 samples of the input; convert with "
                     "--subset to leave them out:";
  // Of 24 samples only n3 has a population, so 23 are missing. The 20 listed are n1 to n21 without
  // n3, and n22 to n24 are the 3 left for the closing line.
  for (int k = 1; k <= 24 && k <= 21; ++k)
    if (k != 3) want += "\n  n" + std::to_string(k);
  EXPECT_EQ(refused.err, want + "\n  and 3 more\n");
  EXPECT_FALSE(FileExists(in + "/out2"));
}

// PLINK family IDs are populations only where they group the samples.
TEST(ConvertRun, FamilyIdsThatGroupNoSamplesGiveNoPopulations) {
  // The rows stand around the limit of one half: 0 and 2 of 5 samples share an ID, which is too
  // few, while 4 of 5 are enough. One ID for all is refused separately, as it separates nothing
  // though everyone shares it. The numeric IDs keep their own numbers, so that row mentions no
  // populations.tsv.
  const struct {
    std::vector<std::string> fids;
    int has_pops;
    std::string said;
  } cases[] = {
      {{"s1", "s2", "s3", "s4", "s5"}, 0,
       "Populations: none: the 5 samples have 5 family IDs, and only 0 of them share theirs "
       "with another sample (family IDs become populations when at least half do); give "
       "--popmap FILE for populations\n"},
      {{"f1", "f1", "s3", "s4", "s5"}, 0,
       "Populations: none: the 5 samples have 4 family IDs, and only 2 of them share theirs "
       "with another sample (family IDs become populations when at least half do); give "
       "--popmap FILE for populations\n"},
      {{"0", "0", "0", "0", "0"}, 0,
       "Populations: none: every sample has the same family ID; give --popmap FILE for "
       "populations\n"},
      {{"f1", "f1", "f2", "f2", "s5"}, 1,
       "Populations: 3, from the family IDs, numbered in order of appearance "
       "(populations.tsv)\n"},
      {{"7", "7", "8", "8", "9"}, 1, "Populations: 3, from the family IDs, their numbers as written\n"},
  };
  for (const auto& c : cases) {
    const std::string prefix = MakeTempDir() + "/set";
    std::vector<std::string> fam;
    for (size_t i = 0; i < c.fids.size(); ++i)
      fam.push_back(c.fids[i] + " s" + std::to_string(i + 1) + " 0 0 0 -9");
    // s1 has both copies of the first allele, so its first row ends in 0 in each case and differs
    // only in the population column.
    WritePlink(prefix, fam, {"1 m1 0 10 A G"}, {{0, 2, 3, 1, 0}});
    const std::string out = prefix + "_out";
    const ConvertRun r = Convert({"--bed", prefix, "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    // The leading newline ties the text to the start of a line.
    EXPECT_NE(r.out.find("\n" + c.said), std::string::npos) << c.fids[0] << "\n" << r.out;
    EXPECT_NE(ReadFileText(out + "/mainparams").find("\n#define POPDATA " +
                                                     std::to_string(c.has_pops) + "\n"),
              std::string::npos)
        << c.fids[0];
    // The data rows hold a population column exactly when there are populations.
    const std::string data = ReadFileText(out + "/data.txt");
    // Cuts out the second line, the first row of s1: it starts after the first newline and its
    // length is the distance to the second one less 1. With populations it reads "s1 1 0", or "s1
    // 7 0" where the ID is itself a number; without, "s1 0".
    EXPECT_EQ(data.substr(data.find('\n') + 1, data.find('\n', data.find('\n') + 1) -
                                                    data.find('\n') - 1),
              c.has_pops ? "s1 " + std::string(c.fids[0] == "7" ? "7" : "1") + " 0" : "s1 0")
        << c.fids[0];
  }
}

// Each input that cannot be opened is named once, and nothing else is said.
TEST(ConvertRun, EachMissingInputIsOneMessage) {
  const std::string in = MakeTempDir();
  // Both absent files are reported in one run, so the user need not correct one name to learn of
  // the other.
  RunResult r = RunProgram(in, {"--vcf", "absent.vcf", "--popmap", "nopops.tsv", "-o", "out"},
                           QUORVEN_CONVERT_BINARY);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Error: cannot open the VCF file absent.vcf (No such file or directory)\n"
            "Error: cannot open the popmap nopops.tsv (No such file or directory)\n");
  // With the .fam in place, the .bed and .bim are the missing parts of the fileset. They are
  // expected in that order, with the reference after them.
  WriteFile(in + "/set.fam", "f s 0 0 0 -9\n");
  r = RunProgram(in, {"--bed", "set", "--reference", "ref.tsv", "-o", "out"},
                 QUORVEN_CONVERT_BINARY);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Error: cannot open set.bed (No such file or directory)\n"
            "Error: cannot open set.bim (No such file or directory)\n"
            "Error: cannot open the reference ref.tsv (No such file or directory)\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(FileExists(in + "/out"));
}

// Many sites close together draw a warning that names the two remedies, unless the linkage
// model is chosen or thinning spaces them out.
TEST(ConvertRun, DenseSitesWarnOfLinkageDisequilibrium) {
  const std::string in = MakeTempDir();
  // 30 sites 2 kb apart on chromosome 1 (29 close pairs), then 10 sites 50 kb apart on 2.
  std::vector<VcfSite> sites;
  // The two calls give C a share of 1 in 4 here and 3 in 4 on chromosome 2, so the sites vary and
  // are not dropped as uniform.
  for (int k = 0; k < 30; ++k) sites.push_back({"1", 1000 + 2000 * k, ".", "A", "C", {"0/1", "0/0"}});
  for (int k = 0; k < 10; ++k) sites.push_back({"2", 1000 + 50000 * k, ".", "A", "C", {"0/1", "1/1"}});
  WriteFile(in + "/dense.vcf", VcfText({"a", "b"}, sites));
  const std::string warning =
      "Warning: 29 of the 40 kept sites lie within 10 kb of the kept site before them. Linkage "
      "disequilibrium between such close sites counts one signal many times, and ln P(D) then "
      "rises with every K. Either use the linkage model (convert with --linkage, which writes "
      "the map distances), or prune the sites: --thin 10000 keeps one site per 10 kb, or prune "
      "them by linkage disequilibrium before converting\n";
  // Each remedy is tried alone. Thinning by 10000 keeps every fifth site of chromosome 1, from
  // 1000 to 51000: six sites, exactly 10 kb apart.
  const struct {
    std::vector<std::string> extra;
    bool warned;
  } cases[] = {{{}, true}, {{"--linkage"}, false}, {{"--thin", "10000"}, false}};
  int k = 0;
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--vcf", in + "/dense.vcf", "-o", in + "/o" + std::to_string(k++)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ConvertRun r = Convert(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The first check wants the whole text, counts included; the second makes sure that where no
    // warning is due there is none of another wording either.
    EXPECT_EQ(r.out.find(warning) != std::string::npos, c.warned) << r.out;
    EXPECT_EQ(r.out.find("Warning") != std::string::npos, c.warned) << r.out;
  }
  // 19 close pairs among 40 sites: below the count that draws the warning.
  sites.erase(sites.begin() + 20, sites.begin() + 30);
  // The erased sites leave 20 on chromosome 1, thus 19 close pairs. Ten distant ones on chromosome
  // 3 bring the total back to 40, so the count of close pairs is what changes against the case
  // above.
  for (int j = 0; j < 10; ++j) sites.push_back({"3", 1000 + 50000 * j, ".", "A", "C", {"0/1", "1/1"}});
  WriteFile(in + "/sparse.vcf", VcfText({"a", "b"}, sites));
  const ConvertRun r = Convert({"--vcf", in + "/sparse.vcf", "-o", in + "/o9"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
}

// Help is a success: status 0, and the usage text goes to the standard output, with no input or
// output folder given.
TEST(ConvertRun, HelpPrintsTheUsage) {
  const ConvertRun r = Convert({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ConvertUsage());
  EXPECT_NE(r.out.find("quorven-convert --vcf FILE [options] -o DIR\n"), std::string::npos);
  EXPECT_NE(r.out.find("quorven-convert --bed PREFIX [options] -o DIR\n"), std::string::npos);
}

// Convert reports a status as a value; here it is the exit status of the process that counts,
// since scripts see nothing else.
TEST(ConvertRun, TheExecutableEndsWithStatusOneOnBadInputAndZeroWhenDone) {
  const std::string in = MakeTempDir();
  RunResult r = RunProgram(in, {"--vcf", "absent.vcf", "-o", "out"}, QUORVEN_CONVERT_BINARY);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Error: cannot open the VCF file absent.vcf (No such file or directory)\n"),
            std::string::npos)
      << r.err;
  // The folder must be absent after the refusal, and the second run below creates it under the
  // same name.
  EXPECT_FALSE(FileExists(in + "/out"));

  WriteFile(in + "/in.vcf", VcfText({"a"}, {{"1", 10, ".", "A", "C", {"0/1"}}}));
  r = RunProgram(in, {"--vcf", "in.vcf", "-o", "out"}, QUORVEN_CONVERT_BINARY);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Input: in.vcf (VCF), 1 sample, ploidy 2, unphased\n", 0), 0u) << r.out;
  EXPECT_EQ(ReadFileText(in + "/out/data.txt"), "1:10\na 0\na 1\n");
}

// Standard output that cannot be written (a full disk) fails the conversion and its usage text,
// said on standard error; the converted folder is complete all the same.
TEST(ConvertRun, LostStandardOutputFails) {
  // Writing to /dev/full always fails with "no space left", which stands in for a full disk.
  // Systems without this Linux device skip the test rather than fail it.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full on this machine";
  const std::string in = MakeTempDir();
  WriteFile(in + "/in.vcf", VcfText({"a"}, {{"1", 10, ".", "A", "C", {"0/1"}}}));
  const std::vector<std::vector<std::string>> cases = {{"--vcf", "in.vcf", "-o", "out"},
                                                       {"--help"}};
  for (const std::vector<std::string>& args : cases) {
    // In sh -c the word after the script becomes $0, here the converter, and the rest become "$@",
    // its arguments. exec replaces the shell, so the status returned is the converter's own, and
    // only the standard output is redirected: the error text still arrives in r.err.
    std::vector<std::string> words = {"-c", "exec \"$0\" \"$@\" > /dev/full",
                                      QUORVEN_CONVERT_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    const RunResult r = RunProgram(in, words, "/bin/sh");
    EXPECT_EQ(r.status, 1) << args[0];
    // The comparison is exact, so the lost output gives this one message, for a finished
    // conversion and for the usage text alike.
    EXPECT_EQ(r.err,
              "Error: the standard output could not be written completely; what was printed "
              "there is lost\n")
        << args[0];
  }
  // Status 1 here does not mean that nothing was converted. The files come from the first case, as
  // --help writes none.
  EXPECT_EQ(ReadFileText(in + "/out/data.txt"), "1:10\na 0\na 1\n");
}

}  // namespace
