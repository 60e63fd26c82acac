// Starting values of the chain: rates, origins, sums, the intermediate schedule, the phase
// probabilities, and the order of the steps of Initialization.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/model.h"
#include "base/params.h"
#include "base/thread_pool.h"
#include "init/initialize.h"
#include "init/priors.h"
#include "numeric/random.h"
#include "support/scoped_params.h"
#include "support/support.h"

namespace {

// A small data set: 4 individuals, diploid, 3 loci, 3 clusters. Genotypes are written as
// [i][j][l]; -9 is missing. Individual 3 has every genotype missing.
const int kRawGenotypes[4 * 2 * 3] = {
    10, 11, 12,  // i0 j0
    10, -9, 13,  // i0 j1
    11, 11, 12,  // i1 j0
    -9, 10, 12,  // i1 j1
    10, 10, 13,  // i2 j0
    11, 11, -9,  // i2 j1
    -9, -9, -9,  // i3 j0
    -9, -9, -9,  // i3 j1
};

class InitTest : public ::testing::Test {
 protected:
  // The presets for every test, and every key put back after it.
  ScopedParams params_;

  void SetUp() override {
    NUMINDS = 4;
    LINES = 2;
    NUMLOCI = 3;
    MAXPOPS = 3;
    MAXALLELES = 2;
    MISSING = -9;
    POPDATA = 1;
    POPFLAG = 1;
    INTERMEDSAVE = 0;
    NUMREPS = 1000;
    genotype.assign(kRawGenotypes, kRawGenotypes + 24);
    individuals.assign(NUMINDS, IndRecord{});
    z.assign(24, 77);
    ForceRandomValues(nullptr, 0);
    SeedRandom(31337);
  }
  void TearDown() override { ForceRandomValues(nullptr, 0); }

  void SetPops(std::initializer_list<int> pops, int flag) {
    int i = 0;
    for (int p : pops) {
      individuals[i].pop = p;
      individuals[i].popflag = flag;
      ++i;
    }
  }

  // The origins expected for the given populations: pop - 1 when in range, otherwise the next
  // value of a stream reseeded at the test's seed, one per non-missing copy in the order
  // individual, line, locus.
  std::vector<int> ExpectedFromPops(const std::vector<int>& pops, int skip_draws) {
    SeedRandom(31337);
    for (int n = 0; n < skip_draws; ++n) RandomInteger(0, MAXPOPS - 1);
    std::vector<int> expected(24);
    for (int i = 0; i < NUMINDS; ++i)
      for (int j = 0; j < LINES; ++j)
        for (int l = 0; l < NUMLOCI; ++l) {
          const int x = (i * LINES + j) * NUMLOCI + l;
          if (genotype[x] == MISSING)
            expected[x] = ORIGIN_MISSING;
          else if (pops[i] >= 1 && pops[i] <= MAXPOPS)
            expected[x] = pops[i] - 1;
          else
            expected[x] = RandomInteger(0, MAXPOPS - 1);
        }
    return expected;
  }

  int NonMissing() const {
    int n = 0;
    for (int g : genotype) n += (g != MISSING);
    return n;
  }

