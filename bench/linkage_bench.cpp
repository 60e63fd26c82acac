// Speed of the forward pass and of one origin-and-rate update over linked loci. The cost of
// one unphased locus should grow as K^2 (row and column sums), not K^4.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/model.h"
#include "linkage/forward_backward.h"
#include "linkage/linkage_updates.h"
#include "numeric/random.h"

namespace {

// Owns the buffers that the timed calls borrow as raw pointers, so a set has to outlive the loop
// that uses it. The sizes are not stored here: they live in the process-wide parameters set by
// MakeSet, and building another set changes them for every set.
struct LinkedSet {
  std::vector<int> geno, Z, ZDraw, phaseModel;
  std::vector<double> P, Q, R, dist, phase, table, fscratch, bscratch;
};

// The parameters come first because PIndex and the size functions below take no dimensions and
// depend on the globals. The fixed seed gives the same data each time the benchmark library calls
// a benchmark again with more iterations.
LinkedSet MakeSet(int numinds, int numloci, int K, bool phased) {
  PresetValues();
  NUMINDS = numinds;
  NUMLOCI = numloci;
  MAXPOPS = K;
  LINES = 2;
  MAXALLELES = 4;
  PHASED = phased ? 1 : 0;
  MARKOVPHASE = 0;
  BURNIN = 0;
  SITEBYSITE = 0;
  LinkedSet s;
  SeedRandom(1);
  s.P.assign(static_cast<size_t>(numloci) * K * 4, 0.0);
  const std::vector<double> ones(4, 1.0);
  // Four shapes of 1 make each frequency vector uniform over all vectors that sum to 1. The 4 has
  // to match MAXALLELES, and the genotype codes 0 to 3 drawn below index the same four entries.
  for (int l = 0; l < numloci; ++l)
    for (int k = 0; k < K; ++k) RDirichlet(ones.data(), 4, &s.P[PIndex(l, k, 0)]);
  s.Q.assign(static_cast<size_t>(numinds) * K, 1.0 / K);
  s.geno.resize(static_cast<size_t>(numinds) * 2 * numloci);
  for (int& g : s.geno) g = RandomInteger(0, 3);
  s.Z.assign(s.geno.size(), 0);
  s.ZDraw.assign(s.geno.size(), 0);
  s.R.assign(numinds, 0.5);
  s.dist.assign(numloci, 0.1);
  s.phase.assign(static_cast<size_t>(numinds) * numloci, 0.5);
  s.phaseModel.assign(numinds, 1);
  s.table.resize(static_cast<size_t>(ForwardTableSize()));
  s.fscratch.resize(static_cast<size_t>(ForwardScratchSize()));
  s.bscratch.resize(static_cast<size_t>(BackwardScratchSize()));
  return s;
}

void BM_ForwardUnphased(benchmark::State& state) {
  const int K = static_cast<int>(state.range(0));
  LinkedSet s = MakeSet(1, 2000, K, false);
  for (auto _ : state)
    benchmark::DoNotOptimize(Forward(s.Q.data(), s.P.data(), s.geno.data(), 0.5, 0,
                                     s.table.data(), s.dist.data(), s.phase.data(),
                                     s.phaseModel.data(), s.fscratch.data()));
  state.SetItemsProcessed(state.iterations() * NUMLOCI);
  // A rate that is inverted gives time per locus per K squared, so a flat figure over the K values
  // confirms the quadratic cost. From K = 2 to K = 16, K squared grows 64-fold; a K^4 cost would
  // make this figure grow 64-fold as well.
  state.counters["ns_per_locus_per_K2"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * NUMLOCI * K * K,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ForwardUnphased)->Arg(2)->Arg(4)->Arg(8)->Arg(16);

void BM_ForwardPhased(benchmark::State& state) {
  const int K = static_cast<int>(state.range(0));
  LinkedSet s = MakeSet(1, 2000, K, true);
  for (auto _ : state)
    benchmark::DoNotOptimize(Forward(s.Q.data(), s.P.data(), s.geno.data(), 0.5, 0,
                                     s.table.data(), s.dist.data(), s.phase.data(), nullptr,
                                     s.fscratch.data()));
  state.SetItemsProcessed(state.iterations() * NUMLOCI * LINES);
}
BENCHMARK(BM_ForwardPhased)->Arg(2)->Arg(8);

void BM_UpdateZandSingleR(benchmark::State& state) {
  const int K = static_cast<int>(state.range(0));
  LinkedSet s = MakeSet(50, 500, K, state.range(1) != 0);
  // PHASED is read here after MakeSet has set it from the second argument, so the phase model is
  // passed just for unphased data.
  for (auto _ : state)
    benchmark::DoNotOptimize(UpdateZandSingleR(s.Z.data(), nullptr, s.Q.data(), s.P.data(),
                                               s.geno.data(), s.R.data(), s.dist.data(), 1,
                                               s.phase.data(), s.ZDraw.data(),
                                               PHASED ? nullptr : s.phaseModel.data()));
  state.SetItemsProcessed(state.iterations() * NUMINDS);
}
BENCHMARK(BM_UpdateZandSingleR)->Args({3, 1})->Args({3, 0});

}  // namespace

BENCHMARK_MAIN();
