// The correlated allele-frequency model: prior and density terms by hand, the Metropolis
// steps by replay of their draws, and the chains against exact posteriors and simulated truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "base/model.h"
#include "init/priors.h"
#include "numeric/helpers.h"
#include "numeric/keyed_stream.h"
#include "numeric/random.h"
#include "sampler/freqs.h"
#include "sampler/freqscorr.h"
#include "base/thread_pool.h"
#include "simulate/simulate.h"
#include "support/scoped_params.h"

namespace {

// Log density of the Dirichlet(alpha) distribution at p.
double LogDirichlet(const std::vector<double>& p, const std::vector<double>& alpha) {
  // Sums (alpha - 1) log p - lgamma(alpha) over the alleles and adds lgamma of the summed alphas
  // as the normalising term. Each p must be above 0, and the vectors must not be empty, because
  // lgamma(0) is infinite. With p = (0.5, 0.5) and alpha = (1, 1) the result is 0.
  double sum = 0.0, s = 0.0;
  for (size_t a = 0; a < p.size(); ++a) {
    sum += alpha[a];
    s += (alpha[a] - 1.0) * std::log(p[a]) - std::lgamma(alpha[a]);
  }
  return s + std::lgamma(sum);
}

TEST(FPriorDiff, GammaLogDensityRatio) {
  const ScopedParams params;
  const struct {
    double mean, sd, newF, oldF, expected;
  } cases[] = {
      // shape 1, rate 10: only the rate term.
      {0.1, 0.1, 0.2, 0.1, -1.0},
      {0.1, 0.1, 0.05, 0.1, 0.5},
      // shape 4, rate 20.
      {0.2, 0.1, 0.3, 0.2, 3.0 * std::log(1.5) - 2.0},
      // shape 2.25, rate 7.5.
      {0.3, 0.2, 0.1, 0.4, 1.25 * std::log(0.25) + 2.25},
      {0.3, 0.2, 0.4, 0.4, 0.0},
  };
  for (const auto& c : cases) {
    FPRIORMEAN = c.mean;
    FPRIORSD = c.sd;
    EXPECT_NEAR(FPriorDiff(c.newF, c.oldF), c.expected, 1e-12)
        << c.mean << " " << c.sd << " " << c.newF << " " << c.oldF;
  }
}

// Two clusters, four loci: two alleles, three alleles, one allele, and no observed allele.
struct Frequencies {
  std::vector<double> P, Epsilon;
  std::vector<int> NumAlleles;
};

Frequencies FourLoci() {
  // Sets the global sizes before the tables are filled, because PIndex and EpsIndex are called
  // without dimensions. A test that changes these sizes afterwards can no longer index the tables
  // returned here.
  PresetValues();
  NUMLOCI = 4;
  MAXPOPS = 2;
  MAXALLELES = 3;
  Frequencies f;
  f.NumAlleles = {2, 3, 1, 0};
  // Entries beyond a locus' allele count stay 0, so code that reads past NumAlleles would take
  // log(0) and show up in the sums.
  f.P.assign(4 * 2 * 3, 0.0);
  f.Epsilon.assign(4 * 3, 0.0);
  const double eps[4][3] = {{0.25, 0.75, 0}, {0.2, 0.3, 0.5}, {1, 0, 0}, {0, 0, 0}};
  const double p[4][2][3] = {{{0.4, 0.6, 0}, {0.9, 0.1, 0}},
                             {{0.1, 0.3, 0.6}, {0.5, 0.25, 0.25}},
                             {{1, 0, 0}, {1, 0, 0}},
                             {{0, 0, 0}, {0, 0, 0}}};
  for (int l = 0; l < 4; ++l)
    for (int a = 0; a < 3; ++a) {
      f.Epsilon[EpsIndex(l, a)] = eps[l][a];
      for (int k = 0; k < 2; ++k) f.P[PIndex(l, k, a)] = p[l][k][a];
    }
  return f;
}

TEST(FlikeFreqs, HandValueAtUnitDrift) {
  Frequencies f = FourLoci();
  // F = 0.5 gives t = 1; loci 2 (lgamma(1) - lgamma(1)) and 3 (nothing observed) add 0.
  const double expected = 0.25 * std::log(0.4) - std::lgamma(0.25) + 0.75 * std::log(0.6) -
                          std::lgamma(0.75) + 0.2 * std::log(0.1) - std::lgamma(0.2) +
                          0.3 * std::log(0.3) - std::lgamma(0.3) + 0.5 * std::log(0.6) -
                          std::lgamma(0.5);
  // The expected sum has eps log p, not (eps - 1) log p: the part of the density that does not
  // depend on F is left out of FlikeFreqs. At t = 1 the term lgamma(t) is 0 as well, so this case
  // cannot tell whether it is present; the next test, with other drifts, can.
  EXPECT_NEAR(FlikeFreqs(0.5, f.Epsilon.data(), f.P.data(), f.NumAlleles.data(), 0), expected,
              1e-10);
}

// Differences in F are differences of the clusters' log Dirichlet densities.
TEST(FlikeFreqs, DifferencesAreDirichletLogDensityRatios) {
  Frequencies f = FourLoci();
  for (int k = 0; k < 2; ++k)
    for (double F1 : {0.02, 0.3, 0.77})
      for (double F2 : {0.05, 0.5, 0.95}) {
        // The terms without F cancel in a difference, so the full densities can serve as the
        // reference. The one-allele locus adds 0 here too, as its p is 1 and its two lgamma terms
        // are equal.
        double exact = 0.0;
        for (int l = 0; l < 4; ++l) {
          const int A = f.NumAlleles[l];
          // A locus without alleles would give lgamma(0) on both sides, and infinity minus
          // infinity is not a number.
          if (A < 1) continue;
          std::vector<double> p(A), a1(A), a2(A);
          for (int a = 0; a < A; ++a) {
            p[a] = f.P[PIndex(l, k, a)];
            // The shapes are t = (1 - F) / F times the ancestral frequencies: F = 0.02 gives t =
            // 49, a tight spread around Epsilon, and F = 0.95 gives about 0.05, a very wide one.
            a1[a] = (1 - F1) / F1 * f.Epsilon[EpsIndex(l, a)];
            a2[a] = (1 - F2) / F2 * f.Epsilon[EpsIndex(l, a)];
          }
          exact += LogDirichlet(p, a1) - LogDirichlet(p, a2);
        }
        const double got =
            FlikeFreqs(F1, f.Epsilon.data(), f.P.data(), f.NumAlleles.data(), k) -
            FlikeFreqs(F2, f.Epsilon.data(), f.P.data(), f.NumAlleles.data(), k);
        EXPECT_NEAR(got, exact, 1e-9) << k << " " << F1 << " " << F2;
      }
}

// The process-wide source gives the call's key and nothing else.
TEST(UpdateEpsilon, SingleAlleleLociDrawNothing) {
  Frequencies f = FourLoci();
  f.NumAlleles = {1, 1, 1, 0};
  NUMINDS = 100;
  std::vector<double> fst = {0.1, 0.2};
  const std::vector<double> before = f.Epsilon;
  SeedRandom(4);
  DrawStreamKey();
  const int32_t first = NextRandom();
  SeedRandom(4);
  UpdateEpsilon(f.P.data(), f.Epsilon.data(), fst.data(), f.NumAlleles.data(), 1.0);
  EXPECT_EQ(NextRandom(), first);
  EXPECT_EQ(f.Epsilon, before);
}

// The draws of one call, each locus from its own stream of the call's key: two distinct
// alleles, the amount, and a uniform only when the move stays inside (0, 1).
TEST(UpdateEpsilon, ReplaysItsDraws) {
  for (double lambda : {1.0, 2.5}) {
    Frequencies f = FourLoci();
    NUMINDS = 4;  // amounts up to 0.5, so that some moves leave (0, 1)
    std::vector<double> fst = {0.1, 0.4};
    int refused = 0;
    for (uint64_t seed = 1; seed <= 30; ++seed) {
      Frequencies g = f;
      SeedRandom(seed);
      UpdateEpsilon(f.P.data(), f.Epsilon.data(), fst.data(), f.NumAlleles.data(), lambda);
      const int32_t next = NextRandom();
      SeedRandom(seed);
      const uint64_t key = DrawStreamKey();
      for (int l = 0; l < NUMLOCI; ++l) {
        const int A = g.NumAlleles[l];
        if (A <= 1) continue;
        KeyedStream stream = StartKeyedStream(key, l, kEpsilonStreamTag);
        const int a1 = KeyedInteger(stream, A);
        int a2 = KeyedInteger(stream, A);
        while (a2 == a1) a2 = KeyedInteger(stream, A);
        const double delta = 0.5 * KeyedUniform(stream);
        double* eps = &g.Epsilon[EpsIndex(l, 0)];
        const double e1 = eps[a1], e2 = eps[a2];
        if (e1 + delta >= 1 || e2 - delta <= 0) {
          ++refused;
          continue;
        }
        double d = 0.0;
        for (int k = 0; k < 2; ++k) {
          const double t = (1 - fst[k]) / fst[k];
          d += mylgamma(t * e1) + mylgamma(t * e2) - mylgamma(t * (e1 + delta)) -
               mylgamma(t * (e2 - delta)) + t * delta * std::log(g.P[PIndex(l, k, a1)]) -
               t * delta * std::log(g.P[PIndex(l, k, a2)]);
        }
        if (lambda != 1.0)
          d += (lambda - 1) * std::log((e1 + delta) * (e2 - delta) / e1 / e2);
        if (KeyedUniform(stream) < std::exp(d)) {
          eps[a1] = e1 + delta;
          eps[a2] = e2 - delta;
        }
      }
      EXPECT_EQ(f.Epsilon, g.Epsilon) << "seed " << seed;
      EXPECT_EQ(NextRandom(), next) << "seed " << seed;
    }
    EXPECT_GT(refused, 0);
  }
}

TEST(UpdateEpsilon, MovesKeepEachLocusSummingToOne) {
  Frequencies f = FourLoci();
  NUMINDS = 100;  // amounts below 0.1
  std::vector<double> fst = {0.05, 0.3};
  SeedRandom(8);
  for (int t = 0; t < 3000; ++t) {
    const std::vector<double> before = f.Epsilon;
    UpdateEpsilon(f.P.data(), f.Epsilon.data(), fst.data(), f.NumAlleles.data(), 1.0);
    // Covers the two loci that can move; the one-allele locus is checked after the loop.
    for (int l = 0; l < 2; ++l) {
      double sum = 0.0, up = 0.0, down = 0.0;
      int changed = 0;
      for (int a = 0; a < f.NumAlleles[l]; ++a) {
        const double e = f.Epsilon[EpsIndex(l, a)], diff = e - before[EpsIndex(l, a)];
        ASSERT_GT(e, 0.0);
        ASSERT_LT(e, 1.0);
        sum += e;
        // Compared with exact zero, so the alleles outside the chosen pair must keep their very
        // bits; rescaling the row after a move would fail here.
        if (diff != 0) ++changed;
        if (diff > 0) up += diff;
        if (diff < 0) down -= diff;
      }
      ASSERT_NEAR(sum, 1.0, 1e-12);
      ASSERT_TRUE(changed == 0 || changed == 2);
      ASSERT_NEAR(up, down, 1e-12);
      // The amount is drawn below NUMINDS^-0.5, which is 0.1 for 100 individuals.
      ASSERT_LT(up, 0.1);
    }
    ASSERT_EQ(f.Epsilon[EpsIndex(2, 0)], 1.0);
  }
}

// Two-allele loci: the stationary law of Epsilon[l][0] is Beta(lambda, lambda) times the
// clusters' Dirichlet densities, computed on a grid.
TEST(UpdateEpsilon, ChainSamplesItsExactPosterior) {
  const ScopedParams params;
  NUMLOCI = 3;
  MAXPOPS = 2;
  MAXALLELES = 2;
  NUMINDS = 25;  // amounts below 0.2
  std::vector<double> P = {0.3, 0.7, 0.45, 0.55, 0.8, 0.2, 0.6, 0.4, 0.1, 0.9, 0.5, 0.5};
  std::vector<int> NumAlleles = {2, 2, 2};
  std::vector<double> fst = {0.2, 0.5};
  for (double lambda : {1.0, 4.0}) {
    SCOPED_TRACE(lambda);
    std::vector<double> exactMean(3), exactSd(3);
    for (int l = 0; l < 3; ++l) {
      // The reference is a sum over 4000 grid points for each locus. This works locus by locus
      // because, with P and the drifts fixed, the posterior of one locus does not involve the
      // others.
      const int n = 4000;
      double w = 0, m1 = 0, m2 = 0;
      std::vector<double> logs(n);
      for (int g = 0; g < n; ++g) {
        // Cell midpoints, from 0.000125 to 0.999875, keep both logarithms below finite.
        const double e = (g + 0.5) / n;
        // Log of the Beta(lambda, lambda) prior without its constant, which cancels when the
        // moments are divided by w.
        double s = (lambda - 1) * (std::log(e) + std::log(1 - e));
        for (int k = 0; k < 2; ++k) {
          const double t = (1 - fst[k]) / fst[k];
          s += LogDirichlet({P[PIndex(l, k, 0)], P[PIndex(l, k, 1)]}, {t * e, t * (1 - e)});
        }
        logs[g] = s;
      }
      // Taking off the largest log value first makes the top weight 1, so exp cannot overflow and
      // the weights cannot all vanish. The shift cancels in m1 / w and m2 / w.
      const double top = *std::max_element(logs.begin(), logs.end());
      for (int g = 0; g < n; ++g) {
        const double e = (g + 0.5) / n, p = std::exp(logs[g] - top);
        w += p;
        m1 += p * e;
        m2 += p * e * e;
      }
      exactMean[l] = m1 / w;
      exactSd[l] = std::sqrt(m2 / w - exactMean[l] * exactMean[l]);
    }
    // Starts at equal frequencies, and all iterations count towards the averages; no burn-in is
    // dropped.
    std::vector<double> Epsilon = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
    SeedRandom(17);
    const int iters = 40000;
    std::vector<double> s(3, 0.0), s2(3, 0.0);
    for (int t = 0; t < iters; ++t) {
      UpdateEpsilon(P.data(), Epsilon.data(), fst.data(), NumAlleles.data(), lambda);
      for (int l = 0; l < 3; ++l) {
        s[l] += Epsilon[EpsIndex(l, 0)];
        s2[l] += Epsilon[EpsIndex(l, 0)] * Epsilon[EpsIndex(l, 0)];
      }
    }
    for (int l = 0; l < 3; ++l) {
      const double m = s[l] / iters, sd = std::sqrt(s2[l] / iters - m * m);
      // The tolerance is a tenth of the exact standard deviation, not a multiple of a standard
      // error, as successive states of the chain are correlated.
      EXPECT_NEAR(m, exactMean[l], 0.1 * exactSd[l]) << "locus " << l;
      EXPECT_NEAR(sd, exactSd[l], 0.1 * exactSd[l]) << "locus " << l;
    }
  }
}

// The draws of one call: per drift a normal proposal; outside (0, 1) nothing more; a uniform
// only when the log ratio is negative.
TEST(UpdateFst, ReplaysItsDraws) {
  // A wide sd, so that many proposals fall outside (0, 1), and a narrow one, whose proposals
  // are accepted with probabilities well inside (0, 1), where a wrong acceptance shows.
  for (double sd : {0.4, 0.03})
  for (int onefst : {0, 1}) {
    SCOPED_TRACE(onefst);
    SCOPED_TRACE(sd);
    Frequencies f = FourLoci();
    MAXPOPS = 2;
    ONEFST = onefst;
    FPRIORMEAN = 0.2;
    FPRIORSD = sd;
    int outside = 0, uphill = 0, drawn = 0;
    for (uint64_t seed = 1; seed <= 40; ++seed) {
      std::vector<double> fst = onefst ? std::vector<double>{0.8, 0.8}
                                       : std::vector<double>{0.3, 0.1};
      std::vector<double> expect = fst;
      SeedRandom(seed);
      UpdateFst(f.Epsilon.data(), fst.data(), f.P.data(), f.NumAlleles.data());
      const int32_t next = NextRandom();
      SeedRandom(seed);
      const uint64_t key = DrawStreamKey();
      const int n = onefst ? 1 : 2;
      for (int k = 0; k < n; ++k) {
        KeyedStream stream = StartKeyedStream(key, k, kDriftStreamTag);
        const double F = expect[k];
        const double Fp = F + FPRIORSD * KeyedNormal(stream);
        if (Fp <= 0 || Fp >= 1) {
          ++outside;
          continue;
        }
        double d = FPriorDiff(Fp, F);
        const int first = onefst ? 0 : k, end = onefst ? 2 : k + 1;
        for (int j = first; j < end; ++j)
          d += FlikeFreqs(Fp, f.Epsilon.data(), f.P.data(), f.NumAlleles.data(), j) -
               FlikeFreqs(F, f.Epsilon.data(), f.P.data(), f.NumAlleles.data(), j);
        bool accept;
        if (d >= 0) {
          accept = true;
          ++uphill;
        } else {
          accept = KeyedUniform(stream) < std::exp(d);
          ++drawn;
        }
        if (accept)
          for (int j = first; j < end; ++j) expect[j] = Fp;
      }
      EXPECT_EQ(fst, expect) << "seed " << seed;
      EXPECT_EQ(NextRandom(), next) << "seed " << seed;
      if (onefst) {
        EXPECT_EQ(fst[0], fst[1]);
      }
    }
    if (sd > 0.1) {
      EXPECT_GT(outside, 0);
    }
    EXPECT_GT(uphill, 0);
    EXPECT_GT(drawn, 0);
  }
}

// Frequencies drawn around known ancestral frequencies with known drifts; with these held
// fixed the chain of Fst must reproduce the grid posterior, which lies near the truth.
TEST(UpdateFst, ChainRecoversKnownDrifts) {
  const ScopedParams params;
  // One hundred loci of four alleles give the data enough weight to hold the posterior near the
  // true drifts, although the prior mean is 0.1 for both clusters.
  NUMLOCI = 100;
  MAXPOPS = 2;
  MAXALLELES = 4;
  FPRIORMEAN = 0.1;
  FPRIORSD = 0.05;
  const double truth[2] = {0.05, 0.3};
  std::vector<double> P(NUMLOCI * 2 * 4), Epsilon(NUMLOCI * 4);
  std::vector<int> NumAlleles(NUMLOCI, 4);
  SeedRandom(55);
  const std::vector<double> ones(4, 1.0);
  for (int l = 0; l < NUMLOCI; ++l) {
    RDirichlet(ones.data(), 4, &Epsilon[EpsIndex(l, 0)]);
    // Keeps every ancestral frequency at 0.05 or above while the row still sums to 1: 4 * 0.05 +
    // 0.8 = 1.
    for (int a = 0; a < 4; ++a) Epsilon[EpsIndex(l, a)] = 0.05 + 0.8 * Epsilon[EpsIndex(l, a)];
    for (int k = 0; k < 2; ++k) {
      std::vector<double> par(4);
      // The model's own Dirichlet shapes at the true drift: t is 19 for 0.05 and about 2.33 for
      // 0.3.
      for (int a = 0; a < 4; ++a) par[a] = (1 - truth[k]) / truth[k] * Epsilon[EpsIndex(l, a)];
      RDirichlet(par.data(), 4, &P[PIndex(l, k, 0)]);
      // The floor UpdateP applies as well. A draw that comes out as 0 would make the log in
      // FlikeFreqs infinite.
      for (int a = 0; a < 4; ++a) P[PIndex(l, k, a)] = std::max(P[PIndex(l, k, a)], 1e-20);
    }
  }
  for (int k = 0; k < 2; ++k) {
    // Grid posterior: gamma prior times the frequencies' density.
    const int n = 2000;
    std::vector<double> logs(n);
    for (int g = 0; g < n; ++g) {
      const double F = (g + 0.5) / n;
      // The old value 0.5 is only a fixed reference point. It adds the same constant at each grid
      // point, which cancels after normalising.
      logs[g] = FPriorDiff(F, 0.5) + FlikeFreqs(F, Epsilon.data(), P.data(), NumAlleles.data(), k);
    }
    const double top = *std::max_element(logs.begin(), logs.end());
    double w = 0, m1 = 0, m2 = 0;
    for (int g = 0; g < n; ++g) {
      const double F = (g + 0.5) / n, p = std::exp(logs[g] - top);
      w += p;
      m1 += p * F;
      m2 += p * F * F;
    }
    const double mean = m1 / w, sd = std::sqrt(m2 / w - mean * mean);
    SCOPED_TRACE(k);
    EXPECT_NEAR(mean, truth[k], 0.2 * truth[k]);  // the posterior sits near the truth
    // Both clusters' drifts are updated in each call, but only the one whose grid posterior was
    // just formed is compared.
    std::vector<double> fst = {0.1, 0.1};
    FPRIORSD = 0.05;
    SeedRandom(100 + k);
    double s = 0;
    const int iters = 6000;
    for (int t = 0; t < iters + 500; ++t) {
      UpdateFst(Epsilon.data(), fst.data(), P.data(), NumAlleles.data());
      // The first 500 iterations are dropped, which leaves exactly iters values in the sum.
      if (t >= 500) s += fst[k];
    }
    EXPECT_NEAR(s / iters, mean, 0.25 * sd) << "exact mean " << mean << " sd " << sd;
    EXPECT_NEAR(s / iters, truth[k], 0.2 * truth[k]);
  }
}

// The whole correlated-frequency model on genotypes simulated with drifts 0.05, 0.3 and 0.05
// around shared ancestral frequencies: the origins are held at the truth and the chain updates
// P, Epsilon and Fst in the order of an iteration. Three clusters, because with two the
// ancestral frequencies are poorly determined (only the sum of the two drifts is). The
// posterior mean drifts must fall within 30% of the truth; Epsilon rows keep summing to 1.
TEST(CorrelatedFrequencies, ChainRecoversSimulatedDrifts) {
  // The data are simulated once and used for both settings of ONEFST, so the two runs differ in
  // the model and not in the genotypes.
  SimOptions o;
  o.numinds = 200;
  o.numloci = 120;
  o.K = 3;
  o.ploidy = 2;
  o.admixture = false;
  o.numalleles = 5;
  o.fst = {0.05, 0.3, 0.05};
  o.seed = 3;
  const SimData sim = Simulate(o);

  for (int onefst : {0, 1}) {
    SCOPED_TRACE(onefst);
    const ScopedParams params;
    // The sizes, LINES included, must be in place before GenoIndex is used to read the simulated
    // genotypes below.
    NUMINDS = o.numinds;
    NUMLOCI = o.numloci;
    MAXPOPS = 3;
    LINES = 2;
    FREQSCORR = 1;
    ONEFST = onefst;
    MISSING = -9;
    // Recode the alleles of each locus to 0, 1, ... in order of first appearance.
    std::vector<int> geno(sim.genotype.size());
    // Becomes the number of distinct alleles seen at each locus, which can fall short of
    // numalleles when an allele was not sampled. MAXALLELES stays at the simulated maximum, so
    // that every row has room.
    std::vector<int> NumAlleles(NUMLOCI, 0);
    MAXALLELES = o.numalleles;
    for (int l = 0; l < NUMLOCI; ++l) {
      std::map<int, int> code;
      for (int i = 0; i < NUMINDS; ++i)
        for (int j = 0; j < 2; ++j) {
          const int raw = sim.genotype[GenoIndex(i, j, l)];
          auto it = code.find(raw);
          // The map's size before the insertion is the next free code, so the codes run from 0
          // without gaps, as the loops up to NumAlleles need.
          if (it == code.end()) it = code.emplace(raw, static_cast<int>(code.size())).first;
          geno[GenoIndex(i, j, l)] = it->second;
        }
      NumAlleles[l] = static_cast<int>(code.size());
    }
    // Value-initialised, so that popflag and the other plain fields start at zero.
    std::vector<IndRecord> inds(NUMINDS, IndRecord{});
    std::vector<double> P(NUMLOCI * 3 * MAXALLELES), Epsilon(NUMLOCI * MAXALLELES), Fst(3);
    std::vector<double> Lambda = {1.0, 1.0, 1.0};
    InitFreqPriors(Epsilon.data(), Fst.data(), geno.data(), NumAlleles.data());
    SeedRandom(21);
    double sum[3] = {0, 0, 0};
    const int burn = 300, iters = onefst ? 500 : 1500;
    for (int t = 0; t < burn + iters; ++t) {
      // Must come first in the iteration: P starts as zeros, and the two updates after it take
      // logarithms of P. The origins passed in are the simulated ones and stay fixed.
      UpdateP(P.data(), Epsilon.data(), Fst.data(), NumAlleles.data(), geno.data(),
              sim.z.data(), Lambda.data(), inds.data());
      UpdateEpsilon(P.data(), Epsilon.data(), Fst.data(), NumAlleles.data(), Lambda[0]);
      UpdateFst(Epsilon.data(), Fst.data(), P.data(), NumAlleles.data());
      if (onefst) {
        ASSERT_EQ(Fst[0], Fst[1]);
        ASSERT_EQ(Fst[0], Fst[2]);
      }
      // Sums start after the burn-in of 300 iterations, so dividing by iters gives the posterior
      // mean.
      if (t >= burn)
        for (int k = 0; k < 3; ++k) sum[k] += Fst[k];
    }
    for (int l = 0; l < NUMLOCI; ++l) {
      double s = 0;
      for (int a = 0; a < NumAlleles[l]; ++a) s += Epsilon[EpsIndex(l, a)];
      // Wider than the 1e-12 used for four loci above; each accepted move adds and subtracts the
      // same amount, so only rounding can build up.
      ASSERT_NEAR(s, 1.0, 1e-9) << "locus " << l;
    }
    if (!onefst) {
      // The allowed error is relative: 0.015 around 0.05 and 0.09 around 0.3.
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(sum[k] / iters, o.fst[k], 0.3 * o.fst[k]) << k;
    } else {
      // One drift for both: between the two truths.
      EXPECT_GT(sum[0] / iters, 0.05);
      // Looking at cluster 0 is enough, since the loop above has already checked that the three
      // drifts stay equal.
      EXPECT_LT(sum[0] / iters, 0.3);
    }
  }
}

// Over many blocks of loci (the last one partial, loci with one allele and with none among
// them) the log densities of several drifts and clusters formed at once are FlikeFreqs of each,
// to rounding, and the same bits on any number of threads, and with the logarithms of P that
// the ancestral-frequency move forms given to them (a move that leaves the same Epsilon and
// count as without them).
TEST(DriftLogDensities, BlockSumsAreTheDensitiesOfEveryDriftOnAnyThreads) {
  const ScopedParams params;
  NUMLOCI = 3 * static_cast<int>(kDriftBlockLoci) + 37;
  MAXPOPS = 3;
  MAXALLELES = 3;
  SeedRandom(12);
  std::vector<int> NumAlleles(NUMLOCI);
  std::vector<double> Epsilon(NUMLOCI * 3, 0.0), P(NUMLOCI * 3 * 3, 0.0);
  for (int l = 0; l < NUMLOCI; ++l) {
    NumAlleles[l] = l % 11 == 0 ? 0 : (l % 7 == 0 ? 1 : 2 + l % 2);
    double e = 0.0;
    for (int a = 0; a < NumAlleles[l]; ++a) e += (Epsilon[EpsIndex(l, a)] = 0.1 + rnd());
    for (int a = 0; a < NumAlleles[l]; ++a) Epsilon[EpsIndex(l, a)] /= e;
    for (int k = 0; k < 3; ++k) {
      double p = 0.0;
      for (int a = 0; a < NumAlleles[l]; ++a) p += (P[PIndex(l, k, a)] = 0.05 + rnd());
      for (int a = 0; a < NumAlleles[l]; ++a) P[PIndex(l, k, a)] /= p;
    }
  }
  DriftRoom room;
  ASSERT_TRUE(SizeDriftRoom(room));
  const double at[6] = {0.01, 0.2, 0.5, 0.9, 0.2, 0.33};
  const int cluster[6] = {0, 0, 1, 2, 2, 1};
  std::vector<double> one(6);
  DriftLogDensities(6, at, cluster, Epsilon.data(), P.data(), NumAlleles.data(), one.data(),
                    nullptr, room);
  for (int e = 0; e < 6; ++e) {
    const double plain =
        FlikeFreqs(at[e], Epsilon.data(), P.data(), NumAlleles.data(), cluster[e]);
    EXPECT_NEAR(one[e], plain, 1e-11 * std::fabs(plain)) << e;
  }
  for (int threads : {2, 3, 5, 8}) {
    ThreadPool pool(threads);
    std::vector<double> values(6);
    DriftLogDensities(6, at, cluster, Epsilon.data(), P.data(), NumAlleles.data(),
                      values.data(), &pool, room);
    EXPECT_EQ(values, one) << threads << " threads";
  }
  const std::vector<double> epsilon_before = Epsilon;
  const double Fst[3] = {0.3, 0.1, 0.6};
  SeedRandom(40);
  const int64_t plain = UpdateEpsilonWidth(P.data(), Epsilon.data(), Fst, NumAlleles.data(),
                                           1.0, 0.2);
  const std::vector<double> epsilon_plain = Epsilon;
  EXPECT_GT(plain, 0);
  for (int threads : {1, 3}) {
    ThreadPool pool(threads);
    Epsilon = epsilon_before;
    std::vector<double> log_p(P.size(), 99.0);
    SeedRandom(40);
    EXPECT_EQ(UpdateEpsilonWidth(P.data(), Epsilon.data(), Fst, NumAlleles.data(), 1.0, 0.2,
                                 &pool, log_p.data()),
              plain)
        << threads << " threads";
    EXPECT_EQ(Epsilon, epsilon_plain) << threads << " threads";
    for (int l = 0; l < NUMLOCI; ++l)
      for (int k = 0; k < 3; ++k)
        for (int a = 0; a < NumAlleles[l]; ++a)
          ASSERT_EQ(log_p[PIndex(l, k, a)], std::log(P[PIndex(l, k, a)])) << l << " " << k;
    Epsilon = epsilon_before;
    std::vector<double> values(6);
    DriftLogDensities(6, at, cluster, Epsilon.data(), P.data(), NumAlleles.data(),
                      values.data(), &pool, room, log_p.data());
    EXPECT_EQ(values, one) << threads << " threads, the logarithms given";
  }
}

// The ancestral-frequency and drift moves on several threads give the values of one thread,
// bit for bit, and leave the process-wide source where one thread leaves it.
TEST(CorrelatedFrequencies, MovesOnThreadsAreThoseOfOneThread) {
  for (int onefst : {0, 1}) {
    const ScopedParams params;
    NUMINDS = 10;
    NUMLOCI = 2 * static_cast<int>(kDriftBlockLoci) + 5;
    MAXPOPS = 3;
    MAXALLELES = 2;
    ONEFST = onefst;
    FPRIORSD = 0.1;
    SeedRandom(5);
    std::vector<int> NumAlleles(NUMLOCI, 2);
    std::vector<double> Epsilon(NUMLOCI * 2), P(NUMLOCI * 3 * 2);
    for (int l = 0; l < NUMLOCI; ++l) {
      Epsilon[EpsIndex(l, 0)] = 0.1 + 0.8 * rnd();
      Epsilon[EpsIndex(l, 1)] = 1.0 - Epsilon[EpsIndex(l, 0)];
      for (int k = 0; k < 3; ++k) {
        P[PIndex(l, k, 0)] = 0.05 + 0.9 * rnd();
        P[PIndex(l, k, 1)] = 1.0 - P[PIndex(l, k, 0)];
      }
    }
    struct Outcome {
      std::vector<double> eps, fst;
      int32_t next;
    };
    auto run = [&](ThreadPool* pool) {
      Outcome o{Epsilon, onefst ? std::vector<double>{0.2, 0.2, 0.2}
                                : std::vector<double>{0.05, 0.2, 0.4}, 0};
      DriftRoom room;
      EXPECT_TRUE(SizeDriftRoom(room));
      SeedRandom(9);
      for (int t = 0; t < 20; ++t) {
        UpdateEpsilon(P.data(), o.eps.data(), o.fst.data(), NumAlleles.data(), 1.5, pool);
        UpdateFst(o.eps.data(), o.fst.data(), P.data(), NumAlleles.data(), pool, &room);
      }
      o.next = NextRandom();
      return o;
    };
    const Outcome one = run(nullptr);
    EXPECT_NE(one.eps, Epsilon) << "some ancestral frequencies move";
    for (int threads : {2, 3, 7}) {
      ThreadPool pool(threads);
      const Outcome o = run(&pool);
      EXPECT_EQ(o.eps, one.eps) << threads;
      EXPECT_EQ(o.fst, one.fst) << threads;
      EXPECT_EQ(o.next, one.next) << threads;
    }
  }
}

}  // namespace
