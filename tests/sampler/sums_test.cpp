// Running sums, the likelihood of the data, the estimate of ln P(D) and the likelihood line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "chain_harness.h"
#include "base/params.h"
#include "base/thread_pool.h"
#include "report/sums.h"
#include "support/scoped_params.h"
#include "support/support.h"

namespace {

// Two individuals, two lines, two loci, two clusters, two alleles, with missing copies.
//   P[0][0] = (0.2, 0.8)  P[0][1] = (0.6, 0.4)  P[1][0] = (0.5, 0.5)  P[1][1] = (0.9, 0.1)
//   Q[0] = (0.25, 0.75)   Q[1] = (1, 0)
//   individual 0: line 0 alleles (0, 1), line 1 (1, missing)
//   individual 1: line 0 alleles (1, 0), line 1 (missing, missing)
// Copy probabilities: 0.5, 0.2, 0.5 (individual 0) and 0.8, 0.5 (individual 1, cluster 1
// skipped since its proportion is 0), so the likelihood is 0.5 * 0.2 * 0.5 * 0.8 * 0.5 = 0.02.
void MakeSmallCase(Chain& c) {
  MakeModel(c, 2, 2, 2, 2, 2);
  const double freqs[2][2][2] = {{{0.2, 0.8}, {0.6, 0.4}}, {{0.5, 0.5}, {0.9, 0.1}}};
  for (int l = 0; l < 2; ++l)
    for (int k = 0; k < 2; ++k)
      for (int a = 0; a < 2; ++a) c.Freq(l, k, a) = freqs[l][k][a];
  c.Anc(0, 0) = 0.25;
  c.Anc(0, 1) = 0.75;
  c.Anc(1, 0) = 1.0;
  c.Anc(1, 1) = 0.0;
  c.Geno(0, 0, 0) = 0;
  c.Geno(0, 0, 1) = 1;
  c.Geno(0, 1, 0) = 1;
  c.Geno(0, 1, 1) = MISSING;
  c.Geno(1, 0, 0) = 1;
  c.Geno(1, 0, 1) = 0;
  c.Geno(1, 1, 0) = MISSING;
  c.Geno(1, 1, 1) = MISSING;
}

const double kSmallCaseLike = std::log(0.02);

class SumsTest : public ::testing::Test {
 protected:
  // The presets for every test, and every key put back after it.
  ScopedParams params_;
};

TEST_F(SumsTest, CalcLikeOfSmallCase) {
  Chain c;
  MakeSmallCase(c);
  EXPECT_NEAR(CalcLike(c.Genotype.data(), c.Q.data(), c.P.data()), kSmallCaseLike, 1e-12);
}

TEST_F(SumsTest, CalcLikeSkipsClustersOfZeroProportionAndMissingIndividuals) {
  Chain c;
  MakeSmallCase(c);
  // Individual 1 has proportion 0 in cluster 1: its frequencies there must not be read.
  c.Freq(0, 1, 1) = NAN;
  c.Freq(1, 1, 0) = NAN;
  c.Geno(0, 0, 0) = MISSING;
  c.Geno(0, 1, 0) = MISSING;
  // Copies left: individual 0 locus 1 allele 1 (0.2), individual 1: 0.8 and 0.5.
  EXPECT_NEAR(CalcLike(c.Genotype.data(), c.Q.data(), c.P.data()), std::log(0.2 * 0.8 * 0.5),
              1e-12);
  // An individual whose genotypes are all missing adds nothing.
  for (int j = 0; j < 2; ++j)
    for (int l = 0; l < 2; ++l) c.Geno(0, j, l) = MISSING;
  EXPECT_NEAR(CalcLike(c.Genotype.data(), c.Q.data(), c.P.data()), std::log(0.8 * 0.5), 1e-12);
}

TEST_F(SumsTest, CalcLikeOfAnImpossibleAlleleIsMinusInfinity) {
  Chain c;
  MakeSmallCase(c);
  c.Freq(0, 0, 1) = 0.0;  // individual 1 (wholly cluster 0) carries allele 1 at locus 0
  const double like = CalcLike(c.Genotype.data(), c.Q.data(), c.P.data());
  EXPECT_TRUE(std::isinf(like) && like < 0);
}

TEST_F(SumsTest, CalcLikeKeepsLongProductsFromUnderflowing) {
  // 2 x 400 copies of probability 1e-3 (and 3e-3 for the second line): the product is far
  // below the smallest double, its logarithm is not.
  Chain c;
  MakeModel(c, 1, 2, 400, 1, 2);
  for (int l = 0; l < 400; ++l) {
    c.Freq(l, 0, 0) = 1e-3;
    c.Freq(l, 0, 1) = 3e-3;
    c.Geno(0, 0, l) = 0;
    c.Geno(0, 1, l) = 1;
  }
  c.Anc(0, 0) = 1.0;
  const double expected = 400 * std::log(1e-3) + 400 * std::log(3e-3);
  EXPECT_NEAR(CalcLike(c.Genotype.data(), c.Q.data(), c.P.data()), expected,
              1e-10 * std::fabs(expected));
}

// On threads the lines' values are formed apart and added in line order: the same double as
// on one thread, bit for bit, for shares of lines of every size.
TEST_F(SumsTest, CalcLikeSameOnThreads) {
  Chain c;
  MakeModel(c, 13, 2, 300, 3, 2);
  std::mt19937 gen(9);
  std::uniform_real_distribution<double> u(0.01, 1.0);
  for (int l = 0; l < 300; ++l)
    for (int k = 0; k < 3; ++k) {
      c.Freq(l, k, 0) = u(gen);
      c.Freq(l, k, 1) = 1.0 - c.Freq(l, k, 0);
    }
  for (int i = 0; i < 13; ++i) {
    double sum = 0.0;
    for (int k = 0; k < 3; ++k) sum += (c.Anc(i, k) = u(gen));
    for (int k = 0; k < 3; ++k) c.Anc(i, k) /= sum;
    for (int j = 0; j < 2; ++j)
      for (int l = 0; l < 300; ++l) c.Geno(i, j, l) = gen() % 10 == 0 ? MISSING : gen() % 2;
  }
  const double one = CalcLike(c.Genotype.data(), c.Q.data(), c.P.data());
  for (int threads : {2, 3, 8, 30}) {
    ThreadPool pool(threads);
    const double many = CalcLike(c.Genotype.data(), c.Q.data(), c.P.data(), &pool);
    EXPECT_EQ(std::memcmp(&many, &one, sizeof one), 0) << threads << " threads: " << many;
  }
}

TEST_F(SumsTest, EstLogProbIsMeanMinusHalfTheVariance) {
  struct Case {
    double sum, sumsq;
    int n;
    double expected;
  };
  // Values -9, -10, -11: mean -10, variance 1. Values -100, -104: mean -102, variance 8.
  const Case cases[] = {{-30, 302, 3, -10.5}, {-204, 20816, 2, -106.0}};
  for (const Case& t : cases)
    EXPECT_NEAR(EstLogProb(t.sum, t.sumsq, t.n), t.expected, 1e-9) << t.n;
}

TEST_F(SumsTest, RAverageIsTheMeanRate) {
  NUMINDS = 3;
  const double R[] = {1.0, 2.0, 6.0};
  EXPECT_DOUBLE_EQ(CalculateRAverage(R), 3.0);
}

TEST_F(SumsTest, AncestryHistogramBoxes) {
  // Rows (q, 1 - q) with NUMBOXES = 10: a proportion of 1 goes into the last box.
  struct Case {
    double q;
    int box_q, box_rest;
  };
  const Case cases[] = {{1.0, 9, 0}, {0.35, 3, 6}, {0.25, 2, 7}, {0.999, 9, 0}, {0.5, 5, 5}};
  const int n = sizeof(cases) / sizeof(cases[0]);
  ANCESTDIST = 1;
  NUMBOXES = 10;
  Chain c;
  MakeModel(c, n, 2, 1, 2, 2);
  for (int i = 0; i < n; ++i) {
    c.Anc(i, 0) = cases[i].q;
    c.Anc(i, 1) = 1.0 - cases[i].q;
  }
  for (int rep = 0; rep < 2; ++rep)
    UpdateSums(c.Q.data(), c.QSum.data(), c.P.data(), c.PSum.data(), c.Fst.data(),
               c.FstSum.data(), c.NumAlleles.data(), c.AncestDistCounts.data(),
               c.Epsilon.data(), nullptr, c.Lambda.data(), c.LambdaSum.data());
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < 2; ++k) {
      const int box = (k == 0) ? cases[i].box_q : cases[i].box_rest;
      for (int b = 0; b < 10; ++b)
        EXPECT_EQ(c.AncestDistCounts[AncestDistIndex(i, k, b)], b == box ? 2 : 0)
            << "q=" << cases[i].q << " k=" << k << " b=" << b;
    }
    EXPECT_DOUBLE_EQ(c.QSum[QIndex(i, 0)], 2 * cases[i].q);
  }
}

