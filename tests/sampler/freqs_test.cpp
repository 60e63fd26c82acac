// Allele-frequency update and the origin counts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "chain_harness.h"
#include "base/params.h"
#include "base/thread_pool.h"
#include "numeric/random.h"
#include "sampler/freqs.h"
#include "support/scoped_params.h"

namespace {

class FreqsTest : public ::testing::Test {
 protected:
  // The presets for every test, and every key put back after it.
  ScopedParams params_;

  void SetUp() override {
    SeedRandom(20250101);
  }
};

// Three individuals (popflag 1, 0, 2), two lines, two loci, two clusters, three alleles.
// Locus 0 holds allele 1 from cluster 0 everywhere, so that counting the wrong locus shows.
void MakeCountCase(Chain& c) {
  MakeModel(c, 3, 2, 2, 2, 3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) {
      c.Geno(i, j, 0) = 1;
      c.WritableOrigin(i, j, 0) = 0;
    }
  c.Individuals[0].popflag = 1;
  c.Individuals[1].popflag = 0;
  c.Individuals[2].popflag = 2;
  // locus 1: (genotype, origin) per individual and line
  c.Geno(0, 0, 1) = 0;       c.WritableOrigin(0, 0, 1) = 1;
  c.Geno(0, 1, 1) = 1;       c.WritableOrigin(0, 1, 1) = 1;
  c.Geno(1, 0, 1) = 1;       c.WritableOrigin(1, 0, 1) = 0;
  c.Geno(1, 1, 1) = MISSING; c.WritableOrigin(1, 1, 1) = 0;  // missing genotype: not counted
  c.Geno(2, 0, 1) = 0;       c.WritableOrigin(2, 0, 1) = ORIGIN_MISSING;  // no origin: not counted
  c.Geno(2, 1, 1) = 0;       c.WritableOrigin(2, 1, 1) = 0;
}

TEST_F(FreqsTest, AlleleCountsPerCluster) {
  struct Case {
    int flag_only;
    int expected[2][2];  // [cluster][allele] for alleles 0 and 1
  };
  // Only individual 0 has popflag exactly 1.
  const Case cases[] = {{0, {{1, 1}, {1, 1}}}, {1, {{0, 0}, {1, 1}}}};
  for (const Case& t : cases) {
    PFROMPOPFLAGONLY = t.flag_only;
    Chain c;
    MakeCountCase(c);
    std::vector<int> counts(2 * 3, 99);
    GetNumFromPop(counts.data(), c.Genotype.data(), c.Z.data(), 1, 2, c.Individuals.data());
    for (int k = 0; k < 2; ++k) {
      for (int a = 0; a < 2; ++a)
        EXPECT_EQ(counts[k * 3 + a], t.expected[k][a]) << "flag only " << t.flag_only;
      EXPECT_EQ(counts[k * 3 + 2], 99) << "entries beyond the locus' alleles are left alone";
    }
  }
}

TEST_F(FreqsTest, CopiesPerClusterInOneIndividual) {
  Chain c;
  MakeModel(c, 3, 2, 3, 3, 2);
  for (int& z : c.Z) z = 0;  // neighbours all in cluster 0
  const int z1[2][3] = {{0, 2, ORIGIN_MISSING}, {2, 2, 1}};
  for (int j = 0; j < 2; ++j)
    for (int l = 0; l < 3; ++l) {
      c.WritableOrigin(1, j, l) = z1[j][l];
      c.Geno(1, j, l) = MISSING;  // the genotype is not consulted
    }
  int counts[3] = {7, 7, 7};
  GetNumLociPop(counts, c.Z.data(), 1);
  EXPECT_EQ(counts[0], 1);
  EXPECT_EQ(counts[1], 1);
  EXPECT_EQ(counts[2], 3);
}

TEST_F(FreqsTest, CopiesPerClusterForEveryClusterCountAndLength) {
  // Cluster counts around the groups of four the count works in, and individuals whose
  // number of copies is and is not a multiple of four; the neighbours' origins must not leak
  // in. Each count is checked against a plain tally of the individual's origins.
  struct Case {
    int K, lines, loci;
  };
  const Case cases[] = {{1, 1, 5}, {2, 2, 7}, {3, 2, 8}, {4, 2, 9}, {4, 3, 13},
                        {5, 1, 21}, {7, 2, 30}, {8, 2, 16}, {9, 4, 11}, {12, 2, 3}};
  for (const Case& t : cases) {
    Chain c;
    MakeModel(c, 3, t.lines, t.loci, t.K, 2);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < t.lines; ++j)
        for (int l = 0; l < t.loci; ++l)
          c.WritableOrigin(i, j, l) = (rnd() < 0.15) ? ORIGIN_MISSING : RandomInteger(0, t.K - 1);
    std::vector<int> expected(t.K, 0), counts(t.K, 5);
    for (int j = 0; j < t.lines; ++j)
      for (int l = 0; l < t.loci; ++l)
        if (c.Origin(1, j, l) != ORIGIN_MISSING) ++expected[c.Origin(1, j, l)];
    GetNumLociPop(counts.data(), c.Z.data(), 1);
    EXPECT_EQ(counts, expected) << "K = " << t.K << ", lines " << t.lines << ", loci " << t.loci;
  }
}

