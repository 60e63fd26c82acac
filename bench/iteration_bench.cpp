// Cost of whole iterations of the chain on simulated data, split by update, next to the cost of
// one plain streaming pass over the same data (read Genotype and Z, write Z) timed in the same
// process. Cases:
//   micro          500 individuals, 30 loci of 12 to 18 alleles, K = 5, admixture
//   snp            1,000 individuals, 10,000 loci of 2 alleles, K = 4, admixture
//   snp_freqscorr  the same under correlated allele frequencies
//   link_indep     200 unphased diploids, 500 linked loci, K = 3, independent phase
//   link_markov    the same with the Markov phase model
//   scale_*        the SNP case at 500 x 5,000 x K = 4 and with each of the three doubled
//
// Counters of BM_Iteration (milliseconds unless named otherwise):
//   P, Q, Z, alpha, lambda, fcorr, sums   mean time of each update in one iteration
//   iter             mean time of one iteration (their total)
//   ns_per_copy      iteration time per allele copy (per individual and locus under linkage)
//   stream           best time of the streaming pass; ratio = iter / stream
//   model_MB         total size of the model arrays the program allocates for this data set
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "base/message.h"
#include "base/model.h"
#include "base/params.h"
#include "chain/chain.h"
#include "input/alleles.h"
#include "numeric/random.h"
#include "sampler/kernels.h"
#include "simulate/simulate.h"
#include "bench_params.h"

