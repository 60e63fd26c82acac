// The origin counts that the origin update forms from the origins it draws, for the next
// frequency and ancestry updates: equal to a fresh count of Genotype and Z whenever the chain
// holds them as matching, on any number of threads, with missing data and with only the
// individuals of popflag 1 counting for the allele counts; never held as matching once
// something else has drawn Z; and a chain that takes them draws exactly what a chain that
// counts afresh draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "chain_harness.h"
#include "base/params.h"
#include "base/thread_pool.h"
#include "sampler/ancestry.h"
#include "sampler/freqs.h"
#include "sampler/origins_parallel.h"
#include "support/scoped_params.h"

namespace {

struct CountCase {
  const char* name;
  int inds, ploidy, K, loci;
  double missing;
  bool popflag_only;
  bool linkage;
};

// Enough lines that every thread of 8 has allele counts of its own (eight times the threads'
// counts together at most the lines); short lines and lines long enough for the cluster
// counts by vector passes.
const CountCase kCases[] = {
    {"diploid", 300, 2, 3, 15, 0.0, false, false},
    {"diploid_missing_popflag", 300, 2, 3, 15, 0.15, true, false},
    {"diploid_long_lines_missing_popflag", 300, 2, 3, 300, 0.1, true, false},
    {"triploid_K7_missing_popflag", 450, 3, 7, 15, 0.1, true, false},
    {"haploid_long_lines_missing", 800, 1, 4, 150, 0.1, false, false},
    {"linked_missing_popflag", 300, 2, 3, 15, 0.1, true, true},
};

// A simulated data set of the case in a started chain; every third individual has popflag 0.
void StartCase(Chain& c, const CountCase& t, int threads, uint64_t seed) {
  SimOptions o;
  o.numinds = t.inds;
  o.numloci = t.loci;
  o.K = t.K;
  o.ploidy = t.ploidy;
  o.numalleles = 3;
  o.missing = t.missing;
  o.linkage = t.linkage;
  o.map_distance = 0.3;
  o.seed = seed;
  const SimData sim = Simulate(o);
  MAXPOPS = t.K;
  BURNIN = 6;
  NUMREPS = 6;
  METROFREQ = 4;  // the Metropolis step at iterations 0, 4 and 8: no per-individual counts
  THREADS = threads;
  LABEL = 1;
  POPDATA = POPFLAG = PHENOTYPE = EXTRACOLS = 0;
  PFROMPOPFLAGONLY = t.popflag_only ? 1 : 0;
  if (t.linkage) {
    LINKAGE = 1;
    ADMBURNIN = 5;  // the linkage origin update from iteration 6 on
  }
  LoadSimulated(c, sim, false);
  if (t.linkage)
    std::copy(sim.map_distances.begin(), sim.map_distances.end(), c.MapDistances.begin());
  for (int i = 0; i < NUMINDS; ++i) c.Individuals[i].popflag = (i % 3 == 0) ? 0 : 1;
  SeedRandom(seed + 100);
  InitializeChain(c);
}

// The allele counts [l][k][a] of Z, counted here copy by copy.
std::vector<int> FreshAlleleCounts(Chain& c) {
  std::vector<int> counts(static_cast<size_t>(NUMLOCI) * MAXPOPS * MAXALLELES, 0);
  for (int i = 0; i < NUMINDS; ++i) {
    if (PFROMPOPFLAGONLY && c.Individuals[i].popflag != 1) continue;
    for (int j = 0; j < LINES; ++j)
      for (int l = 0; l < NUMLOCI; ++l) {
        const int g = c.Geno(i, j, l);
        const int z = c.Origin(i, j, l);
        if (g == MISSING || z == ORIGIN_MISSING) continue;
        ++counts[(static_cast<size_t>(l) * MAXPOPS + z) * MAXALLELES + g];
      }
  }
  return counts;
}

// The copies of each line [c][k] whose origin is k, counted here.
std::vector<int> FreshLineCounts(Chain& c) {
  std::vector<int> counts(static_cast<size_t>(NUMINDS) * LINES * MAXPOPS, 0);
  for (int i = 0; i < NUMINDS; ++i)
    for (int j = 0; j < LINES; ++j)
      for (int l = 0; l < NUMLOCI; ++l) {
        const int z = c.Origin(i, j, l);
        if (z >= 0 && z < MAXPOPS) ++counts[(static_cast<size_t>(i) * LINES + j) * MAXPOPS + z];
      }
  return counts;
}

TEST(OriginCounts, MatchAFreshCountOnAnyNumberOfThreads) {
  for (const CountCase& t : kCases) {
    for (int threads : {1, 2, 3, 8}) {
      const std::string where = std::string(t.name) + ", " + std::to_string(threads) + " threads";
      const ScopedParams params;
      Chain c;
      StartCase(c, t, threads, 31);
      // On one thread as on the pool the origin update counts the alleles.
      ASSERT_TRUE(c.allele_counts_room) << where;
      EXPECT_FALSE(c.allele_counts_match) << where << ": the starting origins were not counted";
      EXPECT_FALSE(c.line_counts_match) << where << ": the starting origins were not counted";
      int allele_checks = 0, line_checks = 0;
      for (int iter = 0; iter < BURNIN + NUMREPS; ++iter) {
        RunIteration(c, iter);
        const bool linked_origins = t.linkage && iter > ADMBURNIN;
        if (linked_origins) {
          // The linkage update drew Z: nothing it counted.
          EXPECT_FALSE(c.allele_counts_match) << where << ", iteration " << iter;
          EXPECT_FALSE(c.line_counts_match) << where << ", iteration " << iter;
          continue;
        }
        ASSERT_TRUE(c.allele_counts_match) << where << ", iteration " << iter;
        if (c.allele_counts_match) {
          const int64_t size = int64_t{NUMLOCI} * MAXPOPS * MAXALLELES;
          const int* alleles = OriginAlleleCounts(*c.work.origin_plan);
          ASSERT_NE(alleles, nullptr);
          EXPECT_EQ(std::vector<int>(alleles, alleles + size), FreshAlleleCounts(c))
              << where << ", iteration " << iter;
          ++allele_checks;
        }
        if (c.line_counts_match) {
          const int* lines = OriginLineCounts(*c.work.origin_plan);
          const int64_t n = int64_t{NUMINDS} * LINES * MAXPOPS;
          EXPECT_EQ(std::vector<int>(lines, lines + n), FreshLineCounts(c))
              << where << ", iteration " << iter;
          ++line_checks;
        }
      }
      // Every iteration but the linked ones gives allele counts; the per-line
      // counts are formed for the Gibbs ancestry updates that follow (not before 4, 8 and 12,
      // nor for the linkage model's own ancestry update from iteration 5).
      EXPECT_EQ(allele_checks, t.linkage ? 6 : 12) << where;
      EXPECT_EQ(line_checks, t.linkage ? 3 : 9) << where;
    }
  }
}

// The update's counts straight from the plan, on a hand-made model whose frequencies at one
// locus are not numbers for one cluster, so that some copies fall back to the last positive
// weight after the draw: they are counted with the origin they end with.
TEST(OriginCounts, CopiesWithBrokenWeightsCountedWithTheirFinalOrigin) {
  for (int K : {4, 7}) {       // with and without a paired kernel
    for (int threads : {1, 3}) {
      for (bool popflag_only : {false, true}) {
        const ScopedParams params;
        PFROMPOPFLAGONLY = popflag_only ? 1 : 0;
        Chain c;
        MakeModel(c, 300, 2, 9, K, 3);
        SeedRandom(61 + K);
        for (int i = 0; i < NUMINDS; ++i) {
          c.Individuals[i].popflag = i % 4 == 1 ? 0 : 1;
          for (int k = 0; k < K; ++k) c.Anc(i, k) = 1.0 / K;
          for (int j = 0; j < 2; ++j)
            for (int l = 0; l < 9; ++l)
              c.Geno(i, j, l) = rnd() < 0.1 ? MISSING : RandomInteger(0, 2);
        }
        for (int l = 0; l < 9; ++l)
          for (int k = 0; k < K; ++k)
            for (int a = 0; a < 3; ++a) c.Freq(l, k, a) = 1.0 / 3;
        c.Freq(4, K / 2, 1) = std::nan("");
        ThreadPool pool(threads);
        OriginPlan plan;
        MakeOriginPlan(plan, c.Genotype.data(), threads);
        ASSERT_TRUE(MakeOriginCounts(plan, c.Individuals.data(), true));
        for (int step = 0; step < 2; ++step) {  // the counts start again each time
          if (threads == 1)
            UpdateOriginsInOrder(plan, c.Z.data(), c.Q.data(), c.P.data(), c.Genotype.data(),
                                 step == 1, kCountAlleles | kCountLines);
          else
            UpdateOriginsOnPool(pool, plan, c.Z.data(), c.Q.data(), c.P.data(),
                                c.Genotype.data(), step == 1, kCountAlleles | kCountLines);
          const std::string where = "K = " + std::to_string(K) + ", " +
                                    std::to_string(threads) + " threads, popflag only " +
                                    std::to_string(popflag_only) + ", step " +
                                    std::to_string(step);
          int fell_back = 0;  // copies of allele 1 at locus 4, all of which take the last cluster
          for (int i = 0; i < NUMINDS; ++i)
            for (int j = 0; j < 2; ++j)
              fell_back += c.Geno(i, j, 4) == 1 && c.Origin(i, j, 4) == K - 1;
          EXPECT_GT(fell_back, 0) << where;
          const int64_t size = int64_t{NUMLOCI} * MAXPOPS * MAXALLELES;
          const int* alleles = OriginAlleleCounts(plan);
          EXPECT_EQ(std::vector<int>(alleles, alleles + size), FreshAlleleCounts(c)) << where;
          const int* lines = OriginLineCounts(plan);
          EXPECT_EQ(std::vector<int>(lines, lines + int64_t{NUMINDS} * 2 * K),
                    FreshLineCounts(c))
              << where;
        }
      }
    }
  }
}

struct Drawn {
  std::vector<double> P, Q;
  std::vector<int> Z;
};

// A whole run; with fresh, the counts are held as stale after every iteration, so that the
// frequency and ancestry updates count Z themselves.
Drawn RunCase(const CountCase& t, int threads, bool fresh) {
  const ScopedParams params;
  Chain c;
  StartCase(c, t, threads, 77);
  for (int iter = 0; iter < BURNIN + NUMREPS; ++iter) {
    RunIteration(c, iter);
    if (fresh) ZForWriting(c);
  }
  return {std::vector<double>(c.P.begin(), c.P.end()), std::vector<double>(c.Q.begin(), c.Q.end()),
          std::vector<int>(c.Z.begin(), c.Z.end())};
}

TEST(OriginCounts, TakingThemDrawsWhatCountingAfreshDraws) {
  for (const CountCase& t : kCases) {
    for (int threads : {1, 3}) {
      const Drawn given = RunCase(t, threads, false);
      const Drawn fresh = RunCase(t, threads, true);
      EXPECT_EQ(given.P, fresh.P) << t.name << ", " << threads << " threads";
      EXPECT_EQ(given.Q, fresh.Q) << t.name << ", " << threads << " threads";
      EXPECT_EQ(given.Z, fresh.Z) << t.name << ", " << threads << " threads";
    }
  }
}

// The updates themselves draw from the counts given, exactly as from a Z that has them.
TEST(OriginCounts, UpdatesDrawFromTheCountsGiven) {
  const ScopedParams params;
  // Two individuals of two lines at three loci of two alleles, K = 2.
  Chain a, b;
  for (Chain* c : {&a, &b}) {
    MakeModel(*c, 2, 2, 3, 2, 2);
    for (double& x : c->Alpha) x = 1.0;
    for (double& x : c->Lambda) x = 1.0;
  }
  for (int& g : a.Genotype) g = 0;
  for (int& z : a.Z) z = 0;
  const int M = MISSING, O = ORIGIN_MISSING;
  const int b_geno[2][2][3] = {{{0, 1, M}, {1, 1, 0}}, {{0, 0, 1}, {M, 1, 1}}};
  const int b_z[2][2][3] = {{{1, 1, O}, {0, 1, 1}}, {{0, 0, 0}, {O, 1, 0}}};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int l = 0; l < 3; ++l) {
        b.Geno(i, j, l) = b_geno[i][j][l];
        b.WritableOrigin(i, j, l) = b_z[i][j][l];
      }
  // b's counts by hand: [l][k][a], and [line][k].
  const int b_alleles[] = {1, 1, 1, 0, 1, 0, 0, 3, 0, 2, 1, 0};
  const int b_lines[] = {0, 2, 1, 2, 3, 0, 1, 1};

  auto draw_p = [](Chain& c, const int* counts) {
    SeedRandom(9);
    UpdateP(c.P.data(), nullptr, nullptr, c.NumAlleles.data(), c.Genotype.data(), c.Z.data(),
            c.Lambda.data(), c.Individuals.data(), counts);
    return std::vector<double>(c.P.begin(), c.P.end());
  };
  auto draw_q = [](Chain& c, const int* counts) {
    SeedRandom(9);
    UpdateQAdmixture(c.Q.data(), c.Z.data(), c.Alpha.data(), c.Individuals.data(), counts);
    return std::vector<double>(c.Q.begin(), c.Q.end());
  };
  const std::vector<double> p_b = draw_p(b, nullptr);
  EXPECT_NE(draw_p(a, nullptr), p_b);
  EXPECT_EQ(draw_p(a, b_alleles), p_b);
  const std::vector<double> q_b = draw_q(b, nullptr);
  EXPECT_NE(draw_q(a, nullptr), q_b);
  EXPECT_EQ(draw_q(a, b_lines), q_b);
}

}  // namespace