// Each locus draws from its own stream, keyed by the locus and the key the call takes from the
// process-wide source, its clusters in order.
TEST_F(FreqsTest, DrawsFollowEachLocusStreamClusterByCluster) {
  Chain c;
  MakeCountCase(c);
  c.NumAlleles[0] = 2;
  c.NumAlleles[1] = 3;
  c.Lambda[0] = 0.5;
  c.Lambda[1] = 2.0;
  SeedRandom(7);
  UpdateP(c.P.data(), nullptr, nullptr, c.NumAlleles.data(), c.Genotype.data(), c.Z.data(),
          c.Lambda.data(), c.Individuals.data());
  const RandomState updated = CurrentRandomState();
  // Counts: locus 0 cluster 0 has six copies of allele 1; locus 1 as in AlleleCountsPerCluster.
  const double params[2][2][3] = {{{0.5, 6.5, 0}, {2.0, 2.0, 0}},
                                  {{1.5, 1.5, 0.5}, {3.0, 3.0, 2.0}}};
  SeedRandom(7);
  const uint64_t key = DrawStreamKey();
  const RandomState after = CurrentRandomState();
  for (int w = 0; w < 4; ++w) EXPECT_EQ(updated.s[w], after.s[w]) << "the key is all it draws";
  for (int l = 0; l < 2; ++l) {
    KeyedStream stream = StartKeyedStream(key, l, kFreqsStreamTag);
    for (int k = 0; k < 2; ++k) {
      double out[3] = {0, 0, 0};
      RDirichletKeyed(params[l][k], c.NumAlleles[l], out, stream);
      for (int a = 0; a < c.NumAlleles[l]; ++a) {
        const double expected = out[a] < 1e-20 ? 1e-20 : out[a];
        EXPECT_EQ(c.Freq(l, k, a), expected) << l << " " << k << " " << a;
      }
    }
  }
  EXPECT_EQ(c.Freq(0, 0, 2), 0.0) << "alleles beyond NumAlleles are never touched";
}

TEST_F(FreqsTest, MonomorphicLocusHasFrequencyOne) {
  Chain c;
  MakeModel(c, 2, 2, 1, 3, 2);
  c.NumAlleles[0] = 1;
  for (int& g : c.Genotype) g = 0;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) c.WritableOrigin(i, j, 0) = j;
  for (double& l : c.Lambda) l = 1.0;
  for (double& p : c.P) p = 5.0;
  UpdateP(c.P.data(), nullptr, nullptr, c.NumAlleles.data(), c.Genotype.data(), c.Z.data(),
          c.Lambda.data(), c.Individuals.data());
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(c.Freq(0, k, 0), 1.0);
    EXPECT_EQ(c.Freq(0, k, 1), 5.0);
  }
}

TEST_F(FreqsTest, TinyDrawsAreRaisedToTheFloorWithoutRenormalising) {
  const int L = 200;
  Chain c;
  MakeModel(c, 1, 1, L, 1, 2);
  for (int l = 0; l < L; ++l) {
    c.Geno(0, 0, l) = MISSING;
    c.WritableOrigin(0, 0, l) = ORIGIN_MISSING;
  }
  c.Lambda[0] = 1e-3;  // Beta(0.001, 0.001): one of the two is often below 1e-20
  SeedRandom(3);
  UpdateP(c.P.data(), nullptr, nullptr, c.NumAlleles.data(), c.Genotype.data(), c.Z.data(),
          c.Lambda.data(), c.Individuals.data());
  SeedRandom(3);
  const uint64_t key = DrawStreamKey();
  int floored = 0;
  const double params[2] = {1e-3, 1e-3};
  for (int l = 0; l < L; ++l) {
    double drawn[2];
    KeyedStream stream = StartKeyedStream(key, l, kFreqsStreamTag);
    RDirichletKeyed(params, 2, drawn, stream);
    for (int a = 0; a < 2; ++a) {
      if (drawn[a] < 1e-20) {
        ++floored;
        EXPECT_EQ(c.Freq(l, 0, a), 1e-20);
      } else {
        EXPECT_EQ(c.Freq(l, 0, a), drawn[a]) << "the other frequency is kept as drawn";
      }
    }
  }
  EXPECT_GT(floored, 40);
}

