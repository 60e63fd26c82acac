// Scaling of one chain over threads: milliseconds per iteration, split by update, for a list
// of thread counts, measured side by side in one process (the counts take turns, round after
// round, and each figure is the best round), with the speedup over one thread.
//
// Usage: threads_bench [rounds [iterations [counts...]]]   (default 5 20 1 2 4 8 and every core)
// A count may name the form of the origin kernels after a slash (4/sse2, 15/avx512): the
// chains of one count in two forms then take turns as well, for their ratio in one process;
// without one, a chain runs the widest form the processor has.
// Cases:
//   snp         1,000 individuals, 10,000 loci of 2 alleles, K = 4, admixture, after the
//               burn-in (the likelihood is formed with the origins)
//   snp_burnin  the same within the burn-in
//   snp_margq   the snp case with the marginal ancestry move (its time in column M)
//   snp_conv    the snp case with the converter's settings for SNP data: correlated
//               frequencies, the marginal ancestry move, the tuned drift moves (column D)
// QUORVEN_BENCH_CASES (names separated by commas) runs only the cases it names.
//   link_indep  200 unphased diploids, 500 linked loci, K = 3, independent phase
//   micro       500 individuals, 30 loci of 12 to 18 alleles, K = 5
// A round is `iterations` iterations, so that it holds the Metropolis ancestry step of every
// 20th iteration. Every chain of a case starts from the same state and draws the same values,
// whatever its thread count; the bench checks that the ancestries agree at the end. As in the
// program, the likelihood of an iteration is formed while the next ones run (the time of a
// wait for it shows in the origin update of the iteration that finds every thread forming one
// busy).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/message.h"
#include "base/model.h"
#include "base/params.h"
#include "base/thread_pool.h"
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
  bool linkage;
  bool burnin;  // timed within the burn-in: no likelihood with the origins, no sums
  bool marginal = false;  // with the marginal ancestry move (MARGINALQ)
  // With the settings the converter writes for SNP data: correlated frequencies with LAMBDA 1,
  // the marginal ancestry move and the tuned drift moves (their time in column D).
  bool converter = false;
};

const BenchCase kCases[] = {
    {"snp", 1000, 10000, 4, 0, 2, false, false},
    {"snp_burnin", 1000, 10000, 4, 0, 2, false, true},
    {"snp_margq", 1000, 10000, 4, 0, 2, false, false, true},
    {"snp_conv", 1000, 10000, 4, 0, 2, false, false, true, true},
    {"link_indep", 200, 500, 3, 0, 4, true, false},
    {"micro", 500, 30, 5, 12, 18, false, false},
};

void SetParams(const BenchCase& c, int threads) {
  SetBenchParams(c.inds, c.loci, c.K, c.linkage ? 1 : 0, false, c.burnin, threads);
  MARGINALQ = c.marginal ? 1 : 0;
  if (c.converter) {
    FREQSCORR = 1;
    INFERLAMBDA = 0;
    LAMBDA = 1.0;
    TUNEDRIFT = 1;
  }
}

// Whether the case is run: every case, or those named in QUORVEN_BENCH_CASES (a list
// separated by commas).
bool CaseChosen(const BenchCase& c) {
  const char* chosen = std::getenv("QUORVEN_BENCH_CASES");
  if (chosen == nullptr || *chosen == '\0') return true;
  const std::string list = std::string(",") + chosen + ",";
  return list.find(std::string(",") + c.name + ",") != std::string::npos;
}

struct BenchChain {
  int threads = 1;
  KernelForm form = KernelForm::kScalar;
  int maxalleles = 0, noalpha = 0, missing = 0;
  Chain chain;
  int iter = 0;
  RandomState stream{};  // the chain's own place in the one stream
  double ms[kChainSteps + 1] = {};
  double best[kChainSteps + 1];
};

std::unique_ptr<BenchChain> MakeChain(const BenchCase& c, const SimData& sim, int threads,
                                      KernelForm form) {
  SetKernelForm(form);
  SetParams(c, threads);
  SeedRandom(20240101);
  auto bc = std::make_unique<BenchChain>();
  bc->threads = threads;
  bc->form = form;
  Chain& ch = bc->chain;
  StartBenchChain(ch, sim);
  ch.overlap_like = true;  // as the program runs it
  bc->maxalleles = MAXALLELES;
  bc->noalpha = NOALPHA;
  bc->missing = MISSING;
  bc->stream = CurrentRandomState();
  for (double& b : bc->best) b = 1e300;
  return bc;
}

using Clock = std::chrono::steady_clock;

struct StepClock {
  BenchChain* bc;
  Clock::time_point last;
};

void StepDone(void* context, ChainStep step) {
  auto* clock = static_cast<StepClock*>(context);
  const Clock::time_point now = Clock::now();
  clock->bc->ms[step] += std::chrono::duration<double, std::milli>(now - clock->last).count();
  clock->last = now;
}

