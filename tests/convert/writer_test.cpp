// The output folder: data.txt in the reader's layout, parameter files that the program's own
// parameter reader takes as meant, the side tables, and all-or-nothing writing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>

#include "convert/convert.h"
#include "convert_fixture.h"
#include "base/message.h"
#include "base/params.h"
#include "support/scoped_params.h"
#include "support/support.h"

namespace {

namespace fs = std::filesystem;

// Each case pairs a value with its exact text, and the length limit is checked on top. The whole
// digits and the point use up the room first: 1234567.84 has seven digits before the point, so one
// decimal is left, while 12.3456789 keeps six. 9.99999999 rounds up at seven decimals and loses
// its trailing zeros, leaving "10".
TEST(ConvertWriter, MapDistancesFitNineCharactersWithoutExponent) {
  const std::vector<std::pair<double, std::string>> cases = {
      {-1.0, "-1"},          {0.0, "0"},
      {0.5, "0.5"},          {0.0004, "0.0004"},
      {1e-7, "0.0000001"},   {4e-8, "0"},        // below the last decimal that fits
      {12.3456789, "12.345679"}, {9.99999999, "10"},  // rounding adds a digit
      {250.0, "250"},        {1234567.84, "1234567.8"},
      {123456789.4, "123456789"},
  };
  for (const auto& c : cases) {
    const std::string s = FormatDistance(c.first);
    EXPECT_EQ(s, c.second) << c.first;
    // Nine characters is where the program's data reader cuts a token, so a longer distance would
    // be read as a different number.
    EXPECT_LE(s.size(), 9u);
  }
}

// Builds a table that holds sites only, with no samples or genotypes. The three vectors run in
// parallel and the length of pos drives the loop, so chroms and ids must be at least as long.
SiteTable Sites(const std::vector<std::string>& chroms, const std::vector<int64_t>& pos,
                const std::vector<std::string>& ids) {
  SiteTable t;
  for (size_t s = 0; s < pos.size(); ++s) {
    int32_t c = -1;
    for (size_t k = 0; k < t.chrom_names.size(); ++k)
      if (t.chrom_names[k] == chroms[s]) c = static_cast<int32_t>(k);
    // A name not met before gets the next number; one that comes back later reuses its first
    // number. Chromosomes "1", "2", "1" become 0, 1, 0.
    if (c < 0) {
      c = static_cast<int32_t>(t.chrom_names.size());
      t.chrom_names.push_back(chroms[s]);
    }
    t.site_chrom.push_back(c);
    t.site_pos.push_back(pos[s]);
    t.site_id.push_back(ids[s]);
    t.site_alleles.push_back("A,C");
  }
  return t;
}

// The order of choice is the site's ID, then chrom:pos, then "L" with the locus number counted
// from 1, so the site at index 3 becomes L4. A name may have at most 14 characters.
TEST(ConvertWriter, MarkerNamesFallBackToPositionThenLocusNumber) {
  const SiteTable t = Sites({"1", "1", "1", "chr12", "NC_000001.11", "2"},
                            {5, 10, 20, 123456789, 77, 9},
                            {"rs1", ".", "abcdefghijklmno", ".", ".", "abcdefghijklmn"});
  // An ID of 15 characters and chr12:123456789 or NC_000001.11:77 (15 each) do not fit.
  std::vector<std::string> got;
  for (int64_t s = 0; s < SiteCount(t); ++s) got.push_back(MarkerName(t, s));
  EXPECT_EQ(got, (std::vector<std::string>{"rs1", "1:10", "1:20", "L4", "L5", "abcdefghijklmn"}));
  SiteTable u = Sites({"NC_000001.11"}, {7}, {"."});
  EXPECT_EQ(MarkerName(u, 0), "NC_000001.11:7");  // 14 characters fit
}

TEST(ConvertWriter, MapDistancesRestartAtEveryChromosome) {
  // The steps are 1000 bases, 0 bases and, on chromosome 2, 2,500,000 bases: at 1 cM per Mb 0.001,
  // 0 and 2.5. The last site returns to chromosome 1 but follows a site of chromosome 2, so it
  // gets -1 and is not measured against position 1100.
  const SiteTable t = Sites({"1", "1", "1", "2", "2", "1"}, {100, 1100, 1100, 500, 2500500, 7},
                            {".", ".", ".", ".", ".", "."});
  const std::vector<double> at1 = {-1, 0.001, 0, -1, 2.5, -1};
  const std::vector<double> at25 = {-1, 0.0025, 0, -1, 6.25, -1};
  for (int64_t s = 0; s < SiteCount(t); ++s) {
    EXPECT_DOUBLE_EQ(MapDistance(t, s, 1.0), at1[s]) << s;
    EXPECT_DOUBLE_EQ(MapDistance(t, s, 2.5), at25[s]) << s;
  }
}

// The diploid fixture of the VCF tests, with a popmap of names and the linkage options.
struct Converted {
  // The output folder; the input files lie in its parent.
  std::string dir;
  ConvertRun run;
};

// The calls mix separators and kinds of missing data on purpose: "./." and a lone "." each lose
// both copies, "1/." loses one. Sample b thus accounts for all 5 missing copies of the 18.
const std::vector<VcfSite> kSites = {
    {"1", 100, "rs1", "A", "C,G", {"0/1", "./.", "2/2"}},
    {"1", 200, ".", "A", "C", {"0|1", "1/.", "1|1"}},
    {"2", 50, ".", "G", "T", {"1/0", ".", "0/0"}},
};

// Runs a whole conversion in a fresh temporary folder, with the extra options after the fixed
// ones. It does not check the outcome, so callers test run.status before they look at the files.
Converted ConvertFixture(const std::vector<std::string>& extra) {
  Converted c;
  const std::string in = MakeTempDir();
  WriteFile(in + "/in.vcf", VcfText({"a", "b", "c"}, kSites));
  WriteFile(in + "/pops.tsv", "a\tnorth\nb\tsouth\nc\tnorth\n");
  c.dir = in + "/out";
  std::vector<std::string> args = {"--vcf", in + "/in.vcf", "--popmap", in + "/pops.tsv", "-o",
                                   c.dir};
  args.insert(args.end(), extra.begin(), extra.end());
  c.run = Convert(args);
  return c;
}

TEST(ConvertWriter, DataFileHasMarkerRowDistanceRowAndOneRowPerCopy) {
  const Converted c = ConvertFixture({"--linkage", "--cm-per-mb", "2"});
  ASSERT_EQ(c.run.status, 0) << c.run.err;
  // Each sample gives two rows, one per allele copy. The calls 0/1, 0|1 and 1/0 of sample a become
  // 0 0 1 and 1 1 0, and the half-missing 1/. of sample b puts 1 in its first row and -9 in its
  // second. The distance 0.0002 is 100 bases at 2 cM per Mb.
  EXPECT_EQ(ReadFileText(c.dir + "/data.txt"),
            "rs1 1:200 2:50\n"
            "-1 0.0002 -1\n"
            "a 1 0 0 1\n"
            "a 1 1 1 0\n"
            "b 2 -9 1 -9\n"
            "b 2 -9 -9 -9\n"
            "c 1 2 1 0\n"
            "c 1 2 1 0\n");
  EXPECT_EQ(ReadFileText(c.dir + "/populations.tsv"), "population\tname\n1\tnorth\n2\tsouth\n");
  EXPECT_EQ(ReadFileText(c.dir + "/loci.tsv"),
            "locus\tmarker\tchrom\tpos\tid\talleles\n"
            "1\trs1\t1\t100\trs1\tA,C,G\n"
            "2\t1:200\t1\t200\t.\tA,C\n"
            "3\t2:50\t2\t50\t.\tG,T\n");
  // The list must match exactly, and names with a leading dot are listed too, so a leftover
  // temporary file would fail here.
  EXPECT_EQ(FolderFiles(c.dir), (std::vector<std::string>{"data.txt", "extraparams", "loci.tsv",
                                                          "mainparams", "populations.tsv"}));
  EXPECT_EQ(c.run.out,
            "Input: " + fs::path(c.dir).parent_path().string() +
                "/in.vcf (VCF), 3 samples, ploidy 2, unphased\n"
                "Sites read: 3\n"
                "Loci kept: 3\n"
                "Loci per chromosome:\n"
                "  1: 2\n"
                "  2: 1\n"
                "Missing share of the kept genotypes: 0.2778 (5 of 18 allele copies)\n"
                "Populations: 2, from the popmap, numbered in order of appearance "
                "(populations.tsv)\n"
                "Wrote data.txt, mainparams, extraparams, loci.tsv, populations.tsv to " +
                c.dir + "\n");
}

// Reads a parameter file with the program's own reader; gives what it printed.
std::string ReadParams(const std::string& path) {
  // The values land in program-wide variables, so reading mainparams and then extraparams leaves
  // the settings of both in place for the checks.
  return CaptureMessages([&]() {
    OpenFile(path.c_str());
    ReadFile();
    fclose(PARAMS);
  });
}

TEST(ConvertWriter, ParameterFilesSetEveryKeyTheDataNeeds) {
  struct Case {
    std::vector<std::string> extra;
    int mapdistances, linkage, phased, markovphase;
  };
  // The fixture has unphased diploid calls: with linkage the phase of every locus is unknown
  // and independent.
  const std::vector<Case> cases = {
      {{}, 0, 0, 0, 0},
      {{"--linkage"}, 1, 1, 0, 0},
  };
  for (const Case& k : cases) {
    const Converted c = ConvertFixture(k.extra);
    ASSERT_EQ(c.run.status, 0) << c.run.err;
    // Must exist before the files are read and stay in scope through the checks, because the
    // reader writes to program-wide variables.
    const ScopedParams params;
    const std::string said = ReadParams(c.dir + "/mainparams") + ReadParams(c.dir + "/extraparams");
    // The reader warns about a parameter name it does not know, so silence shows that every key
    // written is one it recognizes.
    EXPECT_EQ(said.find("Warning"), std::string::npos) << said;
    EXPECT_STREQ(DATAFILE, "data.txt");
    EXPECT_STREQ(OUTFILE, "results");
    EXPECT_EQ(NUMINDS, 3);
    EXPECT_EQ(NUMLOCI, 3);
    EXPECT_EQ(LINES, 2);
    EXPECT_EQ(MISSING, -9);
    EXPECT_EQ(ONEROWPERIND, 0);
    EXPECT_EQ(LABEL, 1);
    EXPECT_EQ(POPDATA, 1);
    EXPECT_EQ(POPFLAG, 0);
    EXPECT_EQ(PHENOTYPE, 0);
    EXPECT_EQ(EXTRACOLS, 0);
    EXPECT_EQ(MARKERNAMES, 1);
    EXPECT_EQ(PHASEINFO, 0);
    EXPECT_EQ(MAXPOPS, 2);
    EXPECT_EQ(NOADMIX, 0);
    EXPECT_EQ(MAPDISTANCES, k.mapdistances);
    EXPECT_EQ(LINKAGE, k.linkage);
    EXPECT_EQ(PHASED, k.phased);
    EXPECT_EQ(MARKOVPHASE, k.markovphase);
    EXPECT_LT(ADMBURNIN, BURNIN);
  }
}

TEST(ConvertWriter, SnpDataGetTheCorrelatedModelWithLambdaFixedAndTheFasterMoves) {
  struct Case {
    std::vector<std::string> extra;
    int snp, marginal;
  };
  // The fixture's first site has three alleles; its missing share, 2 of 6 copies, is the
  // highest, so that --max-missing 0.2 leaves one biallelic site. The linkage model has its
  // own ancestry move.
  const std::vector<Case> cases = {
      {{}, 0, 0},
      {{"--max-missing", "0.2"}, 1, 1},
      {{"--max-missing", "0.2", "--linkage"}, 1, 0},
  };
  for (const Case& k : cases) {
    const Converted c = ConvertFixture(k.extra);
    ASSERT_EQ(c.run.status, 0) << c.run.err;
    const ScopedParams params;
    const std::string said = ReadParams(c.dir + "/mainparams") + ReadParams(c.dir + "/extraparams");
    EXPECT_EQ(said.find("Warning"), std::string::npos) << said;
    EXPECT_EQ(NUMLOCI, k.snp ? 1 : 3);
    EXPECT_EQ(FREQSCORR, k.snp);
    EXPECT_EQ(INFERLAMBDA, 1 - k.snp);
    EXPECT_EQ(LAMBDA, 1.0);
    EXPECT_EQ(INFERALPHA, 1);
    EXPECT_EQ(RANDOMIZE, 1);
    EXPECT_EQ(MARGINALQ, k.marginal);
    EXPECT_EQ(TUNEDRIFT, k.snp);
    EXPECT_EQ(TUNEALPHA, k.snp);
    const std::string extra = ReadFileText(c.dir + "/extraparams");
    for (const char* key :
         {"\n#define TUNEDRIFT 1 ", "\n#define TUNEALPHA 1 ", "\n#define LAMBDA 1.0 "})
      EXPECT_EQ(extra.find(key) != std::string::npos, k.snp == 1) << key << extra;
    EXPECT_EQ(extra.find("\n#define MARGINALQ 1 ") != std::string::npos, k.marginal == 1)
        << extra;
    // SNP data without linkage: a burn-in of 300 to 5,000 that ends once the chain has settled,
    // after the best of 12 EM fits (the 2 best of a screen taken on by 150 steps) taken to the
    // ends of its clusters, and 1,000 iterations for the estimates; the rest
    // the preset lengths. Every core in every case. One site: the screen sees all loci.
    const bool quick = k.snp == 1 && k.marginal == 1;
    EXPECT_EQ(BURNIN, quick ? 300 : 10000);
    EXPECT_EQ(NUMREPS, quick ? 1000 : 20000);
    EXPECT_EQ(ADAPTBURNIN, quick ? 1 : 0);
    EXPECT_EQ(MAXBURNIN, quick ? 5000 : 10000);
    EXPECT_EQ(EMSTARTS, quick ? 12 : 0);
    EXPECT_EQ(EMSTEPS, quick ? 150 : 30);
    EXPECT_EQ(EMKEEP, quick ? 2 : 0);
    EXPECT_EQ(EMSCREEN, 1);
    EXPECT_EQ(EMANCHORS, quick ? 1 : 0);
    EXPECT_EQ(THREADS, 0);
  }
}

// The EM screen of SNP data sees the loci of 1 block in EMSCREEN: the sites over 1,250,
// rounded down, from 1 (all loci) to 8, so that it keeps at least about 1,250 loci.
TEST(ConvertWriter, EmScreenKeepsAboutATwelveHundredFiftiethOfTheSites) {
  const std::vector<std::pair<int64_t, int>> cases = {
      {1, 1}, {2499, 1}, {2500, 2}, {6249, 4}, {10000, 8}, {14079, 8}, {200000, 8}};
  for (const auto& [sites, screen] : cases) {
    SiteTable t;
    t.site_pos.assign(static_cast<size_t>(sites), 1);
    const std::string extra = ExtraParamsText(ConvertOptions{}, t);
    EXPECT_NE(extra.find("\n#define EMSCREEN " + std::to_string(screen) + " "),
              std::string::npos)
        << sites << " sites:\n" << extra;
  }
}

TEST(ConvertWriter, RowsComeOutWholeAcrossBlocksOfRows) {
  // 131 diploid samples: 262 rows, more than one block of rows and a part of another.
  const int64_t samples = 131, sites = 13, ploidy = 2;
  // A fixed seed gives the same table on every run, so a failing row can be reproduced.
  std::mt19937 rng(12);
  SiteTable t;
  for (int64_t i = 0; i < samples; ++i) {
    t.sample_names.push_back("s" + std::to_string(i));
    t.labels.push_back("s" + std::to_string(i));
    t.pops.push_back(static_cast<int>(i % 3) + 1);
  }
  t.has_pops = 1;
  SetPloidy(t, ploidy);
  std::vector<std::vector<int>> truth(samples * ploidy, std::vector<int>(sites));
  for (int64_t s = 0; s < sites; ++s) {
    t.chrom_names.push_back("c" + std::to_string(s));
    t.site_chrom.push_back(static_cast<int32_t>(s));
    t.site_pos.push_back(s + 1);
    t.site_id.push_back(".");
    // Thirteen alleles, to cover the codes 0 to 12 drawn below. Codes of one and two digits make
    // the rows differ in length.
    t.site_alleles.push_back("A,C,G,T,TT,TTT,TTTT,TTTTT,TTTTTT,TTTTTTT,TTTTTTTT,T9,T10");
    for (int64_t r = 0; r < samples * ploidy; ++r) {
      const int v = static_cast<int>(rng() % 14) - 1;  // -1 (missing) to 12
      truth[r][s] = v;
      // Genotypes are stored site by site, with all 262 copies of a site together, while data.txt
      // holds one row per copy. Indexing truth by row first lets each written row be compared
      // directly.
      t.genotypes.push_back(static_cast<int16_t>(v));
    }
  }
  ConvertOptions o;
  o.out_dir = MakeTempDir() + "/out";
  std::vector<std::string> written, removed;
  std::string err;
  ASSERT_TRUE(WriteConversion(o, t, written, removed, err)) << err;
  std::istringstream in(ReadFileText(o.out_dir + "/data.txt"));
  std::string line;
  // Linkage is not requested here, so the sample rows follow the marker names at once, with no
  // distance row between.
  std::getline(in, line);  // marker names
  for (int64_t r = 0; r < samples * ploidy; ++r) {
    ASSERT_TRUE(std::getline(in, line)) << "row " << r;
    std::istringstream row(line);
    std::string label;
    int pop = 0;
    row >> label >> pop;
    // Two rows in turn belong to one sample: row 261 is sample 130, in population 130 % 3 + 1 = 2.
    EXPECT_EQ(label, "s" + std::to_string(r / ploidy)) << "row " << r;
    EXPECT_EQ(pop, static_cast<int>((r / ploidy) % 3) + 1) << "row " << r;
    std::vector<int> values;
    int v;
    while (row >> v) values.push_back(v == -9 ? -1 : v);
    // Comparing whole vectors also catches a row with too few or too many values.
    EXPECT_EQ(values, truth[r]) << "row " << r;
  }
  EXPECT_FALSE(std::getline(in, line));
}

// Links planted at the temporary names of the converted files are not written through: the
// files they point at keep their text and every converted file is one of its own.
TEST(ConvertWriter, LinksAtTheTemporaryNamesAreNotFollowed) {
  const std::string dir = MakeTempDir();
  const std::string victim = MakeTempDir() + "/victim";
  WriteFile(victim, "not to be overwritten\n");
  for (const char* name : {"data.txt", "mainparams", "extraparams", "loci.tsv"})
    ASSERT_EQ(symlink(victim.c_str(), (dir + "/." + name + ".partial").c_str()), 0);
  const std::string in = MakeTempDir() + "/in.vcf";
  WriteFile(in, VcfText({"a", "b", "c"}, kSites));
  const ConvertRun r = Convert({"--vcf", in, "-o", dir});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFileText(victim), "not to be overwritten\n");
  EXPECT_EQ(FolderFiles(dir),
            (std::vector<std::string>{"data.txt", "extraparams", "loci.tsv", "mainparams"}));
  for (const char* name : {"data.txt", "mainparams", "extraparams", "loci.tsv"}) {
    struct stat st;
    ASSERT_EQ(lstat((dir + "/" + name).c_str(), &st), 0) << name;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
  }
}