// Mean and variance of P[l][k][a] over repeated draws with the origins fixed: the draws are
// independent Dirichlet(parameters) vectors, whose component a has mean m = w_a / W and
// variance m (1 - m) / (W + 1).
void ExpectDirichletMoments(const std::vector<std::vector<double>>& draws,
                            const std::vector<double>& params, const char* what) {
  double W = 0.0;
  for (double w : params) W += w;
  for (size_t a = 0; a < params.size(); ++a) {
    std::vector<double> x;
    for (const auto& d : draws) x.push_back(d[a]);
    const double m = params[a] / W;
    const double var = m * (1 - m) / (W + 1);
    const double n = static_cast<double>(x.size());
    EXPECT_NEAR(Mean(x), m, 4.5 * std::sqrt(var / n)) << what << " allele " << a;
    EXPECT_NEAR(Variance(x), var, 0.12 * var) << what << " allele " << a;
  }
}

TEST_F(FreqsTest, FrequenciesFollowTheirDirichletPosterior) {
  struct Case {
    int freqscorr, flag_only;
  };
  const Case cases[] = {{0, 0}, {0, 1}, {1, 0}};
  for (const Case& t : cases) {
    const ScopedParams params;
    SeedRandom(99 + t.freqscorr * 2 + t.flag_only);
    FREQSCORR = t.freqscorr;
    PFROMPOPFLAGONLY = t.flag_only;
    // One locus, three alleles; cluster 0 holds alleles (0, 0, 0, 2), cluster 1 nothing.
    Chain c;
    MakeModel(c, 2, 2, 1, 2, 3);
    const int alleles[4] = {0, 0, 0, 2};
    for (int x = 0; x < 4; ++x) {
      c.Geno(x / 2, x % 2, 0) = alleles[x];
      c.WritableOrigin(x / 2, x % 2, 0) = 0;
    }
    c.Individuals[0].popflag = c.Individuals[1].popflag = 0;  // flag-only: counts nothing
    c.Lambda[0] = 0.5;
    c.Lambda[1] = 2.0;
    const double eps[3] = {0.2, 0.3, 0.5};
    for (int a = 0; a < 3; ++a) c.Epsilon[a] = eps[a];
    c.Fst[0] = 0.25;  // (1 - F) / F = 3
    c.Fst[1] = 0.5;   // 1
    std::vector<std::vector<double>> draws[2];
    for (int rep = 0; rep < 6000; ++rep) {
      UpdateP(c.P.data(), t.freqscorr ? c.Epsilon.data() : nullptr,
              t.freqscorr ? c.Fst.data() : nullptr, c.NumAlleles.data(), c.Genotype.data(),
              c.Z.data(), t.freqscorr ? nullptr : c.Lambda.data(), c.Individuals.data());
      for (int k = 0; k < 2; ++k)
        draws[k].push_back({c.Freq(0, k, 0), c.Freq(0, k, 1), c.Freq(0, k, 2)});
    }
    const double n0[3] = {t.flag_only ? 0.0 : 3.0, 0.0, t.flag_only ? 0.0 : 1.0};
    for (int k = 0; k < 2; ++k) {
      std::vector<double> params;
      for (int a = 0; a < 3; ++a) {
        const double prior = t.freqscorr ? eps[a] * (k == 0 ? 3.0 : 1.0) : c.Lambda[k];
        params.push_back(prior + (k == 0 ? n0[a] : 0.0));
      }
      SCOPED_TRACE(testing::Message() << "freqscorr " << t.freqscorr << " flag only "
                                      << t.flag_only << " cluster " << k);
      ExpectDirichletMoments(draws[k], params, "P");
    }
  }
}

