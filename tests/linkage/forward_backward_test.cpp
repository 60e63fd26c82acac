// The forward-backward pass against exact answers from enumerating every hidden configuration.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "base/model.h"
#include "base/params.h"
#include "linkage/forward_backward.h"
#include "linkage/linkage_cases.h"
#include "numeric/jump.h"
#include "numeric/random.h"
#include "support/scoped_params.h"

namespace {

std::map<std::vector<int>, double> OutcomeDistribution(const LinkageCase& c,
                                                       const Enumeration& e) {
  std::map<std::vector<int>, double> dist;
  for (size_t n = 0; n < e.configs.size(); ++n)
    dist[OutcomeOf(c, e.configs[n])] += e.probs[n] / e.total;
  return dist;
}

LinkageCase FindCase(const std::string& name) {
  for (const LinkageCase& c : AllCases())
    if (c.name == name) return c;
  ADD_FAILURE() << "no case " << name;
  return AllCases()[0];
}

TEST(Forward, LogLikelihoodMatchesEnumeration) {
  for (const LinkageCase& c : AllCases()) {
    SCOPED_TRACE(c.name);
    LinkageData d = SetUpCase(c);
    const Enumeration e = Enumerate(c, d);
    const double withScratch = RunForward(c, d, true);
    EXPECT_NEAR(withScratch, std::log(e.total), 1e-10);
    // Its own working space gives the same numbers bit for bit.
    EXPECT_EQ(RunForward(c, d, false), withScratch);
  }
}

TEST(Forward, NewDistancesOrRateInTheSameArraysAreUsed) {
  // The chain is run again over the same arrays after the map distances were changed in
  // place, then with another rate, then as at first: each value must be that of its own data.
  for (const LinkageCase& c : AllCases()) {
    SCOPED_TRACE(c.name);
    LinkageData d = SetUpCase(c);
    const double first = RunForward(c, d);
    LinkageCase stretched = c;
    for (size_t l = 1; l < stretched.dist.size(); ++l) stretched.dist[l] *= 3.0;
    for (size_t l = 0; l < d.dist.size(); ++l) d.dist[l] = stretched.dist[l];
    EXPECT_NEAR(RunForward(stretched, d), std::log(Enumerate(stretched, d).total), 1e-10);
    LinkageCase faster = stretched;
    faster.r = 2.5 * c.r;
    EXPECT_NEAR(RunForward(faster, d), std::log(Enumerate(faster, d).total), 1e-10);
    for (size_t l = 0; l < d.dist.size(); ++l) d.dist[l] = c.dist[l];
    EXPECT_EQ(RunForward(c, d), first);
  }
}

TEST(Forward, AllMissingIndividualHasLikelihoodOne) {
  LinkageCase c = FindCase("phased_all_missing");
  LinkageData d = SetUpCase(c);
  EXPECT_NEAR(RunForward(c, d), 0.0, 1e-12);
  for (Variant v : {Variant::IndependentPhase, Variant::MarkovPhase}) {
    LinkageCase u = FindCase("indep_k3");
    u.variant = v;
    u.geno.assign(u.geno.size(), -1);
    LinkageData du = SetUpCase(u);
    EXPECT_NEAR(RunForward(u, du), 0.0, 1e-12);
  }
}

// With the copy on line 0 always on the first chromosome (phase 1 everywhere), both unphased
// models are two phased lines; with phase 0.5 everywhere the two models agree, and the two
// listed alleles are exchangeable.
TEST(Forward, PhaseModelsReduceToEachOther) {
  for (const char* name : {"indep_k2_mixed", "indep_k3", "indep_rescaled"}) {
    SCOPED_TRACE(name);
    LinkageCase base = FindCase(name);
    LinkageCase phased = base;
    phased.variant = Variant::Phased;
    phased.phase.clear();
    LinkageData dp = SetUpCase(phased);
    const double phasedLike = RunForward(phased, dp);
    for (Variant v : {Variant::IndependentPhase, Variant::MarkovPhase}) {
      LinkageCase u = base;
      u.variant = v;
      u.phase.assign(u.L, 1.0);
      LinkageData du = SetUpCase(u);
      EXPECT_NEAR(RunForward(u, du), phasedLike, 1e-10);
    }
    LinkageCase half = base;
    half.phase.assign(half.L, 0.5);
    LinkageData dh = SetUpCase(half);
    const double indepLike = RunForward(half, dh);
    LinkageCase markov = half;
    markov.variant = Variant::MarkovPhase;
    LinkageData dm = SetUpCase(markov);
    EXPECT_NEAR(RunForward(markov, dm), indepLike, 1e-10);
    LinkageCase swapped = half;
    for (int l = 0; l < half.L; ++l) std::swap(swapped.geno[l], swapped.geno[half.L + l]);
    LinkageData ds = SetUpCase(swapped);
    EXPECT_NEAR(RunForward(swapped, ds), indepLike, 1e-10);
  }
}

// Each draw of the backward pass is the exact conditional given the draws before it, and the
// draws come in the order: per line from the last locus to the first (phased); pairs from the
// last locus to the first, then the phase choices from the first to the last (independent
// phase); pairs from the last locus to the first (Markov phase).
TEST(Backward, DrawsFollowExactConditionalsInOrder) {
  for (const LinkageCase& c : AllCases()) {
    SCOPED_TRACE(c.name);
    for (uint64_t seed : {3u, 11u, 12345u, 987654321u}) {
      LinkageData d = SetUpCase(c);
      const Enumeration e = Enumerate(c, d);
      SeedRandom(seed);
      RunForward(c, d);
      RunBackward(c, d, 0);
      const int32_t after = NextRandom();
      SeedRandom(seed);
      const std::vector<int> expected = OutcomeOf(c, ReplayDraws(e));
      EXPECT_EQ(OutcomeFromArrays(c, d), expected) << "seed " << seed;
      EXPECT_EQ(NextRandom(), after) << "number of draws, seed " << seed;
      for (int j = 0; j < c.lines; ++j)
        for (int l = 0; l < c.L; ++l) {
          ASSERT_EQ(d.Z[GenoIndex(0, j, l)], -5) << "other individual written";
          ASSERT_EQ(d.ZDraw[GenoIndex(0, j, l)], -5) << "other individual written";
        }
    }
  }
}

TEST(Backward, JointDrawsMatchExactPosterior) {
  const int draws = 20000;
  SeedRandom(2024);
  for (const char* name :
       {"phased_k2_mixed_distances", "phased_k3_zero_distance_missing", "indep_k2_mixed",
        "indep_k3", "markov_k2_mixed", "markov_k3"}) {
    SCOPED_TRACE(name);
    const LinkageCase c = FindCase(name);
    LinkageData d = SetUpCase(c);
    const auto expected = OutcomeDistribution(c, Enumerate(c, d));
    RunForward(c, d);
    std::map<std::vector<int>, int> observed;
    for (int n = 0; n < draws; ++n) {
      RunBackward(c, d, 0);
      const std::vector<int> key = OutcomeFromArrays(c, d);
      auto it = expected.find(key);
      ASSERT_TRUE(it != expected.end() && it->second > 0.0) << "impossible configuration drawn";
      ++observed[key];
    }
    int df = 0;
    const double stat = ChiSquare(expected, observed, draws, &df);
    ASSERT_GT(df, 3);
    EXPECT_LT(stat, ChiSquareCritical(df)) << "df " << df;
  }
}

TEST(Backward, ZeroDistanceKeepsTheOriginAndEveryCopyGetsOne) {
  const LinkageCase c = FindCase("phased_k3_zero_distance_missing");
  LinkageData d = SetUpCase(c);
  SeedRandom(5);
  RunForward(c, d);
  for (int n = 0; n < 500; ++n) {
    RunBackward(c, d, 0);
    for (int j = 0; j < c.lines; ++j) {
      const int* z = &d.Z[GenoIndex(LinkageData::kInd, j, 0)];
      ASSERT_EQ(z[1], z[0]);  // distance 0 between loci 0 and 1
      for (int l = 0; l < c.L; ++l) ASSERT_TRUE(z[l] >= 0 && z[l] < c.K);
    }
  }
}

// SiteProbs entries of the tested individual at locus l, in the layout of the marginals:
// phased [j][k]; unphased [a][b] for the pair (first, second).
std::vector<double> SiteEntries(const LinkageCase& c, const LinkageData& d, int l) {
  std::vector<double> out;
  if (c.variant == Variant::Phased) {
    for (int j = 0; j < c.lines; ++j)
      for (int k = 0; k < c.K; ++k)
        out.push_back(d.siteProbs[SiteIndexPhased(LinkageData::kInd, j, l, k)]);
  } else {
    for (int a = 0; a < c.K; ++a)
      for (int b = 0; b < c.K; ++b)
        out.push_back(d.siteProbs[SiteIndexUnphased(LinkageData::kInd, b, l, a)]);
  }
  return out;
}

bool AllZero(const std::vector<double>& v) {
  for (double x : v)
    if (x != 0.0) return false;
  return true;
}

TEST(Backward, SiteProbsCollectOnlyAfterBurnin) {
  for (const char* name : {"phased_k2_mixed_distances", "indep_k3", "markov_k3"}) {
    SCOPED_TRACE(name);
    const LinkageCase c = FindCase(name);
    LinkageData d = SetUpCase(c);
    BURNIN = 5;
    RunForward(c, d);
    RunBackward(c, d, 4);
    EXPECT_TRUE(AllZero(d.siteProbs));
    SITEBYSITE = 0;
    RunBackward(c, d, 7);
    EXPECT_TRUE(AllZero(d.siteProbs));
    SITEBYSITE = 1;
    Backward(d.Z.data(), nullptr, d.q.data(), c.r, LinkageData::kInd, d.dist.data(),
             d.table.data(), 7, d.ZDraw.data(), d.phase.data(), d.P.data(), d.geno.data(),
             d.phaseModel.empty() ? nullptr : d.phaseModel.data(), d.bscratch.data());
    RunBackward(c, d, 5);
    EXPECT_FALSE(AllZero(d.siteProbs));
    // Individual 0 is untouched.
    const size_t half = d.siteProbs.size() / 2;
    for (size_t n = 0; n < half; ++n) ASSERT_EQ(d.siteProbs[n], 0.0);
  }
}

// The collected value at a locus is the probability of the draw made there given the state
// drawn at the next locus: exactly the posterior marginal at the last locus, and on average
// the posterior marginal at every locus.
TEST(Backward, PosteriorSiteProbsAverageToMarginals) {
  const int draws = 4000;
  SeedRandom(77);
  for (const char* name : {"phased_k2_mixed_distances", "phased_triploid", "indep_k2_mixed",
                           "indep_k3", "markov_k2_mixed", "markov_k3"}) {
    SCOPED_TRACE(name);
    const LinkageCase c = FindCase(name);
    LinkageData d = SetUpCase(c);
    const Enumeration e = Enumerate(c, d);
    RunForward(c, d);
    RunBackward(c, d, 0);
    const std::vector<double> last = SiteEntries(c, d, c.L - 1);
    const std::vector<double> exactLast = Marginal(c, e, c.L - 1);
    for (size_t n = 0; n < last.size(); ++n) EXPECT_NEAR(last[n], exactLast[n], 1e-12);
    for (int n = 1; n < draws; ++n) RunBackward(c, d, 0);
    for (int l = 0; l < c.L; ++l) {
      const std::vector<double> got = SiteEntries(c, d, l);
      const std::vector<double> exact = Marginal(c, e, l);
      for (size_t n = 0; n < got.size(); ++n)
        EXPECT_NEAR(got[n] / draws, exact[n], 0.03) << "locus " << l << " entry " << n;
    }
  }
}

TEST(Backward, LikelihoodOnlySiteProbsWhenPosteriorIsOff) {
  const LinkageCase c = FindCase("phased_k3_zero_distance_missing");
  LinkageData d = SetUpCase(c);
  POSTERIOR = 0;
  RunForward(c, d);
  RunBackward(c, d, 0);
  RunBackward(c, d, 0);
  for (int j = 0; j < c.lines; ++j)
    for (int l = 0; l < c.L; ++l) {
      const int g = c.geno[j * c.L + l];
      double total = 0.0;
      for (int k = 0; k < c.K; ++k) total += g < 0 ? 1.0 : d.P[PIndex(l, k, g)];
      for (int k = 0; k < c.K; ++k) {
        const double each = g < 0 ? 1.0 / c.K : d.P[PIndex(l, k, g)] / total;
        EXPECT_NEAR(d.siteProbs[SiteIndexPhased(LinkageData::kInd, j, l, k)], 2 * each, 1e-12);
      }
    }
  // Unphased data always collect the posterior weights.
  const LinkageCase u = FindCase("indep_k3");
  LinkageData du = SetUpCase(u);
  POSTERIOR = 0;
  const Enumeration e = Enumerate(u, du);
  RunForward(u, du);
  RunBackward(u, du, 0);
  const std::vector<double> got = SiteEntries(u, du, u.L - 1);
  const std::vector<double> exact = Marginal(u, e, u.L - 1);
  for (size_t n = 0; n < got.size(); ++n) EXPECT_NEAR(got[n], exact[n], 1e-12);
}

// The run's store of keep probabilities gives exp(-r d) (0 before an unlinked locus) for
// whichever rate is asked for, in any order of the rates, and never an entry filled for
// another map or another number of loci.
TEST(KeepProbabilities, EveryRateAndMapGetsItsOwnValues) {
  const ScopedParams params;
  NUMLOCI = 4;
  const double map_a[4] = {-1.0, 0.5, 2.0, -1.0};
  const double map_b[4] = {-1.0, 0.1, 0.1, 0.3};
  struct Ask {
    double rate;
    const double* map;
    int loci;
  };
  // Back and forth between two rates, a third, the same rates on another map, fewer loci.
  const Ask asks[] = {{1.5, map_a, 4}, {0.2, map_a, 4}, {1.5, map_a, 4}, {0.2, map_a, 4},
                      {7.0, map_a, 4}, {1.5, map_a, 4}, {1.5, map_b, 4}, {0.2, map_b, 4},
                      {0.2, map_a, 4}, {0.2, map_a, 3}, {0.2, map_a, 4}};
  KeepProbs store;
  for (const Ask& ask : asks) {
    NUMLOCI = ask.loci;
    const double* keep = KeepProbabilities(store, ask.rate, ask.map, "");
    for (int l = 0; l < ask.loci; ++l) {
      const double want = ask.map[l] < 0 ? 0.0 : std::exp(-ask.rate * ask.map[l]);
      EXPECT_EQ(keep[l], want) << "rate " << ask.rate << ", locus " << l;
    }
  }
}

}  // namespace

// The number of uniforms a backward pass takes is known before it runs (the passes of several
// individuals then run side by side from their own offsets): the source stands where that
// many draws leave it, for every case, missing copies included.
TEST(Backward, TakesAsManyDrawsAsBackwardDrawsSays) {
  for (const LinkageCase& c : AllCases()) {
    SCOPED_TRACE(c.name);
    LinkageData d = SetUpCase(c);
    SeedRandom(99);
    RunForward(c, d);
    RandomState expected = CurrentRandomState();
    RunBackward(c, d, 0);
    const int64_t draws = BackwardDraws(LinkageData::kInd, d.phaseModel.data());
    // Phased: one per line and locus; unphased: one per locus for the pair, and one more per
    // locus for the phase under the independent-phase model.
    const int64_t per_variant = c.variant == Variant::Phased             ? c.lines * c.L
                                : c.variant == Variant::IndependentPhase ? 2 * c.L
                                                                         : c.L;
    EXPECT_EQ(draws, per_variant);
    JumpRandomState(expected, static_cast<uint64_t>(draws));
    const RandomState after = CurrentRandomState();
    for (int w = 0; w < 4; ++w) EXPECT_EQ(after.s[w], expected.s[w]) << w;
  }
}