  std::vector<int> genotype;
  std::vector<IndRecord> individuals;
  std::vector<int> z;
};

TEST_F(InitTest, RecombinationRateStartRule) {
  struct Case {
    double lo, start, hi, expected;
  };
  const Case cases[] = {
      {-8, -4, 2, 1e-4},                     // strictly inside: 10^start
      {-8, -1.5, 2, std::pow(10.0, -1.5)},
      {-8, -8, 2, std::exp(-6 * 1.15129)},   // on a bound: the midpoint rule
      {-8, 2, 2, std::exp(-6 * 1.15129)},
      {-8, 5, 2, std::exp(-6 * 1.15129)},    // outside
      {-3, -3, -3, std::exp(-6 * 1.15129)},
  };
  for (const Case& c : cases) {
    LOG10RMIN = c.lo;
    LOG10RSTART = c.start;
    LOG10RMAX = c.hi;
    std::vector<double> r(NUMINDS, 9.0), rsum(NUMINDS, 9.0), rsq(NUMINDS, 9.0);
    InitializeR(r.data(), rsum.data(), rsq.data());
    for (int i = 0; i < NUMINDS; ++i) {
      EXPECT_NEAR(r[i], c.expected, 1e-13 * c.expected) << c.lo << " " << c.start << " " << c.hi;
      EXPECT_EQ(rsum[i], 0.0);
      EXPECT_EQ(rsq[i], 0.0);
    }
  }
  // The midpoint factor is the rounded 1.15129, so the start is near but not exactly 10^-3.
  LOG10RMIN = -8;
  LOG10RSTART = -8;
  LOG10RMAX = 2;
  std::vector<double> r(NUMINDS), rsum(NUMINDS), rsq(NUMINDS);
  InitializeR(r.data(), rsum.data(), rsq.data());
  EXPECT_GT(std::fabs(r[0] - 1e-3), 1e-9);
  EXPECT_LT(std::fabs(r[0] - 1e-3), 1e-7);
}

TEST_F(InitTest, RandomStartDrawsOneClusterPerNonMissingCopyInOrder) {
  InitializeZ(genotype.data(), individuals.data(), z.data());
  const std::vector<int> expected = ExpectedFromPops({0, 0, 0, 0}, 0);
  EXPECT_EQ(z, expected);
  // The stream has moved on by exactly one draw per non-missing copy.
  const int32_t after = NextRandom();
  SeedRandom(31337);
  for (int n = 0; n < NonMissing(); ++n) NextRandom();
  EXPECT_EQ(NextRandom(), after);
}

// On the chain's threads each range of lines draws from the one stream at its own offset:
// the origins, the pooled frequencies and the state of the source after them are those of
// the draws in order on one thread, for ranges of lines of every size (some empty).
TEST_F(InitTest, RandomStartSameOnThreads) {
  NUMINDS = 9;
  NUMLOCI = 37;
  MAXPOPS = 4;
  FREQSCORR = 1;
  genotype.resize(static_cast<size_t>(NUMINDS) * LINES * NUMLOCI);
  for (size_t x = 0; x < genotype.size(); ++x) genotype[x] = x % 7 == 3 || x % 11 == 0 ? -9 : x % 2;
  // Line 5 entirely missing.
  for (int l = 0; l < NUMLOCI; ++l) genotype[5 * NUMLOCI + l] = -9;
  individuals.assign(NUMINDS, IndRecord{});
  const std::vector<int> num_alleles(NUMLOCI, 2);
  auto start = [&](std::vector<int>& origins, std::vector<double>& epsilon, ThreadPool* pool) {
    SeedRandom(4242);
    origins.assign(genotype.size(), 77);
    epsilon.assign(static_cast<size_t>(NUMLOCI) * MAXALLELES, 0.0);
    std::vector<double> fst(MAXPOPS);
    InitializeZ(genotype.data(), individuals.data(), origins.data(), pool);
    InitFreqPriors(epsilon.data(), fst.data(), genotype.data(), num_alleles.data(), pool);
    return NextRandom();
  };
  std::vector<int> one_z;
  std::vector<double> one_epsilon;
  const int32_t one_after = start(one_z, one_epsilon, nullptr);
  for (int threads : {2, 5, 13, 25}) {
    ThreadPool pool(threads);
    std::vector<int> many_z;
    std::vector<double> many_epsilon;
    const int32_t many_after = start(many_z, many_epsilon, &pool);
    EXPECT_EQ(many_z, one_z) << threads << " threads";
    EXPECT_EQ(many_epsilon, one_epsilon) << threads << " threads";
    EXPECT_EQ(many_after, one_after) << threads << " threads";
  }
}

TEST_F(InitTest, RandomStartCoversEveryCluster) {
  NUMINDS = 200;
  NUMLOCI = 50;
  genotype.assign(static_cast<size_t>(NUMINDS) * LINES * NUMLOCI, 1);
  individuals.assign(NUMINDS, IndRecord{});
  z.assign(genotype.size(), 77);
  InitializeZ(genotype.data(), individuals.data(), z.data());
  std::vector<int> count(MAXPOPS, 0);
  for (int v : z) {
    ASSERT_GE(v, 0);
    ASSERT_LT(v, MAXPOPS);
    ++count[v];
  }
  // 20000 copies: each cluster within 6 standard deviations of a third.
  const double n = static_cast<double>(z.size()), sd = std::sqrt(n * (1.0 / 3) * (2.0 / 3));
  for (int k = 0; k < MAXPOPS; ++k) EXPECT_NEAR(count[k], n / 3, 6 * sd) << k;
}

TEST_F(InitTest, PopulationStartWithoutPopulationsIsRandom) {
  POPDATA = 0;
  std::string text = CaptureMessages([&] {
    InitFromGeogPop(genotype.data(), individuals.data(), z.data(), 1);
  });
  EXPECT_EQ(text, "Starting from a random configuration because POP=0\n");
  EXPECT_EQ(z, ExpectedFromPops({0, 0, 0, 0}, 0));

  SeedRandom(31337);
  text = CaptureMessages([&] {
    InitFromGeogPop(genotype.data(), individuals.data(), z.data(), 0);
  });
  EXPECT_EQ(text, "");
  EXPECT_EQ(z, ExpectedFromPops({0, 0, 0, 0}, 0));
}

// Populations 4 and 0 are out of the range 1..3: those two individuals start at random and are
// reported; individual 3 (every genotype missing, population 5) draws nothing and is not
// counted. The flag plays no part.
TEST_F(InitTest, PopulationStartReportsIndividualsStartedAtRandom) {
  SetPops({2, 4, 0, 5}, 0);
  const std::string text = CaptureMessages([&] {
    InitFromGeogPop(genotype.data(), individuals.data(), z.data(), 1);
  });
  EXPECT_EQ(text,
            "USING GIVEN POPULATION INFO TO SET INITIAL CONDITION\n"
            "WARNING: unable to initialize 2 individuals to the predefined\n"
            "populations because their population names were not in the range\n"
            "{1..3}.  These individuals were initialized at random.\n");
  EXPECT_EQ(z, ExpectedFromPops({2, 4, 0, 5}, 0));
}

TEST_F(InitTest, PopulationStartWithEveryPopulationInRange) {
  SetPops({1, 3, 2, 1}, 1);
  std::string text = CaptureMessages([&] {
    InitFromGeogPop(genotype.data(), individuals.data(), z.data(), 1);
  });
  EXPECT_EQ(text, "USING GIVEN POPULATION INFO TO SET INITIAL CONDITION\n");
  EXPECT_EQ(z, ExpectedFromPops({1, 3, 2, 1}, 0));
  // No draw was made.
  const int32_t next = NextRandom();
  SeedRandom(31337);
  EXPECT_EQ(NextRandom(), next);

  SetPops({2, 4, 0, 5}, 1);
  text = CaptureMessages([&] {
    InitFromGeogPop(genotype.data(), individuals.data(), z.data(), 0);
  });
  EXPECT_EQ(text, "");
}

// Every running sum in use is zeroed across its whole extent and nothing beyond it is written.
TEST_F(InitTest, SumsAreZeroedInTheirShapes) {
  struct Case {
    int linkage, phased;
    int64_t site_size;
  };
  // NUMINDS 4, NUMLOCI 3, MAXPOPS 3, LINES 2.
  const Case cases[] = {{1, 0, 4 * 3 * 3 * 3}, {1, 1, 4 * 2 * 3 * 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phased);
    LINKAGE = c.linkage;
    PHASED = c.phased;
    SITEBYSITE = 1;
    ANCESTDIST = 1;
    NUMBOXES = 5;
    USEPOPINFO = 1;
    GENSBACK = 2;
    FREQSCORR = 1;
    const int guard = 4;
    const int num_alleles[3] = {2, 1, 0};
    std::vector<double> psum(3 * 3 * 2 + guard, 7.0), qsum(4 * 3 + guard, 7.0),
        site(c.site_size + guard, 7.0), fstsum(3 + guard, 7.0),
        popinfo(4 * 3 * 3 + guard, 7.0), epssum(3 * 2 + guard, 7.0);
    std::vector<int> ancest(4 * 3 * 5 + guard, 7);
    InitializeSums(psum.data(), qsum.data(), site.data(), fstsum.data(), num_alleles,
                   ancest.data(), popinfo.data(), epssum.data());
    for (int l = 0; l < 3; ++l)
      for (int k = 0; k < 3; ++k)
        for (int a = 0; a < num_alleles[l]; ++a) EXPECT_EQ(psum[(l * 3 + k) * 2 + a], 0.0);
    for (int l = 0; l < 3; ++l)
      for (int a = 0; a < num_alleles[l]; ++a) EXPECT_EQ(epssum[l * 2 + a], 0.0);
    auto zero_then_guard = [&](const auto& v, size_t used, const char* name) {
      for (size_t x = 0; x < used; ++x) ASSERT_EQ(v[x], 0) << name << " " << x;
      for (size_t x = used; x < v.size(); ++x) ASSERT_EQ(v[x], 7) << name << " " << x;
    };
    // PSum and EpsilonSum: only the entries of existing alleles (checked above) are zeroed.
    for (size_t x = 18; x < psum.size(); ++x) ASSERT_EQ(psum[x], 7.0) << x;
    for (size_t x = 6; x < epssum.size(); ++x) ASSERT_EQ(epssum[x], 7.0) << x;
    zero_then_guard(qsum, 12, "QSum");
    zero_then_guard(site, c.site_size, "SiteProbs");
    zero_then_guard(ancest, 60, "AncestDistCounts");
    zero_then_guard(popinfo, 36, "PopInfoProbs");
    zero_then_guard(fstsum, 3, "FstSum");
  }
}

// Arrays the parameters do not call for are absent and left alone.
TEST_F(InitTest, SumsSkipAbsentArrays) {
  SITEBYSITE = 0;
  ANCESTDIST = 0;
  USEPOPINFO = 0;
  FREQSCORR = 0;
  const int num_alleles[3] = {2, 2, 2};
  std::vector<double> psum(18, 7.0), qsum(12, 7.0), fstsum(3, 7.0);
  InitializeSums(psum.data(), qsum.data(), nullptr, fstsum.data(), num_alleles, nullptr,
                 nullptr, nullptr);
  for (double v : psum) EXPECT_EQ(v, 0.0);
  for (double v : qsum) EXPECT_EQ(v, 0.0);
}

// The whole initialization on the small data set, with every array of the run.
class InitializationTest : public InitTest {
 protected:
  void Run() {
    const int64_t geno = 24;
    const int64_t eps = static_cast<int64_t>(NUMLOCI) * MAXALLELES;
    translation.assign(eps, 0);
    num_alleles.assign(NUMLOCI, 0);
    epsilon.assign(eps, 0.0);
    epsilon_sum.assign(eps, 5.0);
    fst.assign(MAXPOPS, 0.0);
    psum.assign(static_cast<int64_t>(NUMLOCI) * MAXPOPS * MAXALLELES, 5.0);
    qsum.assign(static_cast<int64_t>(NUMINDS) * MAXPOPS, 5.0);
    fst_sum.assign(MAXPOPS, 5.0);
    alpha.assign(MAXPOPS, 0.0);
    alpha_sum.assign(MAXPOPS, 5.0);
    lambda.assign(MAXPOPS, 0.0);
    lambda_sum.assign(MAXPOPS, 5.0);
    r.assign(NUMINDS, 0.0);
    rsum.assign(NUMINDS, 5.0);
    rsqsum.assign(NUMINDS, 5.0);
    popinfo.assign(static_cast<int64_t>(NUMINDS) * MAXPOPS * (GENSBACK + 1), 5.0);
    if (phase_info.empty()) phase_info.assign(static_cast<int64_t>(NUMINDS) * NUMLOCI, 0.0);
    z.assign(geno, 77);
    like_sum = 5.0;
    like_sq_sum = 5.0;
    freq = -1;
    messages = CaptureMessages([&] {
      Initialization(genotype.data(), individuals.data(), translation.data(), num_alleles.data(),
                     z.data(), epsilon.data(), FREQSCORR ? epsilon_sum.data() : nullptr,
                     fst.data(), psum.data(), qsum.data(), nullptr, fst_sum.data(), nullptr,
                     USEPOPINFO ? popinfo.data() : nullptr, alpha.data(), alpha_sum.data(),
                     rsum.data(), rsqsum.data(), &like_sum, &like_sq_sum, &freq, r.data(),
                     lambda.data(), lambda_sum.data(), phase_info.data());
    });
  }