// Several pieces of loci of one to four alleles, with empty clusters, missing genotypes and
// origins, independent and correlated frequencies (priors below, at and above 1): on any number
// of threads the frequencies are those of RDirichletKeyed from each locus's stream, cluster by
// cluster, with the counts of GetNumFromPop, bit for bit, and the process-wide source moves on
// by the call's key alone, whether the counts are formed by the update or given to it, whole
// or in parts (as the threads of the origin update leave them) that add up to them.
TEST_F(FreqsTest, UpdateOnAnyNumberOfThreadsGivesTheDrawsOfOneDirichletAtATime) {
  const int inds = 9, lines = 2, loci = 700, K = 3, A = 4;
  for (int freqscorr : {0, 1})
    for (int given : {0, 1, 2})  // formed by the update, given whole, given in three parts
    for (int threads : {1, 2, 3, 5}) {
      const ScopedParams params;
      FREQSCORR = freqscorr;
      Chain c;
      MakeModel(c, inds, lines, loci, K, A);
      SeedRandom(31);
      for (int l = 0; l < loci; ++l) {
        c.NumAlleles[l] = 1 + l % A;
        for (int a = 0; a < A; ++a) c.Epsilon[l * A + a] = (a + 1.0) / 10.0;
        for (int i = 0; i < inds; ++i)
          for (int j = 0; j < lines; ++j) {
            c.Geno(i, j, l) = rnd() < 0.1 ? MISSING : RandomInteger(0, c.NumAlleles[l] - 1);
            // Cluster 2 holds no copy, so that its shapes are the priors alone.
            c.WritableOrigin(i, j, l) = rnd() < 0.05 ? ORIGIN_MISSING : RandomInteger(0, 1);
          }
      }
      const double lambda[K] = {1.0, 0.4, 2.0};
      const double fst[K] = {0.5, 0.05, 0.9};
      for (int k = 0; k < K; ++k) {
        c.Lambda[k] = lambda[k];
        c.Fst[k] = fst[k];
      }
      std::vector<double> expected(c.P.size(), -1.0);
      std::vector<int> all_counts(c.P.size());
      for (double& p : c.P) p = -1.0;
      SeedRandom(77);
      const uint64_t key = DrawStreamKey();
      for (int l = 0; l < loci; ++l) {
        KeyedStream stream = StartKeyedStream(key, l, kFreqsStreamTag);
        std::vector<int> counts(K * A);
        GetNumFromPop(counts.data(), c.Genotype.data(), c.Z.data(), l, c.NumAlleles[l],
                      c.Individuals.data());
        for (int k = 0; k < K; ++k)
          for (int a = 0; a < c.NumAlleles[l]; ++a)
            all_counts[PIndex(l, k, a)] = counts[k * A + a];
        for (int k = 0; k < K; ++k) {
          double par[A], out[A];
          for (int a = 0; a < c.NumAlleles[l]; ++a) {
            const double prior = freqscorr ? c.Epsilon[l * A + a] * ((1.0 - fst[k]) / fst[k])
                                           : lambda[k];
            par[a] = prior + counts[k * A + a];
          }
          RDirichletKeyed(par, c.NumAlleles[l], out, stream);
          for (int a = 0; a < c.NumAlleles[l]; ++a)
            expected[PIndex(l, k, a)] = out[a] < 1e-20 ? 1e-20 : out[a];
        }
      }
      const RandomState after = CurrentRandomState();
      // Three parts of uneven shares (the third holds what the first two leave).
      std::vector<int> part[3];
      for (std::vector<int>& p : part) p.assign(all_counts.size(), 0);
      for (size_t n = 0; n < all_counts.size(); ++n) {
        part[0][n] = all_counts[n] / 2;
        part[1][n] = (all_counts[n] - part[0][n]) * (n % 3) / 3;
        part[2][n] = all_counts[n] - part[0][n] - part[1][n];
      }
      const int* part_of[3] = {part[0].data(), part[1].data(), part[2].data()};
      const CountParts parts{part_of, 3};
      ThreadPool pool(threads);
      SeedRandom(77);
      UpdateP(c.P.data(), freqscorr ? c.Epsilon.data() : nullptr,
              freqscorr ? c.Fst.data() : nullptr, c.NumAlleles.data(), c.Genotype.data(),
              c.Z.data(), freqscorr ? nullptr : c.Lambda.data(), c.Individuals.data(),
              given == 1 ? all_counts.data() : nullptr, &pool, nullptr,
              given == 2 ? &parts : nullptr);
      const std::string where = "freqscorr " + std::to_string(freqscorr) +
                                (given == 1 ? ", counts given, "
                                            : given == 2 ? ", counts in parts, " : ", ") +
                                std::to_string(threads) + " threads";
      EXPECT_EQ(std::vector<double>(c.P.begin(), c.P.end()), expected) << where;
      for (int w = 0; w < 4; ++w) EXPECT_EQ(CurrentRandomState().s[w], after.s[w]) << where;
    }
}

}  // namespace