namespace {

struct BenchCase {
  const char* name;
  int inds, loci, K, min_alleles, max_alleles;
  bool freqscorr;
  int linkage;  // 0 none, 1 unphased with independent phase, 2 unphased with Markov phase
  bool locprior = false;  // the location prior, each population sampled at a site of its own
};

const BenchCase kCases[] = {
    {"micro", 500, 30, 5, 12, 18, false, 0},
    {"snp", 1000, 10000, 4, 0, 2, false, 0},
    {"snp_freqscorr", 1000, 10000, 4, 0, 2, true, 0},
    {"link_indep", 200, 500, 3, 0, 4, false, 1},
    {"link_markov", 200, 500, 3, 0, 4, false, 2},
    {"scale_base", 500, 5000, 4, 0, 2, false, 0},
    {"scale_2inds", 1000, 5000, 4, 0, 2, false, 0},
    {"scale_2loci", 500, 10000, 4, 0, 2, false, 0},
    {"scale_2K", 500, 5000, 8, 0, 2, false, 0},
    {"micro_locprior", 500, 30, 5, 12, 18, false, 0, true},
    {"snp_locprior", 1000, 10000, 4, 0, 2, false, 0, true},
};

// The chain of one case, sized and started as the program does it.
struct BenchChain {
  const BenchCase* c = nullptr;
  int maxalleles = 0;
  int noalpha = 0;
  Chain chain;
  int iter = 0;
};

// The parameters of a run over this case, as the parameter files would give them.
void SetParams(const BenchCase& c) {
  SetBenchParams(c.inds, c.loci, c.K, c.linkage, c.freqscorr, false, 1);
  LOCPRIOR = c.locprior ? 1 : 0;
  LOCISPOP = LOCPRIOR;
}

// Simulates the case's data, sizes every array as the program does and runs the start of the
// chain, so that every array holds a state of the chain.
std::unique_ptr<BenchChain> MakeChain(const BenchCase& c) {
  SetParams(c);
  SimOptions o;
  o.numinds = c.inds;
  o.numloci = c.loci;
  o.K = c.K;
  o.numalleles = c.max_alleles;
  o.min_alleles = c.min_alleles;
  o.linkage = c.linkage != 0;
  o.map_distance = 0.05;
  o.seed = 8;
  if (c.freqscorr) o.fst = {0.1};
  const SimData sim = Simulate(o);

  auto bc = std::make_unique<BenchChain>();
  bc->c = &c;
  Chain& ch = bc->chain;
  StartBenchChain(ch, sim);
  bc->maxalleles = MAXALLELES;
  bc->noalpha = NOALPHA;
  return bc;
}

// Makes the case's parameters the process-wide ones again (another case may have run).
void Activate(const BenchChain& ch) {
  SetParams(*ch.c);
  MAXALLELES = ch.maxalleles;
  NOALPHA = ch.noalpha;
}

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

const char* const kStepNames[kChainSteps] = {"P",      "Q",      "Qmarg", "Z",   "alpha",
                                             "loc", "lambda", "fcorr", "sums"};

// Time of each step of the iterations, added up in ms[] by the chain's step hook.
struct StepClock {
  double* ms;
  Clock::time_point t;
};

void StepDone(void* context, ChainStep step) {
  StepClock& clock = *static_cast<StepClock*>(context);
  const Clock::time_point now = Clock::now();
  clock.ms[step] += std::chrono::duration<double, std::milli>(now - clock.t).count();
  clock.t = now;
}

// One iteration of the chain, each step timed into ms[].
void Iterate(BenchChain& bc, double* ms) {
  StepClock clock{ms, Clock::now()};
  RunIteration(bc.chain, bc.iter++, StepDone, &clock);
}

// The plain streaming pass: reads every Genotype and Z entry once and writes Z once. A copy
// keeps a valid origin (K - 1 - z mirrors it), a missing one gets ORIGIN_MISSING.
void StreamPass(BenchChain& bc) {
  const int64_t n = int64_t{NUMINDS} * LINES * NUMLOCI;
  const int missing = MISSING;
  const int top = MAXPOPS - 1;
  WithLayouts(ZForWriting(bc.chain), bc.chain.Genotypes(), [&](auto* z, const auto* g) {
    using Zt = std::remove_reference_t<decltype(*z)>;
    for (int64_t c = 0; c < n; ++c)
      z[c] = static_cast<Zt>((g[c] == missing) ? ORIGIN_MISSING : top - z[c]);
  });
  benchmark::ClobberMemory();
}

std::map<std::string, std::unique_ptr<BenchChain>>& Chains() {
  static std::map<std::string, std::unique_ptr<BenchChain>> chains;
  return chains;
}

BenchChain& GetChain(const BenchCase& c) {
  std::unique_ptr<BenchChain>& slot = Chains()[c.name];
  if (!slot) {
    // One case's state at a time: the larger ones take hundreds of megabytes each.
    Chains().clear();
    std::unique_ptr<BenchChain>& fresh = Chains()[c.name];
    fresh = MakeChain(c);
    double ms[kChainSteps] = {};
    Activate(*fresh);
    for (int n = 0; n < BURNIN + 2; ++n) Iterate(*fresh, ms);  // past burn-in, as measured
    return *fresh;
  }
  return *slot;
}

double Copies() {
  // Under linkage the unit is one individual at one locus, otherwise one allele copy.
  const double per_ind = LINKAGE ? 1.0 : static_cast<double>(LINES);
  return static_cast<double>(NUMINDS) * per_ind * NUMLOCI;
}

double BestStream(BenchChain& ch, int repeats) {
  double best = 1e300;
  for (int n = 0; n < repeats; ++n) {
    const Clock::time_point t = Clock::now();
    StreamPass(ch);
    best = std::min(best, Since(t));
  }
  if (repeats % 2 != 0) StreamPass(ch);  // an even number of mirrors leaves Z as it was
  return best;
}

void BM_Iteration(benchmark::State& state, const BenchCase* c) {
  BenchChain& ch = GetChain(*c);
  Activate(ch);
  const double stream = BestStream(ch, 10);
  double ms[kChainSteps] = {};
  int64_t n = 0;
  for (auto _ : state) {
    Iterate(ch, ms);
    ++n;
  }
  double total = 0;
  for (int u = 0; u < kChainSteps; ++u) {
    state.counters[kStepNames[u]] = ms[u] / n;
    total += ms[u];
  }
  const double iter_ms = total / n;
  state.counters["iter"] = iter_ms;
  state.counters["ns_per_copy"] = iter_ms * 1e6 / Copies();
  state.counters["stream"] = stream;
  state.counters["ratio"] = iter_ms / stream;
  state.counters["model_MB"] = static_cast<double>(ch.chain.model_bytes) / 1e6;
}

void BM_Stream(benchmark::State& state, const BenchCase* c) {
  BenchChain& ch = GetChain(*c);
  Activate(ch);
  for (auto _ : state) StreamPass(ch);
  if (state.iterations() % 2 != 0) StreamPass(ch);
}

const int kRegistered = [] {
  for (const BenchCase& c : kCases) {
    benchmark::RegisterBenchmark((std::string("BM_Iteration/") + c.name).c_str(), BM_Iteration,
                                 &c)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(c.inds * static_cast<double>(c.loci) > 1e6 ? 3.0 : 1.0);
    benchmark::RegisterBenchmark((std::string("BM_Stream/") + c.name).c_str(), BM_Stream, &c)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
