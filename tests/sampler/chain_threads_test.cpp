// The chain on several threads, with the likelihood formed beside the next iteration: the
// same trend record of the burn-in and the same likelihood sums, bit for bit, as on one
// thread, once settled.
#include <gtest/gtest.h>

#include <vector>

#include "chain_harness.h"
#include "base/params.h"
#include "numeric/random.h"
#include "report/trend.h"
#include "sampler/kernels.h"
#include "support/scoped_params.h"

namespace {

struct Record {
  std::vector<double> trend_like, like_sums, Q;
};

// A run of 240 + 40 iterations (the trend check covers the second half of the burn-in) on
// small simulated SNP data, settling only where the program reads: at the end of the burn-in
// and at the end.
Record RunOn(int threads) {
  const ScopedParams params;
  SimOptions o;
  o.numinds = 30;
  o.numloci = 40;
  o.K = 2;
  o.numalleles = 2;
  o.seed = 17;
  const SimData sim = Simulate(o);
  MAXPOPS = 2;
  BURNIN = 240;
  NUMREPS = 40;
  THREADS = threads;
  LABEL = 1;
  POPDATA = POPFLAG = PHENOTYPE = EXTRACOLS = 0;
  Chain c;
  LoadSimulated(c, sim, false);
  SeedRandom(5);
  InitializeChain(c);
  c.overlap_like = true;
  Record r;
  EXPECT_TRUE(TrendChecked());
  RunChain(c, [&](int iter) {
    if (iter + 1 == BURNIN) {
      const ModelArray<double>& trend = Settled(c).trend_like;
      r.trend_like.assign(trend.begin(), trend.end());
    }
  });
  const ChainLikes& likes = Settled(c);
  r.like_sums = {likes.LikeSum, likes.LikeSqSum, likes.CurrentLike, likes.OriginLike};
  r.Q.assign(c.Q.begin(), c.Q.end());
  return r;
}

// Below 6 threads the pool's last thread forms the likelihood; from 6 threads on, 1 to 4 of
// them are in flight beside the iterations (8, 12 and 32 threads: 1, 2 and 4) and settle in
// order, also when every thread of the ring is busy.
TEST(ChainThreads, TrendRecordAndLikelihoodSumsAsOnOneThread) {
  const Record one = RunOn(1);
  ASSERT_FALSE(one.trend_like.empty());
  EXPECT_LT(one.like_sums[0], 0.0);
  for (int threads : {2, 3, 4, 8, 12, 32}) {
    const Record many = RunOn(threads);
    EXPECT_EQ(many.trend_like, one.trend_like) << threads << " threads";
    EXPECT_EQ(many.like_sums, one.like_sums) << threads << " threads";
    EXPECT_EQ(many.Q, one.Q) << threads << " threads";
  }
}

// Lines of 2,100 SNPs, whose origins the wide kernels draw with the uniforms formed in their
// lanes (on the threads from each chunk's stream), and whose likelihood every chunk forms
// with its lines: the same origins, ancestries and likelihood sums on every thread count and
// in every form of the kernels as the scalar form gives on one thread.
struct LongRecord {
  std::vector<double> like_sums, Q;
  std::vector<int> Z;
};

LongRecord RunLongLines(int threads, KernelForm form) {
  const ScopedParams params;
  const KernelForm before = ActiveKernelForm();
  EXPECT_TRUE(SetKernelForm(form));
  SimOptions o;
  o.numinds = 24;
  o.numloci = 2100;
  o.K = 3;
  o.numalleles = 2;
  o.missing = 0.05;
  o.seed = 23;
  const SimData sim = Simulate(o);
  MAXPOPS = 3;
  BURNIN = 6;
  NUMREPS = 6;
  THREADS = threads;
  LABEL = 1;
  POPDATA = POPFLAG = PHENOTYPE = EXTRACOLS = 0;
  Chain c;
  LoadSimulated(c, sim, false);
  SeedRandom(9);
  InitializeChain(c);
  c.overlap_like = true;
  RunChain(c);
  const ChainLikes& likes = Settled(c);
  LongRecord r;
  r.like_sums = {likes.LikeSum, likes.LikeSqSum, likes.CurrentLike, likes.OriginLike};
  r.Q.assign(c.Q.begin(), c.Q.end());
  r.Z.assign(c.Z.begin(), c.Z.end());
  SetKernelForm(before);
  return r;
}

TEST(ChainThreads, LongLinesTheSameOnEveryThreadCountAndKernel) {
  const LongRecord one = RunLongLines(1, KernelForm::kScalar);
  EXPECT_LT(one.like_sums[0], 0.0);
  for (int f = 0; f < kKernelForms; ++f) {
    const KernelForm form = static_cast<KernelForm>(f);
    if (!KernelFormAvailable(form)) continue;
    for (int threads : {1, 3, 8}) {
      const LongRecord many = RunLongLines(threads, form);
      EXPECT_EQ(many.like_sums, one.like_sums) << KernelFormName(form) << ", " << threads;
      EXPECT_EQ(many.Q, one.Q) << KernelFormName(form) << ", " << threads;
      EXPECT_EQ(many.Z, one.Z) << KernelFormName(form) << ", " << threads;
    }
  }
}

}  // namespace
