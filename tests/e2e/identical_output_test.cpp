// Unchanged output: whole runs over small simulated data sets, one per model combination, with
// RANDOMIZE 0, compared byte for byte (standard output and every results file) with golden
// copies kept under tests/e2e/golden/.
//
// The golden copies are the program's own output, recorded once from a build taken as the
// reference. That is deliberate and limited to this test: its purpose is to show that work on
// the speed or memory of the sampler leaves every draw and every printed value exactly as it
// was, not that the values are right (the other tests check those).
//
// To record the golden copies again (only when an intended change of output has been made and
// checked): QUORVEN_RECORD_GOLDEN=1 ./test_e2e --gtest_filter='IdenticalOutput*'
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "simulate/simulate.h"
#include "support/support.h"

namespace {

struct GoldenCase {
  const char* name;
  SimOptions sim;
  WriteOptions write;
  std::string mainparams;   // beyond the data layout keys written from `write`
  std::string extraparams;  // RANDOMIZE 0 is added
};

SimOptions Sim(int numinds, int numloci, int K, int numalleles, uint64_t seed) {
  SimOptions o;
  o.numinds = numinds;
  o.numloci = numloci;
  o.K = K;
  o.numalleles = numalleles;
  o.seed = seed;
  return o;
}

std::vector<GoldenCase> Cases() {
  std::vector<GoldenCase> cases;
  const std::string run = "#define BURNIN 60\n#define NUMREPS 120\n#define UPDATEFREQ 30\n";
  {
    // Admixture on microsatellite-like loci with missing data, every optional output.
    GoldenCase c{"admixture", Sim(24, 14, 3, 8, 11), {}, run, ""};
    c.sim.min_alleles = 2;
    c.sim.alpha = 0.5;
    c.sim.missing = 0.05;
    c.extraparams =
        "#define ANCESTDIST 1\n#define NUMBOXES 50\n#define PRINTQHAT 1\n#define INTERMEDSAVE 2\n"
        "#define PRINTKLD 1\n#define PRINTLAMBDA 1\n#define PRINTQSUM 1\n#define METROFREQ 7\n"
        "#define REPORTHITRATE 1\n";
    cases.push_back(c);
  }
  {
    // Triploid data, one Alpha per cluster with a gamma prior, one Lambda per cluster.
    GoldenCase c{"admixture_popalphas", Sim(20, 10, 2, 5, 12), {}, run, ""};
    c.sim.ploidy = 3;
    c.sim.alphas = {0.3, 2.0};
    c.extraparams =
        "#define POPALPHAS 1\n#define UNIFPRIORALPHA 0\n#define POPSPECIFICLAMBDA 1\n"
        "#define PRINTLIKES 1\n";
    c.mainparams += "#define PLOIDY 3\n";
    cases.push_back(c);
  }
  {
    // No admixture, with Lambda fixed and the likelihood lines.
    GoldenCase c{"noadmixture", Sim(24, 12, 3, 6, 13), {}, run, ""};
    c.sim.admixture = false;
    c.sim.missing = 0.03;
    c.extraparams =
        "#define NOADMIX 1\n#define ADMBURNIN 20\n#define INFERLAMBDA 0\n#define PRINTKLD 1\n"
        "#define ANCESTDIST 1\n#define NUMBOXES 20\n#define PRINTQHAT 1\n";
    cases.push_back(c);
  }
  {
    // Prior population information with some mislabelled individuals.
    GoldenCase c{"popinfo", Sim(24, 12, 3, 6, 14), {}, run, ""};
    c.sim.admixture = false;
    c.sim.mislabel = 0.15;
    c.write.popdata = true;
    c.write.popflag = true;
    c.extraparams =
        "#define USEPOPINFO 1\n#define GENSBACK 2\n#define MIGRPRIOR 0.1\n#define PRINTQHAT 1\n"
        "#define INTERMEDSAVE 1\n";
    cases.push_back(c);
  }
  {
    // Prior population information with admixture and frequencies from the flagged only.
    GoldenCase c{"popinfo_admixture", Sim(20, 10, 2, 5, 15), {}, run, ""};
    c.write.popdata = true;
    c.write.popflag = true;
    c.extraparams =
        "#define USEPOPINFO 1\n#define GENSBACK 1\n#define MIGRPRIOR 0.2\n"
        "#define PFROMPOPFLAGONLY 1\n#define STARTATPOPINFO 1\n";
    cases.push_back(c);
  }
  {
    // Correlated allele frequencies, one Fst per cluster.
    GoldenCase c{"freqscorr", Sim(24, 14, 3, 6, 16), {}, run, ""};
    c.sim.fst = {0.05, 0.2, 0.1};
    c.sim.missing = 0.02;
    c.extraparams =
        "#define FREQSCORR 1\n#define PRINTKLD 1\n#define ANCESTDIST 1\n#define NUMBOXES 25\n";
    cases.push_back(c);
  }
  {
    // SNP-like loci under correlated frequencies with a single Fst.
    GoldenCase c{"snp_freqscorr_onefst", Sim(30, 40, 2, 2, 17), {}, run, ""};
    c.sim.fst = {0.1};
    c.extraparams = "#define FREQSCORR 1\n#define ONEFST 1\n#define PRINTQHAT 1\n";
    cases.push_back(c);
  }
  {
    // Linked loci, phased, one rate per individual, site-by-site output.
    GoldenCase c{"linkage_phased", Sim(16, 20, 2, 4, 18), {}, run, ""};
    c.sim.linkage = true;
    c.sim.chromosomes = 2;
    c.sim.map_distance = 0.5;
    c.write.mapdistances = true;
    c.extraparams =
        "#define LINKAGE 1\n#define PHASED 1\n#define MAPDISTANCES 1\n#define ADMBURNIN 20\n"
        "#define SITEBYSITE 1\n#define SINGLER 0\n#define PRINTQHAT 1\n#define INTERMEDSAVE 1\n"
        "#define REPORTHITRATE 1\n";
    c.mainparams += "#define MAPDISTANCES 1\n";
    cases.push_back(c);
  }
  {
    // Linked loci, unphased diploids, independent phase at each locus, one shared rate.
    GoldenCase c{"linkage_unphased_independent", Sim(16, 20, 2, 4, 19), {}, run, ""};
    c.sim.linkage = true;
    c.sim.chromosomes = 2;
    c.sim.map_distance = 0.5;
    c.sim.missing = 0.03;
    c.write.mapdistances = true;
    c.extraparams =
        "#define LINKAGE 1\n#define PHASED 0\n#define MARKOVPHASE 0\n#define ADMBURNIN 20\n"
        "#define SITEBYSITE 1\n#define SINGLER 1\n#define PRINTLIKES 1\n";
    c.mainparams += "#define MAPDISTANCES 1\n";
    cases.push_back(c);
  }
  {
    // Linked loci, unphased diploids, Markov phase model, one rate per individual.
    GoldenCase c{"linkage_unphased_markov", Sim(16, 20, 3, 4, 20), {}, run, ""};
    c.sim.linkage = true;
    c.sim.chromosomes = 1;
    c.sim.map_distance = 0.3;
    c.write.mapdistances = true;
    c.extraparams =
        "#define LINKAGE 1\n#define PHASED 0\n#define MARKOVPHASE 1\n#define ADMBURNIN 20\n"
        "#define SITEBYSITE 1\n#define SINGLER 0\n#define ANCESTDIST 1\n#define NUMBOXES 20\n"
        "#define PRINTKLD 1\n";
    c.mainparams += "#define MAPDISTANCES 1\n";
    cases.push_back(c);
  }
  {
    // Linked loci under correlated frequencies.
    GoldenCase c{"linkage_freqscorr", Sim(16, 16, 2, 3, 21), {}, run, ""};
    c.sim.linkage = true;
    c.sim.fst = {0.1};
    c.write.mapdistances = true;
    c.extraparams =
        "#define LINKAGE 1\n#define PHASED 1\n#define ADMBURNIN 20\n#define FREQSCORR 1\n"
        "#define SINGLER 1\n";
    c.mainparams += "#define MAPDISTANCES 1\n";
    cases.push_back(c);
  }
  return cases;
}

std::string GoldenDir(const std::string& name) {
  return std::string(QUORVEN_SOURCE_DIR) + "/tests/e2e/golden/" + name;
}

std::string MainParams(const GoldenCase& c) {
  std::string text = "#define INFILE data.txt\n#define OUTFILE out\n";
  text += "#define NUMINDS " + std::to_string(c.sim.numinds) + "\n";
  text += "#define NUMLOCI " + std::to_string(c.sim.numloci) + "\n";
  text += "#define MAXPOPS " + std::to_string(c.sim.K) + "\n";
  text += std::string("#define LABEL ") + (c.write.label ? "1" : "0") + "\n";
  text += std::string("#define POPDATA ") + (c.write.popdata ? "1" : "0") + "\n";
  text += std::string("#define POPFLAG ") + (c.write.popflag ? "1" : "0") + "\n";
  text += "#define PHENOTYPE 0\n#define EXTRACOLS 0\n";
  return text + c.mainparams;
}

// The names of the results files a run left in dir (everything but its inputs).
std::set<std::string> OutputFiles(const std::string& dir) {
  static const std::set<std::string> inputs = {"data.txt", "mainparams", "extraparams",
                                               "stdout.txt"};
  std::set<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || inputs.count(name) != 0) continue;
    names.insert(name);
  }
  closedir(d);
  return names;
}