TEST_F(SumsTest, FrequencySumsStopAtTheLocusAlleleCount) {
  FREQSCORR = 1;
  Chain c;
  MakeModel(c, 1, 2, 2, 2, 3);
  c.NumAlleles[0] = 3;
  c.NumAlleles[1] = 1;
  for (size_t x = 0; x < c.P.size(); ++x) c.P[x] = 0.1 * (x + 1);
  for (size_t x = 0; x < c.Epsilon.size(); ++x) c.Epsilon[x] = 0.01 * (x + 1);
  c.Fst[0] = 0.2;
  c.Fst[1] = 0.3;
  c.Lambda[0] = c.Lambda[1] = 1.5;
  UpdateSums(c.Q.data(), c.QSum.data(), c.P.data(), c.PSum.data(), c.Fst.data(),
             c.FstSum.data(), c.NumAlleles.data(), nullptr, c.Epsilon.data(),
             c.EpsilonSum.data(), c.Lambda.data(), c.LambdaSum.data());
  for (int k = 0; k < 2; ++k) {
    for (int a = 0; a < 3; ++a) {
      EXPECT_DOUBLE_EQ(c.PSum[PIndex(0, k, a)], c.P[PIndex(0, k, a)]);
      EXPECT_EQ(c.PSum[PIndex(1, k, a)], a < 1 ? c.P[PIndex(1, k, a)] : 0.0);
    }
    EXPECT_DOUBLE_EQ(c.FstSum[k], c.Fst[k]);
    EXPECT_DOUBLE_EQ(c.LambdaSum[k], 1.5);
  }
  for (int a = 0; a < 3; ++a) {
    EXPECT_DOUBLE_EQ(c.EpsilonSum[EpsIndex(0, a)], c.Epsilon[EpsIndex(0, a)]);
    EXPECT_EQ(c.EpsilonSum[EpsIndex(1, a)], a < 1 ? c.Epsilon[EpsIndex(1, a)] : 0.0);
  }
}

