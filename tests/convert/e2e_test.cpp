// Converted folders run through quorven as they are, and the program's own data file reader
// reads back exactly the genotypes, labels, populations and map distances of the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "convert/convert.h"
#include "convert_fixture.h"
#include "base/message.h"
#include "base/model.h"
#include "base/params.h"
#include "input/datafile.h"
#include "support/scoped_params.h"
#include "support/support.h"

namespace {

// Runs quorven in dir with the written parameter files and a short chain: the written
// extraparams with a few keys appended, given with -e (a short fixed burn-in in place of the
// adaptive one written for SNP data).
RunResult RunShort(const std::string& dir, const std::string& keys = "") {
  WriteFile(dir + "/short", ReadFileText(dir + "/extraparams") +
                                "#define BURNIN 30\n#define NUMREPS 30\n#define ADMBURNIN 10\n"
                                "#define UPDATEFREQ 10\n#define RANDOMIZE 0\n"
                                "#define ADAPTBURNIN 0\n" +
                                keys);
  return RunProgram(dir, {"-e", "short"});
}

// What the program's reader makes of a converted folder.
struct ReadBack {
  // Holds the messages of the parameter files and of the data file together, so one search for a
  // warning covers both steps.
  std::string said;
  // Flat array: copy j of sample i at locus l sits at (i * LINES + j) * NUMLOCI + l, the same
  // order RandomVcf uses for its expected values.
  std::vector<int> genotype;  // [i][j][l]
  // One distance per locus, counted from the locus before it, with -1 at the first locus of a
  // chromosome. The tests compare it only for folders converted with --linkage.
  std::vector<double> map;
  std::vector<std::string> markers;
  std::vector<std::string> labels;
  std::vector<int> pops;
};

// Works through the program's global parameters: the presets, then both parameter files, then the
// data file whose size they give. NUMINDS, NUMLOCI, LINES, PHASED and LINKAGE keep the folder's
// values after the return, and the tests check them directly.
ReadBack ReadFolder(const std::string& dir) {
  ReadBack r;
  PresetValues();
  r.said = CaptureMessages([&]() {
    for (const char* name : {"/mainparams", "/extraparams"}) {
      OpenFile((dir + name).c_str());
      ReadFile();
      fclose(PARAMS);
    }
  });
  // The parameter files name the data file relative to their own folder, while this process runs
  // elsewhere, so the folder is put in front before the reader opens it.
  const std::string path = dir + "/" + DATAFILE;
  EXPECT_LT(path.size(), static_cast<size_t>(TEXTLEN));
  std::strcpy(DATAFILE, path.c_str());
  // The sizes are known only once both parameter files are read. 64-bit copies keep the products
  // below from being computed in int.
  const int64_t n = NUMINDS, l = NUMLOCI, j = LINES;
  r.genotype.assign(n * j * l, 0);
  r.map.assign(l, 0.0);
  std::vector<double> phase(n * l, 0.0);
  // Each marker name has a fixed slot of MARKERLEN bytes. The loop after the read takes each slot
  // as a zero-terminated string.
  std::vector<char> names(l * MARKERLEN, 0);
  std::vector<IndRecord> inds(n, IndRecord{});
  r.said += CaptureMessages([&]() {
    ReadInputFile(r.genotype.data(), r.map.data(), names.data(), inds.data(), phase.data(),
                  nullptr, nullptr);
  });
  for (int64_t k = 0; k < l; ++k) r.markers.push_back(&names[k * MARKERLEN]);
  for (int64_t i = 0; i < n; ++i) {
    r.labels.push_back(inds[i].label);
    r.pops.push_back(inds[i].pop);
  }
  return r;
}

TEST(ConvertEndToEnd, QuorvenRunsTheFolderAndEchoesTheConvertedGenotypes) {
  const std::string in = MakeTempDir();
  WriteFile(in + "/in.vcf", VcfText({"a", "b", "c"},
                                    {{"1", 100, "rs1", "A", "C,G", {"0/1", "./.", "2/2"}},
                                     {"1", 200, ".", "A", "C", {"0|1", "1/.", "1|1"}},
                                     {"2", 50, ".", "G", "T", {"1/0", ".", "0/0"}}}));
  WriteFile(in + "/pops.tsv", "a\tnorth\nb\tsouth\nc\tnorth\n");
  for (const bool linkage : {false, true}) {
    const std::string dir = in + (linkage ? "/linked" : "/plain");
    std::vector<std::string> args = {"--vcf", in + "/in.vcf", "--popmap", in + "/pops.tsv",
                                     "-o", dir};
    if (linkage) args.push_back("--linkage");
    const ConvertRun c = Convert(args);
    ASSERT_EQ(c.status, 0) << c.err;
    const RunResult r = RunShort(dir, "#define ECHODATA 1\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
    // The data echo: label and population columns, then the three loci of every copy.
    EXPECT_NE(r.out.find("\n\nData file \"data.txt\" (truncated) --\n\n"
                         "Ind:   Label Pop : Genotype_data . . . .\n"
                         "  1:     a    1  :  0   0   1 \n"
                         "  1:     a    1  :  1   1   0 \n"
                         "  2:     b    2  : -9   1  -9 \n"
                         "  2:     b    2  : -9  -9  -9 \n"
                         "  3:     c    1  :  2   1   0 \n"
                         "  3:     c    1  :  2   1   0 \n\n"),
              std::string::npos)
        << r.out;
    // Three alleles at the first locus, two at the others.
    EXPECT_NE(r.out.find("Number of alleles per locus: min= 2; ave=2.3; max= 3\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(FileExists(dir + "/results_f"));
    // The ancestry file that the recipes for R read: one line per sample, by its label.
    const std::string q = ReadFileText(dir + "/results_q");
    ASSERT_EQ(std::count(q.begin(), q.end(), '\n'), 3) << q;
    EXPECT_NE(q.find(" a "), std::string::npos) << q;
    EXPECT_NE(q.find(" c "), std::string::npos) << q;
  }
}

// A VCF whose calls are all missing converts to data with nothing to count: quorven runs it on
// any number of threads to the one-thread outputs, byte for byte.
TEST(ConvertEndToEnd, CallsAllMissingRunOnEveryThreadCount) {
  const std::string in = MakeTempDir();
  std::vector<VcfSite> sites;
  for (int64_t p = 1; p <= 6; ++p)
    sites.push_back({"1", 100 * p, ".", "A", "C", {"./.", "./.", "./.", "./.", "./."}});
  WriteFile(in + "/in.vcf", VcfText({"a", "b", "c", "d", "e"}, sites));
  const std::string dir = in + "/out";
  const ConvertRun c = Convert({"--vcf", in + "/in.vcf", "-o", dir});
  ASSERT_EQ(c.status, 0) << c.err;
  RunResult one;
  std::string one_f;
  for (const char* threads : {"1", "2", "3", "8"}) {
    const RunResult r = RunShort(dir, std::string("#define MAXPOPS 2\n#define THREADS ") +
                                          threads + "\n");
    ASSERT_EQ(r.status, 0) << threads << " threads\n" << r.out;
    const std::string f = ReadFileText(dir + "/results_f");
    if (std::string(threads) == "1") {
      one = r;
      one_f = f;
      continue;
    }
    EXPECT_TRUE(r.out == one.out) << threads << " threads";
    EXPECT_TRUE(f == one_f) << threads << " threads";
  }
}

// With --locations the popmap's populations become the sampling locations of the location
// prior: the folder runs it (the section of the results file, with one row per population as
// numbered in the data file), and without a popmap, or with --linkage, the converter refuses.
TEST(ConvertEndToEnd, PopmapPopulationsAsSamplingLocations) {
  const std::string in = MakeTempDir();
  WriteFile(in + "/in.vcf", VcfText({"a", "b", "c", "d"},
                                    {{"1", 100, "rs1", "A", "C", {"0/1", "1/1", "0/0", "0/1"}},
                                     {"1", 200, ".", "A", "C", {"0|1", "1/.", "1|1", "0/0"}},
                                     {"2", 50, ".", "G", "T", {"1/0", ".", "0/0", "1/1"}}}));
  WriteFile(in + "/pops.tsv", "a\tnorth\nb\tsouth\nc\tnorth\nd\teast\n");
  const std::string dir = in + "/out";
  const ConvertRun c =
      Convert({"--vcf", in + "/in.vcf", "--popmap", in + "/pops.tsv", "--locations", "-o", dir});
  ASSERT_EQ(c.status, 0) << c.err;
  const std::string extra = ReadFileText(dir + "/extraparams");
  EXPECT_NE(extra.find("#define LOCPRIOR 1"), std::string::npos) << extra;
  EXPECT_NE(extra.find("#define LOCISPOP 1"), std::string::npos) << extra;
  // The marginal move proposes the ancestry without the locations: not written with them.
  EXPECT_EQ(extra.find("#define MARGINALQ 1"), std::string::npos) << extra;
  const RunResult r = RunShort(dir);
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string f = ReadFileText(dir + "/results_f");
  EXPECT_NE(f.find("\nLocation prior: 3 locations\n"), std::string::npos) << f;
  // north (a, c) is population 1, south (b) 2, east (d) 3.
  EXPECT_NE(f.find("\n       1      2: "), std::string::npos) << f;
  EXPECT_NE(f.find("\n       2      1: "), std::string::npos) << f;
  EXPECT_NE(f.find("\n       3      1: "), std::string::npos) << f;

  const ConvertRun none = Convert({"--vcf", in + "/in.vcf", "--locations", "-o", in + "/none"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("--locations takes each sample's location from its population, and "
                          "there is none: give the sites of the samples with --popmap"),
            std::string::npos)
      << none.err;
  const ConvertRun linked = Convert({"--vcf", in + "/in.vcf", "--popmap", in + "/pops.tsv",
                                     "--locations", "--linkage", "-o", in + "/linked"});
  EXPECT_EQ(linked.status, 1);
  EXPECT_NE(linked.err.find("--locations asks for the location prior, which the linkage model "
                            "(--linkage) does not take"),
            std::string::npos)
      << linked.err;
}

// With --location-column the popmap's column of sampling locations becomes one extra column
// of data.txt (after the label, the population and, with a reference, the flag), named in
// locations.tsv when the texts are names, and the parameter files turn the location prior on
// with LOCCOL at that column; the folder runs it. A sample without a location stops the
// conversion naming it; a later conversion without the option removes locations.tsv.
TEST(ConvertEndToEnd, SamplingLocationsFromAPopmapColumn) {
  const std::string in = MakeTempDir();
  WriteFile(in + "/in.vcf", VcfText({"a", "b", "c", "d"},
                                    {{"1", 100, "rs1", "A", "C", {"0/1", "1/1", "0/0", "0/1"}},
                                     {"1", 200, ".", "A", "C", {"0|1", "1/.", "1|1", "0/0"}},
                                     {"2", 50, ".", "G", "T", {"1/0", ".", "0/0", "1/1"}}}));
  WriteFile(in + "/pops.tsv",
            "sample\tpop\tsite\tnote\na\tnorth\tHill\tx\nb\tsouth\tRiver\ty\nc\tnorth\tHill\tz\n"
            "d\teast\tCoast\tw\n");
  const std::string dir = in + "/out";
  const ConvertRun c = Convert({"--vcf", in + "/in.vcf", "--popmap", in + "/pops.tsv",
                                "--location-column", "Site", "-o", dir});
  ASSERT_EQ(c.status, 0) << c.err;
  // Populations north 1, south 2, east 3; locations Hill 1, River 2, Coast 3.
  EXPECT_EQ(ReadFileText(dir + "/data.txt"),
            "rs1 1:200 2:50\n"
            "a 1 1 0 0 1\n" "a 1 1 1 1 0\n"
            "b 2 2 1 1 -9\n" "b 2 2 1 -9 -9\n"
            "c 1 1 0 1 0\n" "c 1 1 0 1 0\n"
            "d 3 3 0 0 1\n" "d 3 3 1 0 1\n");
  EXPECT_EQ(ReadFileText(dir + "/locations.tsv"), "location\tname\n1\tHill\n2\tRiver\n3\tCoast\n");
  const std::string main = ReadFileText(dir + "/mainparams");
  EXPECT_NE(main.find("\n#define EXTRACOLS 1 "), std::string::npos) << main;
  const std::string extra = ReadFileText(dir + "/extraparams");
  EXPECT_NE(extra.find("\n#define LOCPRIOR 1 "), std::string::npos) << extra;
  EXPECT_NE(extra.find("\n#define LOCISPOP 0\n"), std::string::npos) << extra;
  EXPECT_NE(extra.find("\n#define LOCCOL 3 "), std::string::npos) << extra;
  EXPECT_EQ(extra.find("#define MARGINALQ 1"), std::string::npos) << extra;
  EXPECT_NE(c.out.find("Locations: 3, from column 3 of the popmap, numbered in order of "
                       "appearance (locations.tsv); the location prior is on (LOCPRIOR, "
                       "LOCCOL 3)\n"),
            std::string::npos)
      << c.out;
  const RunResult r = RunShort(dir);
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string f = ReadFileText(dir + "/results_f");
  EXPECT_NE(f.find("\nLocation prior: 3 locations\n"), std::string::npos) << f;
  EXPECT_NE(f.find("\n       1      2: "), std::string::npos) << f;
  EXPECT_NE(f.find("\n       2      1: "), std::string::npos) << f;
  EXPECT_NE(f.find("\n       3      1: "), std::string::npos) << f;

  // With a reference the flag column comes before the location: LOCCOL 4, and it runs.
  WriteFile(in + "/ref.tsv", "a\tnorth\n");
  const std::string ref = in + "/ref";
  const ConvertRun rc = Convert({"--vcf", in + "/in.vcf", "--popmap", in + "/pops.tsv",
                                 "--reference", in + "/ref.tsv", "--location-column", "3", "-o",
                                 ref});
  ASSERT_EQ(rc.status, 0) << rc.err;
  const std::string data = ReadFileText(ref + "/data.txt");
  EXPECT_EQ(data.substr(0, data.find('\n', data.find('\n') + 1) + 1),
            "rs1 1:200 2:50\na 1 1 1 0 0 1\n");
  EXPECT_NE(ReadFileText(ref + "/extraparams").find("\n#define LOCCOL 4 "), std::string::npos);
  const RunResult rr = RunShort(ref);
  ASSERT_EQ(rr.status, 0) << rr.out;
  EXPECT_NE(ReadFileText(ref + "/results_f").find("\nLocation prior: 3 locations\n"),
            std::string::npos);

  // Samples without a location: an empty field, a line that ends before the column, and a
  // sample of the reference that the popmap does not name.
  WriteFile(in + "/gaps.tsv", "sample,pop,site\na,north,Hill\nb,south,\nc,north,Hill\nd,east\n");
  const ConvertRun gaps = Convert({"--vcf", in + "/in.vcf", "--popmap", in + "/gaps.tsv",
                                   "--location-column", "site", "-o", in + "/gaps"});
  EXPECT_EQ(gaps.status, 1);
  EXPECT_EQ(gaps.err, "Error: 2 samples have no location in column 3 of the popmap " + in +
                          "/gaps.tsv (--location-column site):\n  b (line 3)\n  d (line 5)\n");
  WriteFile(in + "/bcd.tsv", "b\tsouth\tRiver\nc\tnorth\tHill\nd\teast\tCoast\n");
  const ConvertRun absent =
      Convert({"--vcf", in + "/in.vcf", "--popmap", in + "/bcd.tsv", "--reference",
               in + "/ref.tsv", "--location-column", "3", "-o", in + "/absent"});
  EXPECT_EQ(absent.status, 1);
  EXPECT_EQ(absent.err, "Error: 1 sample has no location in column 3 of the popmap " + in +
                            "/bcd.tsv (--location-column 3):\n  a (not in the popmap)\n");
  EXPECT_FALSE(FileExists(in + "/gaps/data.txt"));

  // Converted again without locations: no extra column, and the old table goes.
  const ConvertRun again = Convert({"--vcf", in + "/in.vcf", "--popmap", in + "/pops.tsv",
                                    "-o", dir});
  EXPECT_EQ(again.status, 1) << "a popmap of four columns needs --location-column";
  WriteFile(in + "/two.tsv", "a\tnorth\nb\tsouth\nc\tnorth\nd\teast\n");
  const ConvertRun plain =
      Convert({"--vcf", in + "/in.vcf", "--popmap", in + "/two.tsv", "-o", dir});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_FALSE(FileExists(dir + "/locations.tsv"));
  EXPECT_NE(ReadFileText(dir + "/mainparams").find("\n#define EXTRACOLS 0\n"), std::string::npos);
  EXPECT_EQ(ReadFileText(dir + "/extraparams").find("LOC"), std::string::npos);
  EXPECT_NE(plain.out.find("Removed the older locations.tsv"), std::string::npos) << plain.out;
}

// A random VCF of the given ploidy: up to five alleles per site, wholly and partly missing
// calls, two chromosomes. Gives the expected [i][j][l] values of the data file.
std::vector<int> RandomVcf(const std::string& path, int64_t samples, int64_t sites, int ploidy,
                           uint32_t seed, std::vector<int64_t>& positions,
                           std::vector<int>& chroms) {
  // A fixed seed makes a failure repeatable. The draws use the raw generator with a remainder,
  // because the standard fixes the output of mt19937 but not that of its distributions.
  std::mt19937 rng(seed);
  std::vector<std::string> names;
  for (int64_t i = 0; i < samples; ++i) names.push_back("smp" + std::to_string(i + 1));
  std::vector<VcfSite> rows;
  std::vector<int> truth(samples * ploidy * sites, 0);
  int64_t pos = 0;
  positions.clear();
  chroms.clear();
  const char* bases[] = {"A", "C", "G", "T", "AT"};
  for (int64_t l = 0; l < sites; ++l) {
    // With 57 sites, the first 28 lie on chromosome 1 and the other 29 on chromosome 2, where
    // positions start over. Every step is at least 1, so positions rise strictly within a
    // chromosome.
    const int chrom = l < sites / 2 ? 1 : 2;
    if (l == sites / 2) pos = 0;
    pos += 1 + rng() % 5000;
    positions.push_back(pos);
    chroms.push_back(chrom);
    // Two to five alleles, with A as REF. Four alleles, for example, give the ALT text C,G,T; the
    // fifth adds AT, an allele of two letters.
    const int alleles = 2 + static_cast<int>(rng() % 4);
    std::string alt;
    for (int a = 1; a < alleles; ++a) alt += std::string(a > 1 ? "," : "") + bases[a];
    VcfSite site{std::to_string(chrom), pos, "snp" + std::to_string(l + 1), "A", alt, {}};
    for (int64_t i = 0; i < samples; ++i) {
      std::string gt;
      const bool none = rng() % 10 == 0;
      for (int j = 0; j < ploidy; ++j) {
        int v = -9;
        // The expected value is the allele's index in the VCF, even when a lower allele is never
        // drawn at the site, so any renumbering of alleles would show up as a mismatch.
        if (!none && rng() % 20 != 0) v = static_cast<int>(rng() % alleles);
        truth[(i * ploidy + j) * sites + l] = v;
        if (j) gt += '/';
        gt += v < 0 ? "." : std::to_string(v);
      }
      site.gt.push_back(gt);
    }
    rows.push_back(site);
  }
  WriteFile(path, VcfText(names, rows));
  return truth;
}

TEST(ConvertEndToEnd, TheReaderReadsBackEveryGenotypeOfARandomVcf) {
  struct Case {
    int ploidy;
    bool linkage;
  };
  const int64_t samples = 23, sites = 57;
  // The calls are joined by slashes and so unphased, which the linkage model accepts only up to
  // two copies; the tetraploid case therefore runs without it. Both diploid cases get seed 102 and
  // hence the same genotypes.
  for (const Case& k : std::vector<Case>{{1, true}, {2, true}, {2, false}, {4, false}}) {
    const std::string in = MakeTempDir();
    std::vector<int64_t> positions;
    std::vector<int> chroms;
    const std::vector<int> truth = RandomVcf(in + "/in.vcf", samples, sites, k.ploidy,
                                             100 + k.ploidy, positions, chroms);
    RecodeVcf(in + "/in.vcf", in + "/in.vcf.gz", "wz");
    std::vector<std::string> args = {"--vcf", in + "/in.vcf.gz", "-o", in + "/out"};
    if (k.linkage) args.insert(args.end(), {"--linkage", "--cm-per-mb", "3"});
    const ConvertRun c = Convert(args);
    ASSERT_EQ(c.status, 0) << c.err;

    const ReadBack r = ReadFolder(in + "/out");
    EXPECT_EQ(r.said.find("Warning"), std::string::npos) << r.said;
    EXPECT_EQ(NUMINDS, samples);
    EXPECT_EQ(NUMLOCI, sites);
    EXPECT_EQ(LINES, k.ploidy);
    EXPECT_EQ(r.genotype, truth) << "ploidy " << k.ploidy;
    for (int64_t i = 0; i < samples; ++i) EXPECT_EQ(r.labels[i], "smp" + std::to_string(i + 1));
    for (int64_t l = 0; l < sites; ++l) {
      EXPECT_EQ(r.markers[l], "snp" + std::to_string(l + 1));
      if (!k.linkage) continue;
      // The first locus of a chromosome has no distance to a predecessor. Elsewhere 3 cM per Mb is
      // 3e-6 per base pair, so a gap of 5000 gives 0.015; the tolerance is far smaller than the
      // effect of one base pair.
      if (l == 0 || chroms[l] != chroms[l - 1])
        EXPECT_EQ(r.map[l], -1.0) << "locus " << l;
      else
        EXPECT_NEAR(r.map[l], (positions[l] - positions[l - 1]) * 3e-6, 1e-7) << "locus " << l;
    }
    const ScopedParams params;
    const RunResult run = RunShort(in + "/out");
    EXPECT_EQ(run.status, 0) << run.out;
  }
}

TEST(ConvertEndToEnd, PlinkFilesetsRunWithFamilyIDsAsPopulations) {
  const std::string prefix = MakeTempDir() + "/set";
  WritePlink(prefix,
             {"7 s1 0 0 1 -9", "7 s2 0 0 2 -9", "9 s3 0 0 1 -9", "9 s4 0 0 2 1", "7 s5 0 0 0 -9"},
             {"1 rs1 0 1000 A G", "1 rs2 0 2000 C T", "2 rs3 0 500 G A"},
             {{0, 1, 2, 3, 0}, {3, 3, 2, 0, 2}, {2, 1, 1, 0, 3}});
  const std::string dir = prefix + "_out";
  const ConvertRun c = Convert({"--bed", prefix, "--linkage", "-o", dir});
  ASSERT_EQ(c.status, 0) << c.err;
  const ReadBack r = ReadFolder(dir);
  // Codes 00, 01, 10, 11: both first alleles (0 0), missing, one of each (0 1), both second.
  const std::vector<int> want = {
      0, 1, 0,   0, 1, 1,    // s1
      -9, 1, -9, -9, 1, -9,  // s2
      0, 0, -9,  1, 1, -9,   // s3
      1, 0, 0,   1, 0, 0,    // s4
      0, 0, 1,   0, 1, 1,    // s5
  };
  EXPECT_EQ(r.genotype, want);
  // Family IDs that are integers are kept as population numbers, not renumbered to 1 and 2.
  EXPECT_EQ(r.pops, (std::vector<int>{7, 7, 9, 9, 7}));
  EXPECT_EQ(r.labels, (std::vector<std::string>{"s1", "s2", "s3", "s4", "s5"}));
  EXPECT_EQ(r.markers, (std::vector<std::string>{"rs1", "rs2", "rs3"}));
  // rs2 lies 1000 bp after rs1, which is 0.001 at the default 1 cM per Mb. rs3 opens chromosome 2.
  EXPECT_EQ(r.map, (std::vector<double>{-1, 0.001, -1}));
  // A .bed code for one of each allele does not say which copy carries which, so the data cannot
  // count as phased.
  EXPECT_EQ(PHASED, 0);
  EXPECT_EQ(LINKAGE, 1);
  PresetValues();
  const RunResult run = RunShort(dir);
  EXPECT_EQ(run.status, 0) << run.out;
}

}  // namespace