class IdenticalOutput : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(IdenticalOutput, StandardOutputAndResultsFilesAreUnchanged) {
  const GoldenCase& c = GetParam();
  const std::string golden = GoldenDir(c.name);
  const bool record = std::getenv("QUORVEN_RECORD_GOLDEN") != nullptr;

  const std::string dir = MakeTempDir();
  if (record) {
    mkdir(golden.c_str(), 0755);
    const SimData data = Simulate(c.sim);
    ASSERT_TRUE(WriteDataFile(data, c.write, golden + "/data.txt"));
    WriteFile(golden + "/mainparams", MainParams(c));
    WriteFile(golden + "/extraparams", "#define RANDOMIZE 0\n" + c.extraparams);
  }
  for (const char* input : {"data.txt", "mainparams", "extraparams"}) {
    ASSERT_TRUE(FileExists(golden + "/" + input)) << golden << "/" << input;
    WriteFile(dir + "/" + input, ReadFileText(golden + "/" + input));
  }

  const RunResult result = RunProgram(dir, {});
  ASSERT_EQ(result.status, 0) << result.out;
  const std::set<std::string> produced = OutputFiles(dir);
  ASSERT_NE(produced.count("out_f"), 0u);

  if (record) {
    WriteFile(golden + "/stdout.txt", result.out);
    for (const std::string& name : OutputFiles(golden))
      if (produced.count(name) == 0) std::remove((golden + "/" + name).c_str());
    for (const std::string& name : produced)
      WriteFile(golden + "/" + name, ReadFileText(dir + "/" + name));
    return;
  }