TEST_F(SumsTest, DataCollectionAddsWhatTheModelCallsFor) {
  struct Case {
    int linkage, noadmix, noalpha, computeprob;
    bool r_sums, alpha_sums;
    double like;  // expected CurrentLike, NAN when it must stay untouched
  };
  const double linkage_like = -50.25;
  const Case cases[] = {
      {0, 0, 0, 1, false, true, kSmallCaseLike},
      {1, 0, 0, 1, true, true, linkage_like},
      {0, 1, 0, 1, false, false, kSmallCaseLike},
      {0, 0, 1, 1, false, false, kSmallCaseLike},
      {0, 0, 0, 0, false, true, NAN},
  };
  for (const Case& t : cases) {
    const ScopedParams params;
    LINKAGE = t.linkage;
    NOADMIX = t.noadmix;
    NOALPHA = t.noalpha;
    COMPUTEPROB = t.computeprob;
    Chain c;
    MakeSmallCase(c);
    c.R[0] = 0.5;
    c.R[1] = 2.0;
    c.Alpha[0] = c.Alpha[1] = 0.7;
    c.Lambda[0] = c.Lambda[1] = 1.0;
    const double sentinel = 123.0;
    double current = sentinel, like_sum = 0.0, like_sq_sum = 0.0;
    for (int rep = 0; rep < 2; ++rep)
      DataCollection(c.Genotype.data(), c.Q.data(), c.QSum.data(), c.P.data(), c.PSum.data(),
                     c.Fst.data(), c.FstSum.data(), c.NumAlleles.data(), nullptr,
                     c.Alpha.data(), c.AlphaSum.data(), c.RSum.data(), c.RSqSum.data(),
                     &current, &like_sum, &like_sq_sum, c.R.data(), c.Epsilon.data(),
                     nullptr, linkage_like, c.Lambda.data(), c.LambdaSum.data());
    SCOPED_TRACE(testing::Message() << "linkage " << t.linkage << " noadmix " << t.noadmix
                                    << " noalpha " << t.noalpha << " computeprob "
                                    << t.computeprob);
    EXPECT_DOUBLE_EQ(c.QSum[QIndex(0, 1)], 1.5);
    EXPECT_DOUBLE_EQ(c.PSum[PIndex(1, 1, 0)], 1.8);
    EXPECT_DOUBLE_EQ(c.LambdaSum[1], 2.0);  // summed whether or not Lambda is inferred
    EXPECT_DOUBLE_EQ(c.RSum[1], t.r_sums ? 4.0 : 0.0);
    EXPECT_DOUBLE_EQ(c.RSqSum[1], t.r_sums ? 8.0 : 0.0);
    EXPECT_DOUBLE_EQ(c.AlphaSum[0], t.alpha_sums ? 1.4 : 0.0);
    EXPECT_DOUBLE_EQ(c.FstSum[0], 0.0);
    if (std::isnan(t.like)) {
      EXPECT_EQ(current, sentinel);
      EXPECT_EQ(like_sum, 0.0);
      EXPECT_EQ(like_sq_sum, 0.0);
    } else {
      EXPECT_NEAR(current, t.like, 1e-12);
      EXPECT_NEAR(like_sum, 2 * t.like, 1e-11);
      EXPECT_NEAR(like_sq_sum, 2 * t.like * t.like, 1e-9);
    }
  }
}