// One round of the chain: its parameters and its place in the stream made current first.
void Round(const BenchCase& c, BenchChain& bc, int iterations) {
  SetKernelForm(bc.form);
  SetParams(c, bc.threads);
  MAXALLELES = bc.maxalleles;
  NOALPHA = bc.noalpha;
  MISSING = bc.missing;
  SetRandomState(bc.stream);
  FILE* quiet = fopen("/dev/null", "w");
  FILE* saved = MessageStream;
  if (quiet != nullptr) MessageStream = quiet;
  for (double& m : bc.ms) m = 0.0;
  StepClock clock{&bc, Clock::now()};
  const Clock::time_point t0 = clock.last;
  for (int n = 0; n < iterations; ++n) RunIteration(bc.chain, bc.iter++, StepDone, &clock);
  Settled(bc.chain);  // the likelihoods in flight count too
  bc.ms[kChainSteps] = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  MessageStream = saved;
  if (quiet != nullptr) fclose(quiet);
  bc.stream = CurrentRandomState();
  for (int s = 0; s <= kChainSteps; ++s) bc.best[s] = std::min(bc.best[s], bc.ms[s] / iterations);
}

}  // namespace

int main(int argc, char* argv[]) {
  const int rounds = argc > 1 ? atoi(argv[1]) : 5;
  const int iterations = argc > 2 ? atoi(argv[2]) : 20;
  std::vector<int> counts;
  std::vector<KernelForm> forms;
  const KernelForm widest = ActiveKernelForm();
  for (int a = 3; a < argc; ++a) {
    counts.push_back(atoi(argv[a]));
    KernelForm form = widest;
    if (const char* slash = strchr(argv[a], '/')) {
      for (int f = 0; f < kKernelForms; ++f)
        if (strcmp(slash + 1, KernelFormName(static_cast<KernelForm>(f))) == 0)
          form = static_cast<KernelForm>(f);
      if (!KernelFormAvailable(form) || strcmp(slash + 1, KernelFormName(form)) != 0) {
        fprintf(stderr, "threads_bench: no kernels %s here\n", slash + 1);
        return 2;
      }
    }
    forms.push_back(form);
  }
  const int cores = AvailableCores();
  if (counts.empty()) {
    counts = {1, 2, 4, 8};
    if (cores > 8) counts.push_back(cores);
    forms.assign(counts.size(), widest);
  }
  if (counts.front() != 1) {
    counts.insert(counts.begin(), 1);
    forms.insert(forms.begin(), widest);
  }
  printf("cores available: %d; %d rounds of %d iterations, best round\n", cores, rounds,
         iterations);
  printf("%-11s %7s %7s %9s %8s %8s %8s %8s %8s %8s %8s\n", "case", "threads", "kernels",
         "iter ms", "speedup", "P", "Q", "M", "Z", "D", "rest");
  for (const BenchCase& c : kCases) {
    if (!CaseChosen(c)) continue;
    SetParams(c, 1);
    SimOptions o;
    o.numinds = c.inds;
    o.numloci = c.loci;
    o.K = c.K;
    o.numalleles = c.max_alleles;
    o.min_alleles = c.min_alleles;
    o.linkage = c.linkage;
    o.map_distance = 0.05;
    o.seed = 8;
    const SimData sim = Simulate(o);
    std::vector<std::unique_ptr<BenchChain>> chains;
    for (size_t n = 0; n < counts.size(); ++n)
      chains.push_back(MakeChain(c, sim, counts[n], forms[n]));
    // Past the burn-in (and past the preliminary phase of the linkage model) before timing.
    for (auto& bc : chains) Round(c, *bc, 8);
    for (auto& bc : chains) for (double& b : bc->best) b = 1e300;
    for (int r = 0; r < rounds; ++r)
      for (auto& bc : chains) Round(c, *bc, iterations);
    bool same = true;
    for (auto& bc : chains)
      same = same && std::equal(bc->chain.Q.begin(), bc->chain.Q.end(), chains[0]->chain.Q.begin());
    for (auto& bc : chains) {
      const double* b = bc->best;
      const double rest = b[kStepAlpha] + b[kStepLocation] + b[kStepLambda] + b[kStepSums];
      printf("%-11s %7d %7s %9.2f %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f\n", c.name,
             bc->threads, KernelFormName(bc->form), b[kChainSteps],
             chains[0]->best[kChainSteps] / b[kChainSteps], b[kStepFreqs], b[kStepAncestry],
             b[kStepMarginalQ], b[kStepOrigins], b[kStepFreqsCorr], rest);
    }
    if (!same) printf("%s: the ancestries differ between thread counts\n", c.name);
    if (!c.linkage) {
      // The likelihood's running product over all copies in their fixed order, alone on one
      // thread: the least time the origin update can take when it forms the likelihood (in
      // the first chain's form).
      BenchChain& bc = *chains[0];
      SetKernelForm(bc.form);
      SetParams(c, 1);
      MAXALLELES = bc.maxalleles;
      MISSING = bc.missing;
      double best = 1e300, value = 0.0;
      for (int r = 0; r < rounds; ++r) {
        const Clock::time_point t0 = Clock::now();
        value += OriginLikelihood(bc.chain.Genotypes(), bc.chain.Q.data(), bc.chain.P.data());
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      }
      printf("%-11s likelihood product alone: %.2f ms (%.2f ns per copy)%s\n", c.name, best,
             best * 1e6 / (2.0 * c.inds * c.loci), value < 0.0 ? "" : " ");
    }
  }
  return 0;
}