  EXPECT_TRUE(result.out == ReadFileText(golden + "/stdout.txt"))
      << "standard output differs from " << golden << "/stdout.txt";
  EXPECT_EQ(produced, OutputFiles(golden));
  for (const std::string& name : produced)
    EXPECT_TRUE(ReadFileText(dir + "/" + name) == ReadFileText(golden + "/" + name))
        << name << " differs from " << golden << "/" << name;
}

// Every thread count gives the one-thread outputs, byte for byte: the key THREADS is not
// echoed, so the whole of standard output and of every results file is compared. 4 is the
// last count whose origin update forms the likelihood on its last thread, 8 and 12 have rings
// of one and two likelihood threads, 0 takes every core.
TEST_P(IdenticalOutput, EveryThreadCountGivesTheSameOutputs) {
  const GoldenCase& c = GetParam();
  const std::string golden = GoldenDir(c.name);
  if (std::getenv("QUORVEN_RECORD_GOLDEN") != nullptr) GTEST_SKIP();
  for (int threads : {2, 3, 4, 8, 12, 0}) {
    const std::string dir = MakeTempDir();
    for (const char* input : {"data.txt", "mainparams"})
      WriteFile(dir + "/" + input, ReadFileText(golden + "/" + input));
    WriteFile(dir + "/extraparams", ReadFileText(golden + "/extraparams") + "#define THREADS " +
                                        std::to_string(threads) + "\n");
    const RunResult result = RunProgram(dir, {});
    ASSERT_EQ(result.status, 0) << threads << " threads\n" << result.out;
    EXPECT_TRUE(result.out == ReadFileText(golden + "/stdout.txt"))
        << "standard output on " << threads << " threads differs from " << golden;
    const std::set<std::string> produced = OutputFiles(dir);
    EXPECT_EQ(produced, OutputFiles(golden)) << threads << " threads";
    for (const std::string& name : produced)
      EXPECT_TRUE(ReadFileText(dir + "/" + name) == ReadFileText(golden + "/" + name))
          << name << " on " << threads << " threads differs from " << golden << "/" << name;
  }
}

