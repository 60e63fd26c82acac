// Speed of the sampler updates without linkage and of the likelihood, on simulated data of
// 500 individuals x 2 copies x 2,000 loci of 10 alleles, K = 3.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "base/model.h"
#include "base/params.h"
#include "numeric/random.h"
#include "report/sums.h"
#include "sampler/alpha.h"
#include "sampler/ancestry.h"
#include "sampler/freqs.h"
#include "sampler/lambda.h"
#include "sampler/origins.h"
#include "simulate/simulate.h"

namespace {

// One instance serves every benchmark and is updated in place, so the values a benchmark starts
// from depend on which ones ran before it and for how many iterations. The array sizes stay fixed,
// which keeps the amount of data the same.
struct Model {
  std::vector<int> genotype, z, num_alleles;
  std::vector<double> q, p, qsum, psum, alpha, alpha_sum, lambda, lambda_sum, epsilon, fst,
      r;
  std::vector<IndRecord> individuals;
  // Passed by address to DataCollection, so they carry over from one iteration to the next.
  double current = 0, like_sum = 0, like_sq_sum = 0;
};

// The simulated data with alleles already as indices, origins at random and one round of
// frequency and ancestry draws, so that every array holds a state of the chain.
Model& State() {
  // The initializer runs once, on the first call. Each benchmark calls State before its timed
  // loop, so the simulation and the first draws are not part of a measured time.
  static Model m = [] {
    PresetValues();
    SimOptions o;
    o.numinds = 500;
    o.numloci = 2000;
    o.K = 3;
    o.numalleles = 10;
    o.seed = 3;
    const SimData sim = Simulate(o);
    NUMINDS = o.numinds;
    NUMLOCI = o.numloci;
    LINES = o.ploidy;
    MAXPOPS = o.K;
    MAXALLELES = o.numalleles;
    MISSING = -9;
    Model s;
    s.genotype = sim.genotype;
    for (int& g : s.genotype) g -= o.allele_base;
    s.z.resize(s.genotype.size());
    SeedRandom(1);
    // Populations are numbered from 0, here 0 to 2. The two updates at the end of this setup read
    // these origins, so they have to be drawn before them.
    for (int& z : s.z) z = RandomInteger(0, MAXPOPS - 1);
    s.num_alleles.assign(NUMLOCI, MAXALLELES);
    s.q.assign(int64_t(NUMINDS) * MAXPOPS, 0.0);
    // Copied while q is still all zeros, which gives the sum its size and its starting value in
    // one step; after UpdateQAdmixture the copy would already hold a draw. The same holds for psum
    // and UpdateP.
    s.qsum = s.q;
    // The cast makes the whole product 64-bit before it is multiplied out. Here it is 2,000 x 3 x
    // 10 = 60,000 frequencies.
    s.p.assign(int64_t(NUMLOCI) * MAXPOPS * MAXALLELES, 0.0);
    s.psum = s.p;
    s.alpha.assign(MAXPOPS, 1.0);
    s.alpha_sum.assign(MAXPOPS, 0.0);
    s.lambda.assign(MAXPOPS, 1.0);
    s.lambda_sum.assign(MAXPOPS, 0.0);
    s.epsilon.assign(int64_t(NUMLOCI) * MAXALLELES, 1.0);
    s.fst.assign(MAXPOPS, 0.5);
    s.r.assign(NUMINDS, 0.0);
    s.individuals.assign(NUMINDS, IndRecord{});
    UpdateP(s.p.data(), s.epsilon.data(), s.fst.data(), s.num_alleles.data(), s.genotype.data(),
            s.z.data(), s.lambda.data(), s.individuals.data());
    UpdateQAdmixture(s.q.data(), s.z.data(), s.alpha.data(), s.individuals.data());
    return s;
  }();
  return m;
}

void BM_UpdateP(benchmark::State& state) {
  Model& m = State();
  for (auto _ : state)
    UpdateP(m.p.data(), m.epsilon.data(), m.fst.data(), m.num_alleles.data(), m.genotype.data(),
            m.z.data(), m.lambda.data(), m.individuals.data());
}
BENCHMARK(BM_UpdateP)->Unit(benchmark::kMillisecond);

// Each iteration overwrites the origins of 500 x 2 x 2,000 = 2 million allele copies, using
// whatever q and p the shared model holds at that moment.
void BM_UpdateZ(benchmark::State& state) {
  Model& m = State();
  for (auto _ : state) UpdateZ(m.z.data(), m.q.data(), m.p.data(), m.genotype.data());
}
BENCHMARK(BM_UpdateZ)->Unit(benchmark::kMillisecond);

void BM_UpdateQAdmixture(benchmark::State& state) {
  Model& m = State();
  for (auto _ : state)
    UpdateQAdmixture(m.q.data(), m.z.data(), m.alpha.data(), m.individuals.data());
}
BENCHMARK(BM_UpdateQAdmixture)->Unit(benchmark::kMillisecond);

void BM_UpdateQMetro(benchmark::State& state) {
  Model& m = State();
  for (auto _ : state)
    UpdateQMetro(m.genotype.data(), m.q.data(), m.p.data(), m.alpha.data(), 1,
                 m.individuals.data());
}
BENCHMARK(BM_UpdateQMetro)->Unit(benchmark::kMillisecond);

void BM_UpdateQNoAdmix(benchmark::State& state) {
  Model& m = State();
  // The update writes to a private copy, made outside the timed loop, so the shared q keeps its
  // admixture proportions for the benchmarks that follow.
  std::vector<double> q = m.q;
  for (auto _ : state)
    UpdateQNoAdmix(m.genotype.data(), q.data(), m.p.data(), m.individuals.data());
}
BENCHMARK(BM_UpdateQNoAdmix)->Unit(benchmark::kMillisecond);

// Both updates run in each iteration, so the reported time is their sum and cannot be split
// between them.
void BM_UpdateAlphaAndLambda(benchmark::State& state) {
  Model& m = State();
  for (auto _ : state) {
    UpdateAlpha(m.q.data(), m.alpha.data(), m.individuals.data(), 0);
    UpdateLambda(m.p.data(), m.epsilon.data(), m.lambda.data(), m.num_alleles.data());
  }
}
BENCHMARK(BM_UpdateAlphaAndLambda)->Unit(benchmark::kMillisecond);

// The result is used nowhere else; handing it to DoNotOptimize keeps the compiler from dropping
// the computation.
void BM_CalcLike(benchmark::State& state) {
  Model& m = State();
  for (auto _ : state)
    benchmark::DoNotOptimize(CalcLike(m.genotype.data(), m.q.data(), m.p.data()));
}
BENCHMARK(BM_CalcLike)->Unit(benchmark::kMillisecond);

// The sums keep growing over all iterations and are never reset, so they serve for timing and not
// as posterior means. The vector r, with one entry per individual, is passed in three places, so
// those arguments all point to the same memory.
void BM_DataCollection(benchmark::State& state) {
  Model& m = State();
  for (auto _ : state)
    DataCollection(m.genotype.data(), m.q.data(), m.qsum.data(), m.p.data(), m.psum.data(),
                   m.fst.data(), nullptr, m.num_alleles.data(), nullptr, m.alpha.data(),
                   m.alpha_sum.data(), m.r.data(), m.r.data(), &m.current, &m.like_sum,
                   &m.like_sq_sum, m.r.data(), m.epsilon.data(), nullptr, 0.0, m.lambda.data(),
                   m.lambda_sum.data());
}
BENCHMARK(BM_DataCollection)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
