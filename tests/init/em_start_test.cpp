// The start near the best mode: the EM steps of the admixture model never lower the
// likelihood, SQUAREM gets further than plain steps in the same number of steps, and a short
// fit on well-separated simulated data reaches a likelihood above that of the truth with the
// true ancestry recovered.
#include "init/em_start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "base/model.h"
#include "base/params.h"
#include "base/thread_pool.h"
#include "simulate/simulate.h"
#include "support/scoped_params.h"

namespace {

class EmStart : public ::testing::Test {
 protected:
  // Simulated data in the layouts of the model, the alleles as indices from 0.
  void Load(const SimOptions& o) {
    sim_ = Simulate(o);
    NUMINDS = o.numinds;
    NUMLOCI = o.numloci;
    LINES = o.ploidy;
    MAXPOPS = o.K;
    MAXALLELES = o.numalleles;
    MISSING = o.missing_value;
    genotype_.resize(sim_.genotype.size());
    for (size_t x = 0; x < genotype_.size(); ++x)
      genotype_[x] = sim_.genotype[x] == o.missing_value ? MISSING
                                                           : sim_.genotype[x] - o.allele_base;
    alleles_.assign(static_cast<size_t>(NUMLOCI), o.numalleles);
    q_.assign(static_cast<size_t>(NUMINDS) * MAXPOPS, 0.0);
    p_.assign(static_cast<size_t>(NUMLOCI) * MAXPOPS * MAXALLELES, 0.0);
  }
  double Step(std::vector<double>& q, std::vector<double>& p) {
    std::vector<double> qn(q.size()), pn(p.size()), acc(p.size());
    const double like =
        EmStep(genotype_.data(), alleles_.data(), q.data(), p.data(), qn.data(), pn.data(),
               acc.data());
    q.swap(qn);
    p.swap(pn);
    return like;
  }