// Sets an environment variable for the runs of one test, and puts it back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// The int layout of the genotypes and origins (QUORVEN_LAYOUT=int) gives the golden outputs,
// which the program's compact layout gives above: every model, on one thread and on three.
TEST_P(IdenticalOutput, TheIntLayoutGivesTheSameOutputs) {
  const GoldenCase& c = GetParam();
  const std::string golden = GoldenDir(c.name);
  if (std::getenv("QUORVEN_RECORD_GOLDEN") != nullptr) GTEST_SKIP();
  const ScopedEnv layout("QUORVEN_LAYOUT", "int");
  for (int threads : {1, 3}) {
    const std::string dir = MakeTempDir();
    for (const char* input : {"data.txt", "mainparams"})
      WriteFile(dir + "/" + input, ReadFileText(golden + "/" + input));
    WriteFile(dir + "/extraparams", ReadFileText(golden + "/extraparams") + "#define THREADS " +
                                        std::to_string(threads) + "\n");
    const RunResult result = RunProgram(dir, {});
    ASSERT_EQ(result.status, 0) << threads << " threads\n" << result.out;
    EXPECT_TRUE(result.out == ReadFileText(golden + "/stdout.txt"))
        << "standard output of the int layout on " << threads << " threads differs";
    const std::set<std::string> produced = OutputFiles(dir);
    EXPECT_EQ(produced, OutputFiles(golden));
    for (const std::string& name : produced)
      EXPECT_TRUE(ReadFileText(dir + "/" + name) == ReadFileText(golden + "/" + name))
          << name << " of the int layout on " << threads << " threads differs";
  }
}

// The option -T does the same; the results files then differ from the golden ones only in the
// line that records the command line.
std::string WithoutCommandLine(const std::string& text) {
  const std::string mark = "Command line arguments:";
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = (end == std::string::npos) ? text.size() : end + 1;
    if (text.compare(start, mark.size(), mark) != 0) out.append(text, start, end - start);
    start = end;
  }
  return out;
}

