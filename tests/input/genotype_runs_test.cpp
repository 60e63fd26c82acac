// The genotype columns read ahead on the threads: the same arrays and the same messages, in
// the same order, as the reading token by token, wherever the chunks cut the file and on any
// number of threads.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/thread_pool.h"
#include "input/genotype_runs.h"
#include "input_fixture.h"

namespace {

// Sets the reading ahead for the scope: chunks of the given bytes (0: off), every data row
// read ahead however few genotypes it has, on a pool of the given threads.
class ReadAhead {
 public:
  ReadAhead(int64_t chunk_bytes, int threads) : pool_(threads) {
    DataChunkBytes = chunk_bytes;
    DataRunTokensMin = 1;
  }
  ~ReadAhead() {
    DataChunkBytes = saved_chunk_;
    DataRunTokensMin = saved_min_;
  }
  ThreadPool* Pool() { return pool_.Size() > 1 ? &pool_ : nullptr; }

 private:
  int64_t saved_chunk_ = DataChunkBytes;
  int64_t saved_min_ = DataRunTokensMin;
  ThreadPool pool_;
};

// What one reading gave: the messages, the status, the arrays.
struct Outcome {
  std::string out;
  int status = 0;
  std::vector<int> genotype;
  std::vector<double> map_distances, phase_info;
  std::vector<char> marker_names, nonpoly_names;
  std::vector<int> nonpoly_alleles;
  std::vector<std::string> labels;
  std::vector<int> pops, flags, phenotypes;
  bool narrow = false;  // the genotypes stayed in the byte layout
};

// Reads the data file DATAFILE names; with narrow, into the byte layout of the genotypes
// (widened into ints at the first value that does not fit a byte), the values then given as
// ints.
Outcome Read(int64_t chunk_bytes, int threads, bool narrow = false) {
  ReadAhead ahead(chunk_bytes, threads);
  DataArrays a;
  Outcome o;
  ModelArray<int8_t> bytes;
  ModelArray<int> ints;
  if (narrow) {
    EXPECT_TRUE(AllocateArray(bytes, static_cast<int64_t>(a.genotype.size())));
  }
  const GenotypeStore store =
      narrow ? GenotypeStore(bytes, ints) : GenotypeStore(a.genotype.data());
  o.out = CaptureFatal(
      [&] {
        ReadInputFile(store, a.map_distances.data(), a.marker_names.data(),
                      a.individuals.data(), a.phase_info.data(),
                      a.nonpoly_alleles.empty() ? nullptr : a.nonpoly_alleles.data(),
                      a.nonpoly_names.empty() ? nullptr : a.nonpoly_names.data(), ahead.Pool());
      },
      &o.status);
  o.narrow = store.Narrow();
  if (narrow) {
    const CopiesView values = store.View();
    for (size_t n = 0; n < a.genotype.size(); ++n) a.genotype[n] = values[static_cast<int64_t>(n)];
  }
  o.genotype = a.genotype;
  o.map_distances = a.map_distances;
  o.phase_info = a.phase_info;
  o.marker_names = a.marker_names;
  o.nonpoly_names = a.nonpoly_names;
  o.nonpoly_alleles = a.nonpoly_alleles;
  for (const IndRecord& r : a.individuals) {
    o.labels.emplace_back(r.label, strnlen(r.label, LABELLEN));
    o.pops.push_back(r.pop);
    o.flags.push_back(r.popflag);
    o.phenotypes.push_back(r.phenotype);
  }
  return o;
}

// Reads content token by token, then ahead in chunks of many sizes on one and three threads,
// into ints and into the byte layout: every reading must give the same values, and the byte
// layout stays so exactly when every genotype fits a byte. A fatal reading compares the
// messages and status alone (the arrays are then partly filled, and nothing uses them).
void ExpectSameEverywhere(const std::string& content) {
  UseDataFile(content);
  const Outcome plain = Read(0, 1);
  bool fits = true;
  for (int g : plain.genotype) fits &= FitsCopyByte(g);
  for (bool narrow : {false, true}) {
    for (int threads : {1, 3}) {
      for (int64_t bytes : {0, 1, 2, 3, 5, 8, 13, 64, 1 << 20}) {
        if (bytes == 0 && !narrow) continue;
        SCOPED_TRACE("chunks of " + std::to_string(bytes) + " bytes on " +
                     std::to_string(threads) + " threads" + (narrow ? ", byte layout" : ""));
        const Outcome ahead = Read(bytes, threads, narrow);
        if (narrow && plain.status == 0) {
          EXPECT_EQ(ahead.narrow, fits);
        }
        EXPECT_EQ(ahead.out, plain.out);
        EXPECT_EQ(ahead.status, plain.status);
        if (plain.status != 0) continue;
        EXPECT_EQ(ahead.genotype, plain.genotype);
        EXPECT_EQ(ahead.map_distances, plain.map_distances);
        EXPECT_EQ(ahead.phase_info, plain.phase_info);
        EXPECT_EQ(ahead.marker_names, plain.marker_names);
        EXPECT_EQ(ahead.nonpoly_names, plain.nonpoly_names);
        EXPECT_EQ(ahead.nonpoly_alleles, plain.nonpoly_alleles);
        EXPECT_EQ(ahead.labels, plain.labels);
        EXPECT_EQ(ahead.pops, plain.pops);
        EXPECT_EQ(ahead.flags, plain.flags);
        EXPECT_EQ(ahead.phenotypes, plain.phenotypes);
      }
    }
  }
}

// Every optional part of the layout around the genotypes, as in the reader's own tests.
void SetFullLayout(bool one_row) {
  SetLayout(3, 4, 2);
  MARKERNAMES = 1;
  MAPDISTANCES = 1;
  LABEL = 1;
  POPDATA = 1;
  POPFLAG = 1;
  PHENOTYPE = 1;
  EXTRACOLS = 2;
  PHENOTYPECOL = 5;
  PHASEINFO = 1;
  NONPOLYMORPHICMARKERS = 2;
  ONEROWPERIND = one_row ? 1 : 0;
}

// A file of the full layout; genotype g of the file (in file order) is geno(g).
template <class Geno>
std::string FullFile(bool one_row, Geno geno) {
  std::string s = "mA mB mC mD\n-1 0.5 .25 7\n";
  int g = 0;
  for (int i = 0; i < 3; ++i) {
    for (int r = 0; r < (one_row ? 1 : 2); ++r) {
      s += "ind" + std::to_string(i) + " " + std::to_string(i + 1) + " 1 x " +
           std::to_string(10 + i) + " yy";
      for (int c = 0; c < (one_row ? 8 : 4); ++c) s += " " + geno(g++);
      s += "\n";
    }
    s += "0.5 1 0 0.25\n";
  }
  return s + "np1 np2\n5 6\n";
}

// Plain integer tokens of every form the reader keeps whole, with separators of all kinds.
TEST(GenotypeRuns, CleanFilesReadTheSame) {
  const std::vector<std::string> tokens = {"100", "-9", "0", "3-", "-", "--5", "007",
                                           "123456789", "-12345678", "1-2-3"};
  for (bool one_row : {false, true}) {
    SCOPED_TRACE(one_row ? "one row per individual" : "one row per copy");
    SetFullLayout(one_row);
    ExpectSameEverywhere(
        FullFile(one_row, [&](int g) { return tokens[static_cast<size_t>(g) % tokens.size()]; }));
  }
  // Rows broken and joined anywhere, runs of separators, no newline at the end.
  SetLayout(4, 9, 2);
  std::mt19937 gen(5);
  std::string s;
  const char* separators[] = {" ", "\t", "\n", "  \t", "\n\n"};
  for (int g = 0; g < 4 * 2 * 9; ++g) {
    s += std::to_string(static_cast<int>(gen() % 2000) - 1000);
    s += separators[gen() % 5];
  }
  ExpectSameEverywhere(s + "7");  // one token too many: the surplus warning
  ExpectSameEverywhere(s.substr(0, s.size() - 1));
}

// The reading ahead does take the clean runs: every data row of a clean file is found clean
// with its values in place, on any cut into chunks; a row with one bad token is not.
TEST(GenotypeRuns, FindsTheCleanRows) {
  SetLayout(3, 5, 2);
  LABEL = 1;
  const std::string content =
      "a 1 2 3 4 5\na 6 7 8 9 10\nb 11 12 13 14 15\nb 16 17 1.5 19 20\nc 21 22 23 24 25\n"
      "c 26 27 28 29 30\n";
  for (int threads : {1, 3})
    for (int64_t bytes : {1, 4, 7, 100}) {
      SCOPED_TRACE(std::to_string(bytes) + " bytes, " + std::to_string(threads) + " threads");
      ReadAhead ahead(bytes, threads);
      UseDataFile(content);
      FILE* f = fopen(DATAFILE, "r");
      ASSERT_NE(f, nullptr);
      std::vector<int> genotype(30, 0);
      GenotypeRuns runs;
      ASSERT_TRUE(ReadGenotypeRuns(f, genotype.data(), runs, ahead.Pool()));
      fclose(f);
      for (int q = 0; q < 6; ++q) EXPECT_EQ(runs.Clean(q), q != 3) << "row " << q;
      EXPECT_EQ(runs.first[0], 2);
      EXPECT_EQ(runs.last_end[0], 11);
      EXPECT_EQ(runs.first[5], static_cast<int64_t>(content.find("26")));
      for (int x = 0; x < 30; ++x) {
        if (x < 15 || x >= 20) {
          EXPECT_EQ(genotype[x], x + 1);
        }
      }
    }
}

// Tokens the reader reports or shortens, anywhere in the runs: the messages are those of the
// reading token by token, in file order, the first problem first, whatever chunk it lies in.
TEST(GenotypeRuns, ProblemsReportedInFileOrder) {
  const std::vector<std::string> bad = {"1.5", "1234567890", "+3", "1\r", "x", "9e1",
                                        std::string("1\0" "2", 3)};
  for (bool one_row : {false, true})
    for (size_t b = 0; b < bad.size(); ++b) {
      SCOPED_TRACE("token " + std::to_string(b));
      SetFullLayout(one_row);
      // Bad at the first genotype of the file, in the middle and at the last one.
      ExpectSameEverywhere(FullFile(one_row, [&](int g) {
        return g == 0 || g == 13 || g == 23 ? bad[b] : std::to_string(g);
      }));
    }
  // Two bad rows far apart, the first in a late row of its own: both listed, in order.
  SetLayout(2, 3, 1);
  UseDataFile("1 2 3\n4 x 6\n");
  EXPECT_EQ(Read(3, 3).out,
            ReadingLine() + IntWarning(2, 2, "x") + kDiagnosisHead +
                " 2 rows with 3 entries .\n\n" + DiagnosisCounts("2", "3.00") +
                "        3:   1, 2\n" + kRule + kExitLine);
}

// A file that ends inside a run, or before one, or holds a row with a token too few: the
// end-of-file warning names the individual read when the tokens ran out.
TEST(GenotypeRuns, ShortFilesEndAsTokenByToken) {
  SetFullLayout(false);
  const std::string full = FullFile(false, [](int g) { return std::to_string(g); });
  for (size_t cut : {full.size() - 1, full.find("ind2"), full.find("ind1") + 12,
                     full.find("ind0") - 3})
    ExpectSameEverywhere(full.substr(0, cut));
  SetLayout(3, 4, 2);
  ExpectSameEverywhere("1 2 3 4\n5 6 7\n8 9 10 11\n12 13 14 15\n16 17 18 19\n20 21 22 23\n");
}

}  // namespace