TEST_F(SumsTest, PrintLikeLine) {
  struct Case {
    int iter, burnin, computeprob, linkage, admburnin;
    const char* expected;
  };
  // CurrentLike -1234.4, LinkageLike -777.6, CalcLike of the small case ln 0.02 = -3.9.
  const Case cases[] = {
      {5, 5, 1, 0, 0, " -1234\n"},  // after burn-in: the stored value
      {4, 5, 1, 0, 0, "    -4\n"},  // during burn-in: computed
      {3, 5, 1, 1, 2, "  -778\n"},  // linkage update ran (iter above ADMBURNIN)
      {3, 5, 1, 1, 3, "    -4\n"},  // iter = ADMBURNIN: origins still from UpdateZ
      {5, 5, 0, 0, 0, "    -4\n"},  // after burn-in without stored values: computed
      {7, 5, 0, 1, 2, "  -778\n"},
  };
  for (const Case& t : cases) {
    const ScopedParams params;
    BURNIN = t.burnin;
    COMPUTEPROB = t.computeprob;
    LINKAGE = t.linkage;
    ADMBURNIN = t.admburnin;
    Chain c;
    MakeSmallCase(c);
    const std::string out = CaptureMessages([&] {
      PrintLike(-1234.4, t.iter, c.Genotype.data(), c.Q.data(), c.P.data(), -777.6);
    });
    EXPECT_EQ(out, t.expected) << "iter " << t.iter << " computeprob " << t.computeprob
                               << " linkage " << t.linkage;
  }
}

}  // namespace