TEST(IdenticalOutputOption, ThreadsOptionGivesTheSameOutputs) {
  const std::string golden = GoldenDir("admixture");
  for (const char* threads : {"0", "4"}) {
    const std::string dir = MakeTempDir();
    for (const char* input : {"data.txt", "mainparams", "extraparams"})
      WriteFile(dir + "/" + input, ReadFileText(golden + "/" + input));
    const RunResult result = RunProgram(dir, {"-T", threads});
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(WithoutCommandLine(result.out),
              WithoutCommandLine(ReadFileText(golden + "/stdout.txt")));
    for (const std::string& name : OutputFiles(golden))
      EXPECT_EQ(WithoutCommandLine(ReadFileText(dir + "/" + name)),
                WithoutCommandLine(ReadFileText(golden + "/" + name)))
          << name << " with -T " << threads;
  }
}

// A burn-in long enough for the trend check, whose second half forms the likelihood too, with
// an intermediate results file: the likelihood formed beside the next iteration reaches the
// trend warning on standard error, the progress rows and both results files as it does on one
// thread. Alpha started far off makes the likelihood trend, so that its record is used. On 8
// threads two likelihoods are in flight at once, and the results file written every iteration
// settles them in order.
TEST(IdenticalOutputOption, TrendCheckAndIntermediateFilesTheSameOnThreads) {
  const std::string golden = GoldenDir("snp_freqscorr_onefst");
  const std::string extra = ReadFileText(golden + "/extraparams") +
                            "#define BURNIN 240\n#define NUMREPS 40\n#define UPDATEFREQ 50\n"
                            "#define INTERMEDSAVE 1\n#define ALPHA 8\n#define ALPHAPROPSD 0.01\n"
                            "#define INFERLAMBDA 0\n";
  RunResult one;
  std::string one_dir;
  for (int threads : {1, 2, 3, 8}) {
    const std::string dir = MakeTempDir();
    for (const char* input : {"data.txt", "mainparams"})
      WriteFile(dir + "/" + input, ReadFileText(golden + "/" + input));
    WriteFile(dir + "/extraparams", extra + "#define THREADS " + std::to_string(threads) + "\n");
    const RunResult r = RunProgram(dir, {});
    ASSERT_EQ(r.status, 0) << r.out;
    if (threads == 1) {
      one = r;
      one_dir = dir;
      EXPECT_NE(r.err.find("still trends"), std::string::npos) << r.err;
      continue;
    }
    EXPECT_TRUE(r.out == one.out) << threads << " threads";
    EXPECT_EQ(r.err, one.err) << threads << " threads";
    EXPECT_EQ(OutputFiles(dir), OutputFiles(one_dir));
    for (const std::string& name : OutputFiles(one_dir))
      EXPECT_TRUE(ReadFileText(dir + "/" + name) == ReadFileText(one_dir + "/" + name))
          << name << " on " << threads << " threads";
  }
}

// The location prior, with the populations as locations and a population prior for every
// other individual (the rest left to the location model): every output is the same on 1, 3 and
// 8 threads, in each model it works with; the location section counts only the individuals
// without a population prior (12 of 24).
TEST(IdenticalOutputOption, LocationPriorTheSameOnThreads) {
  const std::string golden = GoldenDir("popinfo");
  // Every second individual (its two rows) loses its population flag.
  std::istringstream rows(ReadFileText(golden + "/data.txt"));
  std::string data, line;
  for (int row = 0; std::getline(rows, line); ++row) {
    std::istringstream words(line);
    std::string label, pop, flag, rest;
    words >> label >> pop >> flag;
    std::getline(words, rest);
    data += label + " " + pop + " " + ((row / 2) % 2 ? "0" : flag) + rest + "\n";
  }
  const std::string base = ReadFileText(golden + "/extraparams") +
                           "#define LOCPRIOR 1\n#define LOCISPOP 1\n";
  for (const char* model : {"", "#define NOADMIX 1\n#define ADMBURNIN 20\n",
                            "#define POPALPHAS 1\n#define FREQSCORR 1\n#define METROFREQ 3\n"}) {
    SCOPED_TRACE(model);
    RunResult one;
    std::string one_dir;
    for (int threads : {1, 3, 8}) {
      const std::string dir = MakeTempDir();
      WriteFile(dir + "/data.txt", data);
      WriteFile(dir + "/mainparams", ReadFileText(golden + "/mainparams"));
      WriteFile(dir + "/extraparams",
                base + model + "#define THREADS " + std::to_string(threads) + "\n");
      const RunResult r = RunProgram(dir, {});
      ASSERT_EQ(r.status, 0) << r.out;
      if (threads == 1) {
        one = r;
        one_dir = dir;
        const std::string f = ReadFileText(dir + "/out_f");
        const size_t at = f.find("Location prior: 3 locations\n");
        ASSERT_NE(at, std::string::npos) << f;
        int counted = 0;
        for (const char* label : {"\n       1 ", "\n       2 ", "\n       3 "}) {
          const size_t p = f.find(label, at);
          ASSERT_NE(p, std::string::npos) << f;
          counted += std::stoi(f.substr(p + 10, 6));
        }
        EXPECT_EQ(counted, 12);
        continue;
      }
      EXPECT_TRUE(r.out == one.out) << threads << " threads";
      EXPECT_EQ(OutputFiles(dir), OutputFiles(one_dir));
      for (const std::string& name : OutputFiles(one_dir))
        EXPECT_TRUE(ReadFileText(dir + "/" + name) == ReadFileText(one_dir + "/" + name))
            << name << " on " << threads << " threads";
    }
  }
}