  ScopedParams params_;
  SimData sim_;
  std::vector<int> genotype_, alleles_;
  std::vector<double> q_, p_;
};

SimOptions Separated() {
  SimOptions o;
  o.numinds = 60;
  o.numloci = 200;
  o.K = 3;
  o.numalleles = 4;
  o.alpha = 0.5;
  o.missing = 0.02;
  o.seed = 8;
  return o;
}

TEST_F(EmStart, StepsNeverLowerTheLikelihood) {
  Load(Separated());
  FitEmStart(genotype_.data(), alleles_.data(), 3, 0, 0, q_.data(), p_.data());  // the start
  const double start = EmLikelihood(genotype_.data(), q_.data(), p_.data());
  double last = -HUGE_VAL;
  for (int s = 0; s < 25; ++s) {
    const double like = Step(q_, p_);
    if (s == 0) {
      EXPECT_DOUBLE_EQ(like, start);
    }
    EXPECT_GE(like, last - 1e-9 * std::fabs(last)) << s;
    last = like;
  }
  EXPECT_GT(last, start + 100.0);
}

// From the same start, 30 steps as SQUAREM cycles (two steps, the extrapolation, a step from
// it) end higher than 30 plain steps. An extrapolation that went the wrong way would be
// refused every cycle, leaving two steps of progress for three.
TEST_F(EmStart, SquaremGetsFurtherThanPlainSteps) {
  Load(Separated());
  FitEmStart(genotype_.data(), alleles_.data(), 3, 0, 0, q_.data(), p_.data());
  for (int s = 0; s < 30; ++s) Step(q_, p_);
  const double plain = EmLikelihood(genotype_.data(), q_.data(), p_.data());
  const double accelerated =
      FitEmStart(genotype_.data(), alleles_.data(), 3, 0, 30, q_.data(), p_.data());
  EXPECT_GT(accelerated, plain);
}

// 60 steps reach the maximum's neighbourhood: a likelihood above that of the true ancestry
// and frequencies, and, at 1,000 loci, the true ancestry within 0.05 (root mean square, the labels matched).
TEST_F(EmStart, ShortFitFindsTheTruth) {
  SimOptions o = Separated();
  o.numloci = 1000;
  Load(o);
  const double like =
      FitEmStart(genotype_.data(), alleles_.data(), 3, 1, 60, q_.data(), p_.data());
  EXPECT_DOUBLE_EQ(like, EmLikelihood(genotype_.data(), q_.data(), p_.data()));
  const double truth = EmLikelihood(genotype_.data(), sim_.q.data(), sim_.freqs.data());
  EXPECT_GT(like, truth);
  std::vector<int> labels(MAXPOPS);
  std::iota(labels.begin(), labels.end(), 0);
  double best = HUGE_VAL;
  do {
    double ss = 0.0;
    for (int i = 0; i < NUMINDS; ++i)
      for (int k = 0; k < MAXPOPS; ++k) {
        const double d = q_[QIndex(i, labels[k])] - sim_.q[i * MAXPOPS + k];
        ss += d * d;
      }
    best = std::min(best, std::sqrt(ss / (NUMINDS * MAXPOPS)));
  } while (std::next_permutation(labels.begin(), labels.end()));
  EXPECT_LT(best, 0.05);
}

// The shapes of data the step on threads must give as the plain step does, in both layouts of
// the genotypes: SNPs in the lanes form (loci past the last full lane, several blocks added
// up, the individuals of a block in groups of their own added up), several alleles copy by
// copy, much missing data, haploid, tetraploid, one individual, more clusters than the lanes
// form knows when compiled.
struct Shape {
  const char* name;
  int inds, loci, K, alleles, ploidy;
  double missing;
};
const Shape kShapes[] = {
    {"snp", 37, 203, 3, 2, 2, 0.01},       {"multi-allelic", 23, 71, 4, 5, 2, 0.02},
    {"missing", 30, 130, 2, 2, 2, 0.4},    {"haploid", 25, 150, 3, 2, 1, 0.02},
    {"tetraploid", 20, 90, 3, 2, 4, 0.05}, {"tetraploid, 3 alleles", 20, 90, 3, 3, 4, 0.05},
    {"one individual", 1, 77, 2, 2, 2, 0.1}, {"octoploid", 9, 70, 2, 2, 8, 0.0},
    {"snp, 9 clusters", 30, 100, 9, 2, 2, 0.01}, {"snp, three blocks", 12, 600, 3, 2, 2, 0.01},
    {"multi-allelic, three blocks", 12, 600, 3, 4, 2, 0.01},
    {"snp, three blocks of three groups", 600, 600, 3, 2, 2, 0.01},
    // So many blocks that each block is one piece again, its individuals in one group.
    {"snp, 33 blocks, 300 individuals", 300, 8300, 2, 2, 2, 0.01},
};

SimOptions ShapeOptions(const Shape& c) {
  SimOptions o;
  o.numinds = c.inds;
  o.numloci = c.loci;
  o.K = c.K;
  o.numalleles = c.alleles;
  o.ploidy = c.ploidy;
  o.missing = c.missing;
  o.alpha = 0.7;
  o.seed = 21;
  return o;
}

// The step on threads against the plain one: every Q, every P and ln L to within rounding,
// from a start part of the way to the fit (three plain steps from a random start).
TEST_F(EmStart, StepOnThreadsGivesThePlainStep) {
  for (const Shape& c : kShapes) {
    SCOPED_TRACE(c.name);
    Load(ShapeOptions(c));
    FitEmStart(genotype_.data(), alleles_.data(), 5, 2, 3, q_.data(), p_.data());
    std::vector<int8_t> bytes(genotype_.begin(), genotype_.end());
    std::vector<double> qa(q_.size()), pa(p_.size(), 0.0), qb(q_.size()), pb(p_.size(), 0.0),
        acc(p_.size());
    const double plain = EmStep(genotype_.data(), alleles_.data(), q_.data(), p_.data(),
                                qa.data(), pa.data(), acc.data());
    for (const bool byte_layout : {false, true}) {
      SCOPED_TRACE(byte_layout ? "bytes" : "ints");
      const CopiesView g = byte_layout ? CopiesView(bytes.data()) : CopiesView(genotype_.data());
      ThreadPool pool(3);
      EmRoom room;
      ASSERT_TRUE(SizeEmRoom(room, g, 3));
      const double threaded = EmStepOnThreads(g, alleles_.data(), q_.data(), p_.data(),
                                              qb.data(), pb.data(), room, &pool);
      EXPECT_NEAR(threaded, plain, 1e-12 * std::fabs(plain));
      for (size_t x = 0; x < qa.size(); ++x) ASSERT_NEAR(qb[x], qa[x], 1e-12) << "Q " << x;
      for (size_t x = 0; x < pa.size(); ++x) ASSERT_NEAR(pb[x], pa[x], 1e-12) << "P " << x;
    }
  }
}

// A step on the blocks 0, every, 2 every, ... alone is the plain step on the data of their
// loci alone: the ancestry, ln L and those loci's frequencies to within rounding, and the
// other loci's frequencies not written. 600 loci make blocks of 256 loci [0, 256), [256, 512)
// and [512, 600): every 2 takes the first and the last, every 3 the first.
TEST_F(EmStart, StepOnSomeBlocksIsThePlainStepOnTheirLoci) {
  for (const Shape& c : {kShapes[9], kShapes[10], kShapes[11]}) {
    for (const int64_t every : {2, 3}) {
      SCOPED_TRACE(std::string(c.name) + ", every " + std::to_string(every));
      Load(ShapeOptions(c));
      FitEmStart(genotype_.data(), alleles_.data(), 5, 2, 3, q_.data(), p_.data());
      const int64_t loci = NUMLOCI, A = MAXALLELES;
      std::vector<int64_t> played;
      for (int64_t l = 0; l < loci; ++l)
        if ((l / 256) % every == 0) played.push_back(l);
      ASSERT_EQ(played.size(), every == 2 ? 344u : 256u);
      // The data of those loci alone, and the plain step on it.
      const int64_t n = static_cast<int64_t>(played.size());
      std::vector<int> sub_geno(static_cast<size_t>(NUMINDS) * LINES * n), sub_alleles;
      std::vector<double> sub_p;
      for (int64_t row = 0; row < static_cast<int64_t>(NUMINDS) * LINES; ++row)
        for (int64_t x = 0; x < n; ++x) sub_geno[row * n + x] = genotype_[row * loci + played[x]];
      for (const int64_t l : played) {
        sub_alleles.push_back(alleles_[l]);
        for (int64_t y = 0; y < MAXPOPS * A; ++y) sub_p.push_back(p_[l * MAXPOPS * A + y]);
      }
      std::vector<double> qa(q_.size()), pa(sub_p.size()), acc(sub_p.size());
      NUMLOCI = static_cast<int>(n);
      const double plain = EmStep(sub_geno.data(), sub_alleles.data(), q_.data(), sub_p.data(),
                                  qa.data(), pa.data(), acc.data());
      NUMLOCI = static_cast<int>(loci);
      std::vector<int8_t> bytes(genotype_.begin(), genotype_.end());
      for (const bool byte_layout : {false, true}) {
        SCOPED_TRACE(byte_layout ? "bytes" : "ints");
        const CopiesView g = byte_layout ? CopiesView(bytes.data()) : CopiesView(genotype_.data());
        ThreadPool pool(3);
        EmRoom room;
        ASSERT_TRUE(SizeEmRoom(room, g, 3));
        ASSERT_EQ(room.block_loci, 256);
        if (c.inds > 256) {
          ASSERT_GT(room.groups, 1);
        }
        std::vector<double> qb(q_.size()), pb(p_.size(), -7.0);
        // A step on all loci first leaves every block's parts filled in the room.
        std::vector<double> q_all(q_.size()), p_all(p_.size());
        EmStepOnThreads(g, alleles_.data(), q_.data(), p_.data(), q_all.data(), p_all.data(),
                        room, &pool);
        const double threaded = EmStepOnThreads(g, alleles_.data(), q_.data(), p_.data(),
                                                qb.data(), pb.data(), room, &pool, every);
        EXPECT_NEAR(threaded, plain, 1e-12 * std::fabs(plain));
        for (size_t x = 0; x < qa.size(); ++x) ASSERT_NEAR(qb[x], qa[x], 1e-12) << "Q " << x;
        size_t next = 0;
        for (int64_t l = 0; l < loci; ++l) {
          const bool in_play = next < played.size() && played[next] == l;
          EXPECT_EQ(EmLocusInPlay(room, every, l), in_play) << l;
          for (int64_t y = 0; y < MAXPOPS * A; ++y) {
            const double got = pb[l * MAXPOPS * A + y];
            if (in_play)
              ASSERT_NEAR(got, pa[next * MAXPOPS * A + y], 1e-12) << "P of locus " << l;
            else
              ASSERT_EQ(got, -7.0) << "P of locus " << l;
          }
          next += in_play;
        }
      }
    }
  }
}

// A fit screened on the blocks 0 and 2 of three, taken to all loci by one step with the
// ancestry held: the ancestry as it was, and each locus of block 1 (which started from even
// frequencies, so that every copy's shares over the clusters are its individual's ancestry)
// with the allele shares of the copies weighted by the ancestry, sum_i q_ik n_ila over
// sum_i q_ik n_il. Further such steps raise ln L on all loci.
TEST_F(EmStart, WideningGivesTheAncestryWeightedAlleleShares) {
  for (const Shape& c : {kShapes[9], kShapes[10]}) {
    SCOPED_TRACE(c.name);
    Load(ShapeOptions(c));
    EmWork work;
    ASSERT_TRUE(SizeEmWork(work, genotype_.data(), nullptr));
    EmFit screened;
    StartEmFit(genotype_.data(), alleles_.data(), 3, 1, screened);
    screened.every = 2;
    ContinueEmFit(genotype_.data(), alleles_.data(), 30, 0.0, screened, work);
    EXPECT_EQ(screened.steps, 30);
    const int64_t nq = static_cast<int64_t>(q_.size()), K = MAXPOPS, A = MAXALLELES;
    double likes[2];
    for (const int steps : {1, 3}) {
      EmFit fit = screened;
      WidenEmFit(genotype_.data(), alleles_.data(), steps, fit, work);
      EXPECT_EQ(fit.every, 1);
      EXPECT_EQ(fit.steps, 0);
      for (int64_t x = 0; x < nq; ++x) ASSERT_EQ(fit.theta[x], screened.theta[x]) << "Q " << x;
      const double* q = fit.theta.data();
      const double* p = fit.theta.data() + nq;
      likes[steps == 3] = EmLikelihood(genotype_.data(), q, p);
      if (steps != 1) continue;
      for (int64_t l = 256; l < 512; ++l)
        for (int64_t k = 0; k < K; ++k) {
          std::vector<double> w(static_cast<size_t>(A), 0.0);
          double total = 0.0;
          for (int64_t i = 0; i < NUMINDS; ++i)
            for (int64_t j = 0; j < LINES; ++j) {
              const int a = genotype_[(i * LINES + j) * NUMLOCI + l];
              if (a == MISSING) continue;
              w[a] += q[i * K + k];
              total += q[i * K + k];
            }
          // An allele without a copy there is raised to the floor, and the shares scaled back
          // to a sum of 1.
          double floored = 0.0;
          for (int64_t a = 0; a < alleles_[l]; ++a) floored += std::max(w[a] / total, kEmFloor);
          for (int64_t a = 0; a < alleles_[l]; ++a)
            ASSERT_NEAR(p[(l * K + k) * A + a], std::max(w[a] / total, kEmFloor) / floored, 1e-12)
                << "locus " << l << ", cluster " << k << ", allele " << a;
        }
    }
    EXPECT_GT(likes[1], likes[0]);
  }
}

// The fits are the same bytes on 1, 2, 3 and 8 threads, in the lanes form and copy by copy,
// with a tolerance that stops them early too, and screened on blocks 0 and 2 of three, then
// taken to all loci.
TEST_F(EmStart, FitsAreTheSameOnEveryThreadCount) {
  for (const Shape& c : {kShapes[0], kShapes[1], kShapes[4], kShapes[11]}) {
    SCOPED_TRACE(c.name);
    SimOptions o = ShapeOptions(c);
    o.numloci = 700;  // three blocks of loci, the last one short
    Load(o);
    std::vector<int8_t> bytes(genotype_.begin(), genotype_.end());
    std::vector<double> q1, p1, widened1;
    double like1 = 0.0, widened_like1 = 0.0;
    int steps1 = 0;
    for (const int threads : {1, 2, 3, 8}) {
      std::unique_ptr<ThreadPool> pool;
      if (threads > 1) pool = std::make_unique<ThreadPool>(threads);
      const double like =
          FitEmStart(bytes.data(), alleles_.data(), 9, 1, 20, q_.data(), p_.data(), pool.get());
      EmWork work;
      ASSERT_TRUE(SizeEmWork(work, bytes.data(), pool.get()));
      EmFit fit;
      StartEmFit(bytes.data(), alleles_.data(), 9, 2, fit);
      ContinueEmFit(bytes.data(), alleles_.data(), 300, 0.5, fit, work, pool.get());
      EmFit screened;
      StartEmFit(bytes.data(), alleles_.data(), 9, 3, screened);
      screened.every = 2;
      ContinueEmFit(bytes.data(), alleles_.data(), 20, 0.0, screened, work, pool.get());
      WidenEmFit(bytes.data(), alleles_.data(), 3, screened, work, pool.get());
      ContinueEmFit(bytes.data(), alleles_.data(), 10, 0.0, screened, work, pool.get());
      if (threads == 1) {
        q1 = q_;
        p1 = p_;
        like1 = like;
        steps1 = fit.steps;
        widened1 = screened.theta;
        widened_like1 = screened.like;
        EXPECT_TRUE(fit.settled);
        EXPECT_LT(fit.steps, 300);
        continue;
      }
      EXPECT_EQ(std::memcmp(q_.data(), q1.data(), q1.size() * sizeof(double)), 0) << threads;
      EXPECT_EQ(std::memcmp(p_.data(), p1.data(), p1.size() * sizeof(double)), 0) << threads;
      EXPECT_EQ(std::memcmp(&like, &like1, sizeof like), 0) << threads;
      EXPECT_EQ(fit.steps, steps1) << threads;
      EXPECT_EQ(std::memcmp(screened.theta.data(), widened1.data(),
                            widened1.size() * sizeof(double)),
                0)
          << threads;
      EXPECT_EQ(std::memcmp(&screened.like, &widened_like1, sizeof widened_like1), 0) << threads;
    }
  }
}

// ln L at the start of every SQUAREM cycle never falls (a cycle keeps the extrapolation only
// when it does not lower ln L, and an EM step never does), and the fit's ln L is that at its
// end; a tolerance stops the fit at the first cycle that gains less.
TEST_F(EmStart, LikelihoodNeverFallsOverTheCycles) {
  for (const Shape& c : {kShapes[0], kShapes[1]}) {
    SCOPED_TRACE(c.name);
    Load(ShapeOptions(c));
    EmWork work;
    ASSERT_TRUE(SizeEmWork(work, genotype_.data(), nullptr));
    EmFit fit;
    StartEmFit(genotype_.data(), alleles_.data(), 4, 0, fit);
    std::vector<double> trace;
    ContinueEmFit(genotype_.data(), alleles_.data(), 150, 0.0, fit, work, nullptr, &trace);
    ASSERT_EQ(trace.size(), 50u);
    for (size_t x = 1; x < trace.size(); ++x)
      EXPECT_GE(trace[x], trace[x - 1] - 1e-10 * std::fabs(trace[x])) << x;
    EXPECT_GT(fit.like, trace.back() - 1e-10 * std::fabs(fit.like));
    const std::vector<double> q(fit.theta.begin(), fit.theta.begin() + q_.size());
    const std::vector<double> p(fit.theta.begin() + q_.size(), fit.theta.end());
    EXPECT_NEAR(fit.like, EmLikelihood(genotype_.data(), q.data(), p.data()),
                1e-12 * std::fabs(fit.like));
    // With a tolerance: the fit stops at the first cycle whose gain falls below it, at that
    // cycle's start.
    const double tolerance = 1.0;
    size_t stop = 1;
    while (stop < trace.size() && trace[stop] - trace[stop - 1] >= tolerance) ++stop;
    ASSERT_LT(stop, trace.size());
    EmFit early;
    StartEmFit(genotype_.data(), alleles_.data(), 4, 0, early);
    ContinueEmFit(genotype_.data(), alleles_.data(), 150, tolerance, early, work);
    EXPECT_TRUE(early.settled);
    EXPECT_EQ(early.steps, 3 * static_cast<int>(stop));
    EXPECT_EQ(early.like, trace[stop]);
  }
}

// Ancestries drawn from Dirichlet(alpha) give alpha back by their moments, also when the
// clusters differ in size; frequencies drifted by known amounts give the drifts back.
TEST_F(EmStart, AlphaAndDriftsFromTheirMoments) {
  SimOptions o = Separated();
  o.numinds = 2000;
  o.numloci = 1500;
  o.numalleles = 2;
  o.alpha = 0.3;
  o.fst = {0.05, 0.1, 0.2};
  Load(o);
  std::vector<double> alpha(MAXPOPS), fst(MAXPOPS);
  UNIFPRIORALPHA = 1;
  ALPHAMAX = 10.0;
  AlphaFromAncestry(sim_.q.data(), alpha.data());
  EXPECT_NEAR(alpha[0], 0.3, 0.03);
  EXPECT_EQ(alpha[2], alpha[0]);
  // Shares of Dirichlet(0.1, 0.3, 0.5): a mean alpha of 0.3. Taken as shares of equal means,
  // their variance would give 0.16.
  std::vector<double> uneven(static_cast<size_t>(NUMINDS) * MAXPOPS);
  std::mt19937_64 gen(4);
  const double shapes[] = {0.1, 0.3, 0.5};
  for (int i = 0; i < NUMINDS; ++i) {
    double sum = 0.0;
    for (int k = 0; k < 3; ++k) {
      uneven[i * 3 + k] = std::gamma_distribution<double>(shapes[k], 1.0)(gen);
      sum += uneven[i * 3 + k];
    }
    for (int k = 0; k < 3; ++k) uneven[i * 3 + k] /= sum;
  }
  AlphaFromAncestry(uneven.data(), alpha.data());
  EXPECT_NEAR(alpha[0], 0.3, 0.03);
  ONEFST = 0;
  std::vector<double> epsilon(static_cast<size_t>(NUMLOCI) * MAXALLELES);
  for (int64_t l = 0; l < NUMLOCI; ++l)
    for (int64_t a = 0; a < MAXALLELES; ++a)
      epsilon[EpsIndex(l, a)] = sim_.ancestral[l * MAXALLELES + a];
  DriftsFromFrequencies(sim_.freqs.data(), epsilon.data(), alleles_.data(), fst.data());
  EXPECT_NEAR(fst[0], 0.05, 0.01);
  EXPECT_NEAR(fst[1], 0.1, 0.015);
  EXPECT_NEAR(fst[2], 0.2, 0.03);
}

// Alpha from the moments stays inside the prior: between 0.001 and 10, and below a uniform
// prior's ALPHAMAX, also when ALPHAMAX lies below 0.001 and the ancestry is all but pure
// (where the moments give almost 0) or even (where they give more than the prior allows).
TEST(EmAlpha, StaysInsideThePrior) {
  ScopedParams params;
  NUMINDS = 4;
  MAXPOPS = 2;
  const std::vector<double> pure = {1 - 1e-9, 1e-9, 1e-9, 1 - 1e-9, 1 - 1e-9, 1e-9, 1e-9, 1 - 1e-9};
  const std::vector<double> even = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
  struct Case {
    const std::vector<double>* q;
    int uniform;
    double alpha_max, least, most;
  };
  const Case cases[] = {
      {&pure, 1, 10.0, 0.001, 0.001},     {&even, 1, 10.0, 9.99, 9.99},
      {&pure, 1, 0.0005, 0.0, 0.0005},    {&even, 1, 0.0005, 0.0, 0.0005},
      {&pure, 1, 1e-8, 0.0, 1e-8},        {&pure, 0, 0.0005, 0.001, 0.001},
      {&even, 0, 0.0005, 10.0, 10.0},
  };
  for (const Case& c : cases) {
    UNIFPRIORALPHA = c.uniform;
    ALPHAMAX = c.alpha_max;
    std::vector<double> alpha(2, -1.0);
    AlphaFromAncestry(c.q->data(), alpha.data());
    const std::string what = std::string(c.q == &pure ? "pure" : "even") + ", ALPHAMAX " +
                             std::to_string(c.alpha_max) + (c.uniform ? "" : " (gamma prior)");
    EXPECT_GT(alpha[0], c.least * (1 - 1e-12)) << what;
    EXPECT_LE(alpha[0], c.most) << what;
    if (c.uniform) {
      EXPECT_LT(alpha[0], c.alpha_max) << what;
    }
    EXPECT_EQ(alpha[1], alpha[0]) << what;
  }
}

// A fit blurred along the ridge of equal likelihood, Q B and B^-1 P with B = 0.8 I + 0.2 1 w'
// (every row 0.8 e_k + 0.2 w, w = (0.5, 0.3, 0.2), so that B is not symmetric), from ancestry
// whose first K individuals are whole members of one cluster each (no other individual has a
// share above 0.75) and frequencies within [0.3, 0.7] (so that B^-1 P stays within
// [0.2, 0.8]): the anchors are those K individuals, M is B, and the fit comes back as it was
// made, its likelihood unchanged. Equal ancestry everywhere has no anchors to invert:
// nothing changes.
TEST_F(EmStart, AnchorsUndoABlurAlongTheRidge) {
  NUMINDS = 30;
  NUMLOCI = 40;
  LINES = 2;
  MAXPOPS = 3;
  MAXALLELES = 2;
  const int K = 3;
  std::mt19937_64 gen(17);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<double> q(static_cast<size_t>(NUMINDS) * K), p(static_cast<size_t>(NUMLOCI) * K * 2);
  for (int i = 0; i < NUMINDS; ++i) {
    double sum = 0.0;
    for (int k = 0; k < K; ++k) sum += (q[QIndex(i, k)] = i < K ? (i == k) : 0.2 + uniform(gen));
    for (int k = 0; k < K; ++k) q[QIndex(i, k)] /= sum;
  }
  for (int l = 0; l < NUMLOCI; ++l)
    for (int k = 0; k < K; ++k) {
      p[PIndex(l, k, 0)] = 0.3 + 0.4 * uniform(gen);
      p[PIndex(l, k, 1)] = 1.0 - p[PIndex(l, k, 0)];
    }
  genotype_.assign(static_cast<size_t>(NUMINDS) * LINES * NUMLOCI, 0);
  for (int64_t i = 0; i < NUMINDS; ++i)
    for (int64_t j = 0; j < LINES; ++j)
      for (int64_t l = 0; l < NUMLOCI; ++l)
        genotype_[GenoIndex(i, j, l)] = uniform(gen) < 0.5 ? 0 : 1;
  alleles_.assign(static_cast<size_t>(NUMLOCI), 2);
  const double t = 0.2, w[3] = {0.5, 0.3, 0.2};
  std::vector<double> qb(q.size()), pb(p.size());
  for (int i = 0; i < NUMINDS; ++i)
    for (int k = 0; k < K; ++k) qb[QIndex(i, k)] = (1 - t) * q[QIndex(i, k)] + t * w[k];
  // B^-1 = (I - t 1 w') / (1 - t) (Sherman-Morrison, as w sums to 1).
  for (int l = 0; l < NUMLOCI; ++l)
    for (int a = 0; a < 2; ++a) {
      double mean = 0.0;
      for (int k = 0; k < K; ++k) mean += w[k] * p[PIndex(l, k, a)];
      for (int k = 0; k < K; ++k)
        pb[PIndex(l, k, a)] = (p[PIndex(l, k, a)] - t * mean) / (1 - t);
    }
  const CopiesView copies(genotype_.data());
  const double like = EmLikelihood(copies, q.data(), p.data());
  ASSERT_NEAR(EmLikelihood(copies, qb.data(), pb.data()), like, 1e-9 * std::fabs(like));
  ASSERT_TRUE(SharpenByAnchors(alleles_.data(), qb.data(), pb.data()));
  for (size_t x = 0; x < q.size(); ++x) EXPECT_NEAR(qb[x], std::max(q[x], kEmFloor), 1e-5) << x;
  for (size_t x = 0; x < p.size(); ++x) EXPECT_NEAR(pb[x], p[x], 1e-12) << x;
  EXPECT_NEAR(EmLikelihood(copies, qb.data(), pb.data()), like, 1e-3);

  std::vector<double> even(q.size(), 1.0 / K), kept = p;
  EXPECT_FALSE(SharpenByAnchors(alleles_.data(), even.data(), kept.data()));
  EXPECT_EQ(kept, p);
  for (double v : even) EXPECT_EQ(v, 1.0 / K);
}

}  // namespace