  std::vector<int> translation, num_alleles;
  std::vector<double> epsilon, epsilon_sum, fst, psum, qsum, fst_sum, alpha, alpha_sum, lambda,
      lambda_sum, r, rsum, rsqsum, popinfo, phase_info;
  double like_sum = 0, like_sq_sum = 0;
  int freq = 0;
  std::string messages;
};

TEST_F(InitializationTest, StartingValuesAndZeroedSums) {
  ALPHA = 0.7;
  LAMBDA = 1.3;
  NOALPHA = 1;
  Run();
  EXPECT_EQ(messages, "");
  EXPECT_EQ(NOALPHA, 0);
  for (int k = 0; k < MAXPOPS; ++k) {
    EXPECT_EQ(alpha[k], 0.7);
    EXPECT_EQ(lambda[k], 1.3);
    EXPECT_EQ(alpha_sum[k], 0.0);
    EXPECT_EQ(lambda_sum[k], 0.0);
    EXPECT_EQ(fst[k], 0.5);
  }
  EXPECT_EQ(like_sum, 0.0);
  EXPECT_EQ(like_sq_sum, 0.0);
  EXPECT_EQ(freq, 0);
  for (int i = 0; i < NUMINDS; ++i) {
    EXPECT_NEAR(r[i], 1e-4, 1e-17);
    EXPECT_EQ(rsum[i], 0.0);
    EXPECT_EQ(rsqsum[i], 0.0);
  }
  for (double v : qsum) EXPECT_EQ(v, 0.0);
  // The alleles were recoded: 10 -> 0 and 11 -> 1 at locus 0, and so on.
  EXPECT_EQ(num_alleles, (std::vector<int>{2, 2, 2}));
  EXPECT_EQ(genotype[0], 0);
  EXPECT_EQ(genotype[6], 1);
  for (int l = 0; l < NUMLOCI; ++l)
    for (int a = 0; a < num_alleles[l]; ++a) EXPECT_EQ(epsilon[l * MAXALLELES + a], 1.3);
  // Random start: one draw per non-missing copy.
  EXPECT_EQ(z, ExpectedFromPops({0, 0, 0, 0}, 0));
}

TEST_F(InitializationTest, IntermediateSchedule) {
  struct Case {
    int intermedsave, numreps, expected;
  };
  const Case cases[] = {
      {3, 20000, 5000}, {3, 10, 3}, {0, 100, 0}, {-1, 100, 0},
      {4, 5, 1},        {4, 11, 3}, {1, 0, 0},   {9, 7, 1},
  };
  for (const Case& c : cases) {
    genotype.assign(kRawGenotypes, kRawGenotypes + 24);
    MISSING = -9;
    INTERMEDSAVE = c.intermedsave;
    NUMREPS = c.numreps;
    Run();
    EXPECT_EQ(freq, c.expected) << c.intermedsave << " " << c.numreps;
  }
}

// Missing values coded 0 in the data become the recoded missing value before the origins are
// drawn, so their origins are missing too.
TEST_F(InitializationTest, OriginsSeeTheRecodedData) {
  for (int& g : genotype)
    if (g == -9) g = 0;
  MISSING = 0;
  Run();
  EXPECT_EQ(MISSING, -9);
  SeedRandom(31337);
  for (int x = 0; x < 24; ++x) {
    if (kRawGenotypes[x] == -9)
      EXPECT_EQ(z[x], ORIGIN_MISSING) << x;
    else
      EXPECT_EQ(z[x], RandomInteger(0, MAXPOPS - 1)) << x;
  }
}

TEST_F(InitializationTest, PhaseProbabilitiesForUnphasedLinkageData) {
  struct Case {
    int linkage, phased, phaseinfo;
    bool set;
  };
  const Case cases[] = {
      {1, 0, 0, true}, {1, 0, 1, false}, {1, 1, 0, false}, {0, 0, 0, false}};
  for (const Case& c : cases) {
    genotype.assign(kRawGenotypes, kRawGenotypes + 24);
    MISSING = -9;
    LINKAGE = c.linkage;
    PHASED = c.phased;
    PHASEINFO = c.phaseinfo;
    phase_info.assign(static_cast<int64_t>(NUMINDS) * NUMLOCI, 0.25);
    Run();
    for (double v : phase_info)
      EXPECT_EQ(v, c.set ? 0.5 : 0.25) << c.linkage << c.phased << c.phaseinfo;
  }
}

// Under population information the first start draws its numbers, then the origins are set
// again, silently, from the populations; an individual out of range keeps drawing at random.
TEST_F(InitializationTest, PopulationInformationRestartsFromThePopulations) {
  USEPOPINFO = 1;
  STARTATPOPINFO = 0;
  individuals[0] = {"a", 2, 1, 0};
  individuals[1] = {"b", 5, 0, 0};  // out of range, not flagged: no warning
  individuals[2] = {"c", 3, 1, 0};
  individuals[3] = {"d", 1, 1, 0};
  Run();
  EXPECT_EQ(messages, "");
  EXPECT_EQ(z, ExpectedFromPops({2, 5, 3, 1}, NonMissing()));
  for (double v : popinfo) EXPECT_EQ(v, 0.0);
}

TEST_F(InitializationTest, PopulationStartIsReportedOnce) {
  USEPOPINFO = 1;
  STARTATPOPINFO = 1;
  INFERALPHA = 1;
  individuals[0] = {"a", 2, 1, 0};
  individuals[1] = {"b", 1, 1, 0};
  individuals[2] = {"c", 3, 1, 0};
  individuals[3] = {"d", 1, 1, 0};
  Run();
  EXPECT_EQ(messages, "USING GIVEN POPULATION INFO TO SET INITIAL CONDITION\n");
  EXPECT_EQ(z, ExpectedFromPops({2, 1, 3, 1}, 0));
  // Every individual carries a prior: Alpha is no longer inferred.
  EXPECT_EQ(INFERALPHA, 0);
  EXPECT_EQ(NOALPHA, 1);
}

TEST_F(InitializationTest, StartAtPopulationsWithoutPopulationData) {
  STARTATPOPINFO = 1;
  POPDATA = 0;
  Run();
  EXPECT_EQ(messages, "Starting from a random configuration because POP=0\n");
  EXPECT_EQ(z, ExpectedFromPops({0, 0, 0, 0}, 0));
}

}  // namespace