// Data with nothing to count: every genotype missing (no allele table at all), or observed at
// one locus of five only, in each model. Every thread count runs them to the end with the
// one-thread outputs, byte for byte, as it does ordinary data.
struct EmptyShape {
  const char* name;
  bool one_locus_observed;  // else every genotype is missing
  std::string keys;
  int loci = 5;  // lines of 2,048 loci or more take the wide kernels
};

std::string SparseData(bool one_locus_observed, bool map, int loci) {
  std::string text;
  if (map) {
    text = "0";
    for (int l = 1; l < loci; ++l) text += " 1";
    text += "\n";
  }
  uint32_t x = 7;
  for (int i = 0; i < 20; ++i)
    for (int line = 0; line < 2; ++line) {
      text += "i" + std::to_string(i);
      for (int l = 0; l < loci; ++l) {
        x = x * 1103515245u + 12345u;
        const int draw = static_cast<int>((x >> 16) % 3);  // missing, allele 1 or allele 2
        text += (one_locus_observed && l == 0 && draw > 0) ? " " + std::to_string(draw) : " -9";
      }
      text += "\n";
    }
  return text;
}

TEST(IdenticalOutputOption, DataWithNothingToCountTheSameOnThreads) {
  const std::string linked = "#define LINKAGE 1\n#define MAPDISTANCES 1\n#define ADMBURNIN 4\n";
  const std::vector<EmptyShape> shapes = {
      {"admixture", false, ""},
      {"admixture_seven_clusters", false, "#define MAXPOPS 7\n"},
      {"noadmixture", false, "#define NOADMIX 1\n#define ADMBURNIN 4\n"},
      {"freqscorr_moves", false,
       "#define FREQSCORR 1\n#define MARGINALQ 1\n#define TUNEDRIFT 1\n#define ANCESTDIST 1\n"
       "#define PRINTQHAT 1\n"},
      {"linkage", false, linked + "#define SITEBYSITE 1\n"},
      {"linkage_unphased", true, linked + "#define PHASED 0\n#define MARKOVPHASE 1\n"},
      {"one_locus_observed", true, "#define MAXPOPS 3\n"},
      {"wide_lines", false, "", 2100},
      {"wide_lines_one_locus_observed", true, "#define MAXPOPS 4\n", 2100},
  };
  for (const EmptyShape& shape : shapes) {
    const bool map = shape.keys.find("MAPDISTANCES") != std::string::npos;
    const std::string main_text =
        "#define INFILE data.txt\n#define OUTFILE out\n#define NUMINDS 20\n#define NUMLOCI " +
        std::to_string(shape.loci) + "\n"
        "#define LABEL 1\n#define POPDATA 0\n#define POPFLAG 0\n#define PHENOTYPE 0\n"
        "#define EXTRACOLS 0\n#define MAXPOPS 2\n#define BURNIN 20\n#define NUMREPS 20\n"
        "#define UPDATEFREQ 10\n#define RANDOMIZE 0\n" +
        shape.keys;
    RunResult one;
    std::string one_dir;
    for (int threads : {1, 2, 3, 8}) {
      const std::string dir = MakeTempDir();
      WriteFile(dir + "/data.txt", SparseData(shape.one_locus_observed, map, shape.loci));
      WriteFile(dir + "/mainparams", main_text);
      WriteFile(dir + "/extraparams", "#define THREADS " + std::to_string(threads) + "\n");
      const RunResult r = RunProgram(dir, {});
      ASSERT_EQ(r.status, 0) << shape.name << " on " << threads << " threads\n" << r.out;
      if (threads == 1) {
        one = r;
        one_dir = dir;
        continue;
      }
      EXPECT_TRUE(r.out == one.out) << shape.name << " on " << threads << " threads";
      EXPECT_EQ(OutputFiles(dir), OutputFiles(one_dir)) << shape.name;
      for (const std::string& name : OutputFiles(one_dir))
        EXPECT_TRUE(ReadFileText(dir + "/" + name) == ReadFileText(one_dir + "/" + name))
            << shape.name << ": " << name << " on " << threads << " threads";
    }
  }
}

