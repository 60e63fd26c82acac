// Metropolis updates of Lambda.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "chain_harness.h"
#include "base/params.h"
#include "numeric/random.h"
#include "sampler/lambda.h"
#include "support/scoped_params.h"

namespace {

class LambdaTest : public ::testing::Test {
 protected:
  // The presets for every test, and every key put back after it.
  ScopedParams params_;

  void SetUp() override {
    SeedRandom(8675309);
  }
};

// With every locus monomorphic the log ratio is 0, so a proposal inside (0, 10) is always
// accepted and one outside is refused before any uniform number is drawn. Each outcome is
// checked against the proposals redrawn from the same seed.
TEST_F(LambdaTest, MonomorphicLociAcceptEveryProposalInsideTheBounds) {
  for (int pop_specific : {0, 1}) {
    for (double start : {0.1, 5.0, 9.9}) {
      const ScopedParams params;
      Chain c;
      MakeModel(c, 1, 2, 3, 2, 2);
      for (int& n : c.NumAlleles) n = 1;
      for (double& p : c.P) p = 0.0;  // unread: monomorphic loci carry no information
      int refused = 0, accepted = 0;
      for (uint64_t seed = 1; seed <= 200; ++seed) {
        for (double& l : c.Lambda) l = start;
        SeedRandom(seed);
        double expected[2] = {start, start};
        if (pop_specific) {
          for (int k = 0; k < 2; ++k) {
            const double proposal = RNormal(start, 0.3);
            if (proposal <= 0.0 || proposal >= 10.0) {
              ++refused;
              continue;
            }
            rnd();
            expected[k] = proposal;
            ++accepted;
          }
        } else {
          const double proposal = RNormal(start, 0.3);
          if (proposal <= 0.0 || proposal >= 10.0) {
            ++refused;
          } else {
            rnd();
            expected[0] = expected[1] = proposal;
            ++accepted;
          }
        }
        const int32_t next = NextRandom();
        SeedRandom(seed);
        if (pop_specific)
          UpdatePopLambda(c.P.data(), c.Lambda.data(), c.NumAlleles.data());
        else
          UpdateLambda(c.P.data(), c.Epsilon.data(), c.Lambda.data(), c.NumAlleles.data());
        SCOPED_TRACE(testing::Message() << "pop specific " << pop_specific << " start "
                                        << start << " seed " << seed);
        EXPECT_EQ(c.Lambda[0], expected[0]);
        EXPECT_EQ(c.Lambda[1], expected[1]);
        EXPECT_EQ(NextRandom(), next);
      }
      if (start != 5.0) {
        EXPECT_GT(refused, 10) << start;
      }
      EXPECT_GT(accepted, 100) << start;
    }
  }
}

// Log density of Dirichlet(lambda, ..., lambda) at x[0 .. A - 1].
double LogDirichlet(const double* x, int A, double lambda) {
  double d = std::lgamma(A * lambda) - A * std::lgamma(lambda);
  for (int a = 0; a < A; ++a) d += (lambda - 1) * std::log(x[a]);
  return d;
}

struct Moments {
  double mean, var;
};

// Mean and variance of a density on (0, 10) given by its logarithm.
Moments PosteriorMoments(const std::function<double(double)>& log_density) {
  const double ref = log_density(1.0);
  auto density = [&](double x) { return std::exp(log_density(x) - ref); };
  const double norm = Integrate(density, 0, 10, 20000);
  const double mean = Integrate([&](double x) { return x * density(x); }, 0, 10, 20000) / norm;
  const double second =
      Integrate([&](double x) { return x * x * density(x); }, 0, 10, 20000) / norm;
  return {mean, second - mean * mean};
}

void ExpectSamples(const std::vector<double>& series, const Moments& truth) {
  const double se = BatchMeanSE(series);
  ASSERT_LT(se, 0.1 * std::sqrt(truth.var));
  EXPECT_NEAR(Mean(series), truth.mean, 4.5 * se);
  EXPECT_NEAR(Variance(series), truth.var, 0.2 * truth.var);
}

// Frequencies drawn from Dirichlet(true_lambda[k]) at 40 loci of four alleles, plus a
// monomorphic locus whose entries would give minus infinity if read.
void MakeFrequencies(Chain& c, const double* true_lambda, int K) {
  const int L = 41, A = 4;
  MakeModel(c, 1, 2, L, K, A);
  std::vector<double> params(A);
  for (int l = 0; l < L - 1; ++l)
    for (int k = 0; k < K; ++k) {
      for (int a = 0; a < A; ++a) params[a] = true_lambda[k];
      RDirichlet(params.data(), A, c.P.data() + PIndex(l, k, 0));
      for (int a = 0; a < A; ++a) c.Freq(l, k, a) = std::max(c.Freq(l, k, a), 1e-20);
    }
  c.NumAlleles[L - 1] = 1;
  for (int k = 0; k < K; ++k) c.Freq(L - 1, k, 0) = 0.0;
}

TEST_F(LambdaTest, SharedLambdaSamplesItsPosteriorGivenTheFrequencies) {
  for (int freqscorr : {0, 1}) {
    const ScopedParams params;
    SeedRandom(55 + freqscorr);
    FREQSCORR = freqscorr;
    Chain c;
    const double truth[2] = {0.7, 0.7};
    MakeFrequencies(c, truth, 2);
    const int L = NUMLOCI, A = MAXALLELES;
    if (freqscorr) {
      // Judged on the ancestral frequencies alone: make them Dirichlet(2) and spoil P.
      const double params[4] = {2.0, 2.0, 2.0, 2.0};
      for (int l = 0; l < L - 1; ++l) RDirichlet(params, A, c.Epsilon.data() + EpsIndex(l, 0));
      c.Epsilon[EpsIndex(L - 1, 0)] = 0.0;
      for (double& p : c.P) p = 0.0;
    }
    auto log_density = [&](double lambda) {
      double d = 0.0;
      for (int l = 0; l < L - 1; ++l) {
        if (freqscorr) {
          d += LogDirichlet(c.Epsilon.data() + EpsIndex(l, 0), A, lambda);
        } else {
          for (int k = 0; k < 2; ++k) d += LogDirichlet(c.P.data() + PIndex(l, k, 0), A, lambda);
        }
      }
      return d;
    };
    const Moments m = PosteriorMoments(log_density);
    for (double& l : c.Lambda) l = 1.0;
    std::vector<double> series;
    for (int iter = 0; iter < 30000; ++iter) {
      UpdateLambda(c.P.data(), c.Epsilon.data(), c.Lambda.data(), c.NumAlleles.data());
      ASSERT_EQ(c.Lambda[1], c.Lambda[0]);
      if (iter >= 1000) series.push_back(c.Lambda[0]);
    }
    SCOPED_TRACE(testing::Message() << "freqscorr " << freqscorr << " mean " << m.mean);
    ExpectSamples(series, m);
  }
}

TEST_F(LambdaTest, ClusterLambdasSampleTheirOwnPosteriors) {
  Chain c;
  const double truth[2] = {0.5, 3.0};
  MakeFrequencies(c, truth, 2);
  const int L = NUMLOCI, A = MAXALLELES;
  Moments m[2];
  for (int k = 0; k < 2; ++k)
    m[k] = PosteriorMoments([&](double lambda) {
      double d = 0.0;
      for (int l = 0; l < L - 1; ++l) d += LogDirichlet(c.P.data() + PIndex(l, k, 0), A, lambda);
      return d;
    });
  for (double& l : c.Lambda) l = 1.0;
  std::vector<double> series[2];
  for (int iter = 0; iter < 30000; ++iter) {
    UpdatePopLambda(c.P.data(), c.Lambda.data(), c.NumAlleles.data());
    if (iter >= 1000)
      for (int k = 0; k < 2; ++k) series[k].push_back(c.Lambda[k]);
  }
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(testing::Message() << "cluster " << k << " mean " << m[k].mean);
    ExpectSamples(series[k], m[k]);
    // 40 loci pin each value down to about a fifth of itself.
    EXPECT_NEAR(Mean(series[k]), truth[k], 0.35 * truth[k]);
  }
}

}  // namespace