TEST(ConvertWriter, AFailedWriteLeavesNoFileBehind) {
  // A folder where the temporary name of loci.tsv is taken: the files before it are written,
  // then everything is removed again.
  {
    const std::string dir = MakeTempDir();
    // A folder under that name cannot be opened as a file for writing, which makes the write fail
    // partway through the set.
    fs::create_directory(dir + "/.loci.tsv.partial");
    SiteTable t;
    ConvertOptions o;
    o.vcf_path = MakeTempDir() + "/in.vcf";
    WriteFile(o.vcf_path, VcfText({"a", "b", "c"}, kSites));
    std::string err;
    ASSERT_TRUE(ReadInput(o, t, err)) << err;
    o.out_dir = dir;
    std::vector<std::string> written, removed;
    EXPECT_FALSE(WriteConversion(o, t, written, removed, err));
    EXPECT_EQ(err, "cannot write " + dir + "/loci.tsv (Is a directory)");
    // Only the folder that was there beforehand may remain.
    EXPECT_EQ(FolderFiles(dir), (std::vector<std::string>{".loci.tsv.partial"}));
    EXPECT_TRUE(written.empty());
  }
  // A folder where mainparams cannot replace what is there: data.txt, already in place, is
  // taken back.
  {
    const std::string dir = MakeTempDir();
    // The inner folder keeps mainparams from being empty, so no file can be renamed over it.
    fs::create_directories(dir + "/mainparams/keep");
    const std::string in = MakeTempDir() + "/in.vcf";
    WriteFile(in, VcfText({"a", "b", "c"}, kSites));
    const ConvertRun r = Convert({"--vcf", in, "-o", dir});
    EXPECT_EQ(r.status, 1);
    // A match at position 0 tests the start of the message only; the system's reason in the
    // parentheses is left open.
    EXPECT_EQ(r.err.rfind("Error: cannot write " + dir + "/mainparams (", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(FolderFiles(dir), (std::vector<std::string>{"mainparams"}));
    // What the user already had in the folder must survive the cleanup.
    EXPECT_TRUE(fs::is_directory(dir + "/mainparams/keep"));
  }
}

TEST(ConvertWriter, OutputThatIsNotAFolderIsRefused) {
  const std::string in = MakeTempDir();
  WriteFile(in + "/in.vcf", VcfText({"a", "b", "c"}, kSites));
  WriteFile(in + "/file", "x");
  ConvertRun r = Convert({"--vcf", in + "/in.vcf", "-o", in + "/file"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: the output " + in + "/file exists and is not a folder\n");
  EXPECT_EQ(ReadFileText(in + "/file"), "x");
  // Here the parent of the requested folder is a regular file, so the failure comes from creating
  // the folder and has a different message.
  r = Convert({"--vcf", in + "/in.vcf", "-o", in + "/file/sub"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("Error: cannot create the output folder " + in + "/file/sub (", 0), 0u)
      << r.err;
  // Neither refusal may add anything next to the inputs.
  EXPECT_EQ(FolderFiles(in), (std::vector<std::string>{"file", "in.vcf"}));
}

}  // namespace