// Data of one byte per copy and data that need an int: each shape run with the compact layout
// and with the int layout on 1, 4 and 8 threads, every output the same bytes. A value of
// 200 written into the last row makes the reader widen what it has read, late in the file,
// in the reading ahead (rows of 64 genotypes or more) or token by token (shorter rows); more
// than 127 clusters keep the origins in ints beside genotypes of a byte; more than 128
// alleles at a locus widen the genotypes before the recoding.
struct LayoutShape {
  const char* name;
  SimOptions sim;
  bool onerowperind = false;
  bool wide_value = false;  // 200 as the last genotype of the file
  std::string keys;
};

TEST(IdenticalOutputLayout, CompactAndIntLayoutsGiveTheSameOutputs) {
  auto snp = [](int loci, int K, uint64_t seed) {
    SimOptions o = Sim(24, loci, K, 2, seed);
    o.allele_base = 0;
    o.alpha = 0.5;
    o.missing = 0.05;
    return o;
  };
  SimOptions coded = snp(80, 3, 31);
  coded.allele_base = 1;  // alleles 1 and 2, -9 missing
  SimOptions micro = Sim(20, 70, 3, 8, 32);
  micro.min_alleles = 3;
  micro.missing = 0.03;
  SimOptions micro_short = micro;
  micro_short.numloci = 12;
  SimOptions many = snp(30, 2, 33);
  many.numinds = 10;
  // About 145 distinct values from -100 up at a locus: every one fits a byte, but their
  // indices after the recoding do not all.
  SimOptions alleles = Sim(300, 4, 2, 150, 37);
  alleles.allele_base = -100;
  alleles.lambda = 5.0;
  alleles.missing_value = -999;
  const std::string moves =
      "#define FREQSCORR 1\n#define INFERLAMBDA 0\n#define MARGINALQ 1\n#define TUNEDRIFT 1\n";
  const std::vector<LayoutShape> shapes = {
      {"snp", snp(90, 3, 30), false, false, "#define PRINTQHAT 1\n"},
      {"snp_one_row", snp(90, 4, 34), true, false, moves},
      {"snp_coded_one_row", coded, true, false, "#define ANCESTDIST 1\n#define NUMBOXES 20\n"},
      {"snp_no_admixture", snp(70, 2, 35), false, false,
       "#define NOADMIX 1\n#define ADMBURNIN 10\n"},
      {"snp_linkage", snp(64, 2, 36), false, false,
       "#define LINKAGE 1\n#define PHASED 0\n#define MARKOVPHASE 1\n#define ADMBURNIN 10\n"
       "#define SITEBYSITE 1\n"},
      {"microsat_widened_ahead", micro, false, true, "#define PRINTQHAT 1\n"},
      {"microsat_widened_one_row", micro, true, true, moves},
      {"microsat_widened_by_token", micro_short, false, true, ""},
      {"snp_many_clusters", many, false, false, "#define MAXPOPS 130\n"},
      {"alleles_widened_for_recoding", alleles, false, false, ""},
  };
  for (const LayoutShape& shape : shapes) {
    SimData data = Simulate(shape.sim);
    WriteOptions write;
    write.onerowperind = shape.onerowperind;
    std::string input_dir = MakeTempDir();
    ASSERT_TRUE(WriteDataFile(data, write, input_dir + "/data.txt"));
    std::string text = ReadFileText(input_dir + "/data.txt");
    if (shape.wide_value) {
      // The last token of the file (a genotype of the last row) becomes 200.
      size_t end = text.find_last_not_of(" \t\r\n");
      ASSERT_NE(end, std::string::npos);
      size_t begin = text.find_last_of(" \t", end);
      text = text.substr(0, begin + 1) + "200" + text.substr(end + 1);
    }
    const bool linked = shape.keys.find("LINKAGE") != std::string::npos;
    std::string main_text = "#define INFILE data.txt\n#define OUTFILE out\n#define NUMINDS " +
                            std::to_string(shape.sim.numinds) + "\n#define NUMLOCI " +
                            std::to_string(shape.sim.numloci) +
                            "\n#define LABEL 1\n#define POPDATA 0\n#define POPFLAG 0\n"
                            "#define PHENOTYPE 0\n#define EXTRACOLS 0\n#define MAXPOPS " +
                            std::to_string(shape.sim.K) +
                            "\n#define BURNIN 20\n#define NUMREPS 30\n#define UPDATEFREQ 10\n"
                            "#define RANDOMIZE 0\n#define MISSING " +
                            std::to_string(shape.sim.missing_value) + "\n";
    if (shape.onerowperind) main_text += "#define ONEROWPERIND 1\n";
    if (linked) {
      // Linked loci need map distances; the same distance between every pair.
      main_text += "#define MAPDISTANCES 1\n";
      std::string row;
      for (int l = 0; l < shape.sim.numloci; ++l) row += l == 0 ? "-1 " : "0.2 ";
      text = row + "\n" + text;
    }
    RunResult first;
    std::string first_dir;
    for (const char* layout : {"compact", "int"}) {
      for (int threads : {1, 4, 8}) {
        const std::string dir = MakeTempDir();
        WriteFile(dir + "/data.txt", text);
        WriteFile(dir + "/mainparams", main_text);
        WriteFile(dir + "/extraparams",
                  shape.keys + "#define THREADS " + std::to_string(threads) + "\n");
        RunResult r;
        if (std::string(layout) == "int") {
          const ScopedEnv env("QUORVEN_LAYOUT", "int");
          r = RunProgram(dir, {});
        } else {
          r = RunProgram(dir, {});
        }
        const std::string where = std::string(shape.name) + ", " + layout + " layout, " +
                                  std::to_string(threads) + " threads";
        ASSERT_EQ(r.status, 0) << where << "\n" << r.out;
        if (first_dir.empty()) {
          first = r;
          first_dir = dir;
          continue;
        }
        EXPECT_TRUE(r.out == first.out) << where;
        EXPECT_EQ(OutputFiles(dir), OutputFiles(first_dir)) << where;
        for (const std::string& name : OutputFiles(first_dir))
          EXPECT_TRUE(ReadFileText(dir + "/" + name) == ReadFileText(first_dir + "/" + name))
              << where << ": " << name;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, IdenticalOutput, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
