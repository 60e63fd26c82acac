// Counting the alleles of each locus and recoding them to indices in order of first appearance.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/thread_pool.h"
#include "input/alleles.h"
#include "input_fixture.h"

namespace {

// Genotype holds the entries of each locus in scan order (individual by individual, copy by
// copy); column l of rows gives locus l.
std::vector<int> GenotypeFromColumns(const std::vector<std::vector<int>>& rows) {
  std::vector<int> genotype;
  for (const std::vector<int>& row : rows) genotype.insert(genotype.end(), row.begin(), row.end());
  return genotype;
}

struct Recoded {
  std::string summary;
  int max_alleles;
  std::vector<int> genotype, num_alleles, translation;
};

// Runs both steps as the program does: FindMaxAlleles sizes MAXALLELES, then CountAlleles.
Recoded Recode(std::vector<int> genotype, ThreadPool* pool = nullptr) {
  Recoded r;
  r.summary = CaptureMessages([&] { r.max_alleles = FindMaxAlleles(genotype.data(), pool); });
  MAXALLELES = r.max_alleles;
  r.num_alleles.assign(NUMLOCI, -1);
  r.translation.assign(static_cast<size_t>(NUMLOCI) * MAXALLELES, 0);
  const std::string out = CaptureMessages(
      [&] { CountAlleles(genotype.data(), r.num_alleles.data(), r.translation.data(), pool); });
  EXPECT_EQ(out, "");
  r.genotype = genotype;
  return r;
}

TEST(CountAlleles, OrderOfFirstAppearance) {
  SetLayout(2, 1, 2);
  const Recoded r = Recode({12, 10, 12, 14});
  EXPECT_EQ(r.max_alleles, 3);
  EXPECT_EQ(r.translation, (std::vector<int>{12, 10, 14}));
  EXPECT_EQ(r.genotype, (std::vector<int>{0, 1, 0, 2}));
  EXPECT_EQ(r.num_alleles, (std::vector<int>{3}));
}

// Within a locus: individuals in file order, and within an individual its copies in order.
TEST(CountAlleles, ScanOrderIndividualThenCopy) {
  SetLayout(2, 2, 2);
  // Rows: (individual 0, copy 0), (0, 1), (1, 0), (1, 1); columns: loci 0 and 1.
  const Recoded r = Recode(GenotypeFromColumns({{5, 1}, {7, -9}, {9, 2}, {5, 1}}));
  EXPECT_EQ(r.max_alleles, 3);
  EXPECT_EQ(r.num_alleles, (std::vector<int>{3, 2}));
  EXPECT_EQ(r.translation, (std::vector<int>{5, 7, 9, 1, 2, 0}));
  EXPECT_EQ(r.genotype, GenotypeFromColumns({{0, 0}, {1, -9}, {2, 1}, {0, 0}}));
}

TEST(CountAlleles, MissingCodes) {
  struct Case {
    const char* name;
    int missing;
    std::vector<int> values;  // one locus, four haploid individuals
    int code;                 // MISSING after the recoding
    std::vector<int> recoded;
    std::vector<int> translation;
  };
  const Case cases[] = {
      {"-9 stays", -9, {-9, 1, 2, -9}, -9, {-9, 0, 1, -9}, {1, 2}},
      {"0 becomes -9", 0, {1, 0, 2, 3}, -9, {0, -9, 1, 2}, {1, 2, 3}},
      {"999 stays", 999, {4, 999, 5, 999}, 999, {0, 999, 1, 999}, {4, 5}},
      {"1 below the count", 1, {1, 5, 6, 1}, -9, {-9, 0, 1, -9}, {5, 6}},
      {"2 equal to the count", 2, {2, 7, 8, 2}, 2, {2, 0, 1, 2}, {7, 8}},
      {"negative alleles", -9, {-1, -5, -1, 3}, -9, {0, 1, 0, 2}, {-1, -5, 3}},
      {"-9 an allele", 0, {-9, 0, 4, -9}, -9, {0, -9, 1, 0}, {-9, 4}},
  };
  for (const Case& c : cases) {
    SetLayout(4, 1, 1);
    MISSING = c.missing;
    const Recoded r = Recode(c.values);
    EXPECT_EQ(ORIGMISSING, c.missing) << c.name;
    EXPECT_EQ(MISSING, c.code) << c.name;
    EXPECT_EQ(r.genotype, c.recoded) << c.name;
    EXPECT_EQ(r.translation, c.translation) << c.name;
  }
}

TEST(CountAlleles, AllMissingLocus) {
  SetLayout(3, 2, 1);
  MISSING = 0;
  const Recoded r = Recode(GenotypeFromColumns({{0, 4}, {0, 0}, {0, 6}}));
  EXPECT_EQ(r.summary, "Number of alleles per locus: min= 0; ave=1.0; max= 2\n");
  EXPECT_EQ(r.num_alleles, (std::vector<int>{0, 2}));
  EXPECT_EQ(r.translation, (std::vector<int>{0, 0, 4, 6}));
  EXPECT_EQ(r.genotype, GenotypeFromColumns({{-9, 0}, {-9, -9}, {-9, 1}}));
}

TEST(FindMaxAlleles, SummaryLine) {
  struct Case {
    const char* name;
    int inds;
    std::vector<std::vector<int>> rows;
    int max;
    const char* summary;
  };
  const Case cases[] = {
      {"counts 2, 3, 3", 4, {{1, 1, 7}, {2, 2, 8}, {1, 3, 9}, {2, 1, 7}}, 3,
       "Number of alleles per locus: min= 2; ave=2.7; max= 3\n"},
      {"one allele", 2, {{5}, {5}}, 1, "Number of alleles per locus: min= 1; ave=1.0; max= 1\n"},
      {"missing not counted", 3, {{-9, 3}, {4, -9}, {4, 3}}, 1,
       "Number of alleles per locus: min= 1; ave=1.0; max= 1\n"},
  };
  for (const Case& c : cases) {
    SetLayout(c.inds, static_cast<int>(c.rows[0].size()), 1);
    const std::vector<int> genotype = GenotypeFromColumns(c.rows);
    int max = -1;
    const std::string out = CaptureMessages([&] { max = FindMaxAlleles(genotype.data()); });
    EXPECT_EQ(max, c.max) << c.name;
    EXPECT_EQ(out, c.summary) << c.name;
  }
}

// A locus where every copy is a different allele: 100 alleles, next to a locus with one.
TEST(FindMaxAlleles, ManyAllelesAtOneLocus) {
  SetLayout(50, 2, 2);
  std::vector<std::vector<int>> rows;
  for (int e = 0; e < 100; ++e) rows.push_back({1000 - 3 * e, 8});
  const Recoded r = Recode(GenotypeFromColumns(rows));
  EXPECT_EQ(r.max_alleles, 100);
  EXPECT_EQ(r.summary, "Number of alleles per locus: min= 1; ave=50.5; max=100\n");
  EXPECT_EQ(r.num_alleles, (std::vector<int>{100, 1}));
  for (int e = 0; e < 100; ++e) {
    EXPECT_EQ(r.genotype[e * 2], e);
    EXPECT_EQ(r.translation[e], 1000 - 3 * e);
  }
}

// Many loci in several blocks, some with many alleles, some with values spread far apart,
// against a direct recoding of each locus on its own.
TEST(CountAlleles, AgreesWithLocusByLocusRecoding) {
  SetLayout(37, 150, 3);
  std::mt19937 gen(20240611);
  const int64_t rows = static_cast<int64_t>(NUMINDS) * LINES;
  std::vector<int> genotype(static_cast<size_t>(rows * NUMLOCI));
  for (int l = 0; l < NUMLOCI; ++l) {
    const int range = l % 5 == 0 ? 200 : 2 + l % 7;  // some loci exceed 64 alleles
    const int spread = l % 3 == 0 ? 100000 : 1;       // and some values lie far apart
    std::uniform_int_distribution<int> value(-range / 2, range / 2);
    for (int64_t row = 0; row < rows; ++row) {
      const int v = value(gen) * spread;
      genotype[row * NUMLOCI + l] = (gen() % 10 == 0) ? MISSING : (v == MISSING ? 0 : v);
    }
  }
  // The locus-by-locus recoding, written out directly.
  std::vector<std::vector<int>> seen(NUMLOCI);
  std::vector<int> expected = genotype;
  for (int l = 0; l < NUMLOCI; ++l) {
    for (int64_t row = 0; row < rows; ++row) {
      int& v = expected[row * NUMLOCI + l];
      if (v == MISSING) continue;
      size_t a = 0;
      while (a < seen[l].size() && seen[l][a] != v) ++a;
      if (a == seen[l].size()) seen[l].push_back(v);
      v = static_cast<int>(a);
    }
  }
  size_t most = 0;
  for (const std::vector<int>& s : seen) most = std::max(most, s.size());
  ASSERT_GT(most, 64u);

  const Recoded r = Recode(genotype);
  EXPECT_EQ(r.max_alleles, static_cast<int>(most));
  EXPECT_EQ(r.genotype, expected);
  for (int l = 0; l < NUMLOCI; ++l) {
    EXPECT_EQ(r.num_alleles[l], static_cast<int>(seen[l].size())) << l;
    for (int a = 0; a < r.max_alleles; ++a)
      EXPECT_EQ(r.translation[l * r.max_alleles + a],
                a < static_cast<int>(seen[l].size()) ? seen[l][a] : 0)
          << l << " " << a;
  }
}

// More distinct values than MAXALLELES gives room for is an internal inconsistency.
TEST(CountAllelesFatal, MoreAllelesThanRoom) {
  SetLayout(5, 2, 1);
  // Locus 0 holds 2 values, locus 1 holds 4.
  std::vector<int> genotype = GenotypeFromColumns({{1, 1}, {2, 2}, {1, 3}, {2, 4}, {1, 3}});
  MAXALLELES = 2;
  std::vector<int> num_alleles(NUMLOCI);
  std::vector<int> translation(NUMLOCI * MAXALLELES);
  int status = 0;
  const std::string out = CaptureFatal(
      [&] { CountAlleles(genotype.data(), num_alleles.data(), translation.data()); }, &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "maxk = 4, MAXALLELES = 2\nProgram error in function CountAlleles\n" + kExitLine);
}

// Data over several blocks of loci: 1,300 loci of 40 diploids with up to max_values distinct
// values each (at 80, beyond the room a block keeps per locus at some), 5 % missing.
std::vector<int> ManyLoci(int max_values) {
  SetLayout(40, 1300, 2);
  std::mt19937 gen(11);
  std::vector<int> genotype(static_cast<size_t>(GenoIndex(NUMINDS, 0, 0)));
  std::vector<int> values(NUMLOCI);
  for (int l = 0; l < NUMLOCI; ++l) values[l] = 1 + static_cast<int>(gen() % max_values);
  for (size_t x = 0; x < genotype.size(); ++x) {
    const int l = static_cast<int>(x % NUMLOCI);
    const int row = static_cast<int>(x / NUMLOCI);
    genotype[x] = gen() % 20 == 0 ? -9 : 100 + (row * 37 + l) % values[l];
  }
  return genotype;
}

// On the chain's threads the blocks of loci are counted and recoded apart: the summary, the
// indices, the counts and the written values are those of one thread.
TEST(CountAlleles, SameOnThreads) {
  const std::vector<int> data = ManyLoci(80);
  const Recoded one = Recode(data);
  for (int threads : {2, 3, 7}) {
    SetLayout(40, 1300, 2);
    ThreadPool pool(threads);
    const Recoded many = Recode(data, &pool);
    EXPECT_EQ(many.summary, one.summary);
    EXPECT_EQ(many.max_alleles, one.max_alleles);
    EXPECT_EQ(many.genotype, one.genotype);
    EXPECT_EQ(many.num_alleles, one.num_alleles);
    EXPECT_EQ(many.translation, one.translation);
  }
  EXPECT_GT(one.max_alleles, 64);
}

// Too many values in several blocks on several threads: the first block in locus order is
// the one reported, with the largest count up to it, as on one thread.
TEST(CountAllelesFatal, MoreAllelesThanRoomOnThreads) {
  std::vector<std::string> outs;
  for (int threads : {1, 4}) {
    std::vector<int> genotype = ManyLoci(30);
    // Locus 700 (in the second block) and locus 1200 (in the third) get more values.
    for (int x = 0; x < 80; ++x) {
      genotype[static_cast<size_t>(x) * NUMLOCI + 700] = 500 + x % 40;
      genotype[static_cast<size_t>(x) * NUMLOCI + 1200] = 600 + x;
    }
    MAXALLELES = 31;
    std::vector<int> num_alleles(NUMLOCI);
    std::vector<int> translation(static_cast<size_t>(NUMLOCI) * MAXALLELES);
    ThreadPool pool(threads);
    int status = 0;
    outs.push_back(CaptureFatal(
        [&] {
          CountAlleles(genotype.data(), num_alleles.data(), translation.data(),
                       threads > 1 ? &pool : nullptr);
        },
        &status));
    EXPECT_EQ(status, 1);
  }
  EXPECT_EQ(outs[0], "maxk = 40, MAXALLELES = 31\nProgram error in function CountAlleles\n" +
                         kExitLine);
  EXPECT_EQ(outs[1], outs[0]);
}

}  // namespace
