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
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "init/initialize.h"
#include "input/alleles.h"
#include "linkage/linkage_updates.h"
#include "numeric/random.h"
#include "report/sums.h"
#include "run/message.h"
#include "run/model.h"
#include "run/params.h"
#include "sampler/alpha.h"
#include "sampler/ancestry.h"
#include "sampler/freqs.h"
#include "sampler/freqscorr.h"
#include "sampler/lambda.h"
#include "sampler/origins.h"
#include "simulate/simulate.h"

namespace {

struct BenchCase {
  const char* name;
  int inds, loci, K, min_alleles, max_alleles;
  bool freqscorr;
  int linkage;  // 0 none, 1 unphased with independent phase, 2 unphased with Markov phase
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
};

// The model state of one case, sized as the program sizes it.
struct Chain {
  const BenchCase* c = nullptr;
  int maxalleles = 0;
  int noalpha = 0;
  int64_t model_bytes = 0;
  std::vector<double> MapDistances, PhaseInfo, Lambda, LambdaSum;
  std::vector<int> PhaseModel, Genotype;
  std::vector<IndRecord> Individuals;
  std::vector<int> Translation, NumAlleles, Z, ZDraw, AncestDistCounts;
  std::vector<double> Q, P, R, RSum, RSqSum, Epsilon, EpsilonSum, Fst, PSum, QSum, SiteProbs,
      FstSum, Alpha, AlphaSum, PopInfoProbs;
  double LikeSum = 0, LikeSqSum = 0, CurrentLike = 0, LinkageLike = 0, OriginLike = 0;
  int IntermedSaveFreq = 0;
  int iter = 0;
};

// The parameters of a run over this case, as the parameter files would give them.
void SetParams(const BenchCase& c) {
  PresetValues();
  NUMINDS = c.inds;
  NUMLOCI = c.loci;
  MAXPOPS = c.K;
  LINES = 2;
  LABEL = 1;
  POPDATA = 0;
  POPFLAG = 0;
  PHENOTYPE = 0;
  EXTRACOLS = 0;
  BURNIN = 5;
  NUMREPS = 1000000;
  ADMBURNIN = 2;
  RANDOMIZE = 0;
  FREQSCORR = c.freqscorr ? 1 : 0;
  LINKAGE = c.linkage != 0 ? 1 : 0;
  if (LINKAGE) {
    PHASED = 0;
    MARKOVPHASE = c.linkage == 2 ? 1 : 0;
    MAPDISTANCES = 1;
  }
}

template <class T>
void Size(std::vector<T>& v, int64_t n, int64_t& bytes) {
  v.assign(static_cast<size_t>(n), T{});
  bytes += n * static_cast<int64_t>(sizeof(T));
}

// Simulates the case's data, sizes every array as the program does and runs the start of the
// chain, so that every array holds a state of the chain.
std::unique_ptr<Chain> MakeChain(const BenchCase& c) {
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

  auto ch = std::make_unique<Chain>();
  ch->c = &c;
  int64_t& b = ch->model_bytes;
  const int64_t N = NUMINDS, L = NUMLOCI, K = MAXPOPS, J = LINES;
  Size(ch->MapDistances, L, b);
  Size(ch->PhaseInfo, N * L, b);
  if (LINES == 2 && PHASED == 0) {
    Size(ch->PhaseModel, N, b);
    for (int& m : ch->PhaseModel) m = (MARKOVPHASE == 0) ? 1 : 0;
  }
  Size(ch->Lambda, K, b);
  Size(ch->LambdaSum, K, b);
  b += L * MARKERLEN;  // MarkerNames
  Size(ch->Genotype, N * J * L, b);
  Size(ch->Individuals, N, b);
  ch->Genotype = sim.genotype;
  for (int64_t l = 0; l < L; ++l) ch->MapDistances[l] = sim.map_distances[l];
  // The start messages are not wanted among the benchmark's rows.
  FILE* quiet = fopen("/dev/null", "w");
  FILE* saved = MessageStream;
  if (quiet != nullptr) MessageStream = quiet;
  MAXALLELES = FindMaxAlleles(ch->Genotype.data());
  const int64_t A = MAXALLELES;
  Size(ch->Translation, L * A, b);
  Size(ch->NumAlleles, L, b);
  Size(ch->Z, N * J * L, b);
  Size(ch->ZDraw, N * J * L, b);
  Size(ch->Q, N * K, b);
  Size(ch->P, L * K * A, b);
  Size(ch->R, N, b);
  Size(ch->RSum, N, b);
  Size(ch->RSqSum, N, b);
  Size(ch->Epsilon, L * A, b);
  if (FREQSCORR) Size(ch->EpsilonSum, L * A, b);
  Size(ch->Fst, K, b);
  Size(ch->PSum, L * K * A, b);
  Size(ch->QSum, N * K, b);
  Size(ch->FstSum, K, b);
  Size(ch->Alpha, K, b);
  Size(ch->AlphaSum, K, b);

  Initialization(ch->Genotype.data(), ch->Individuals.data(), ch->Translation.data(),
                 ch->NumAlleles.data(), ch->Z.data(), ch->Epsilon.data(),
                 ch->EpsilonSum.data(), ch->Fst.data(), ch->PSum.data(), ch->QSum.data(),
                 ch->SiteProbs.data(), ch->FstSum.data(), ch->AncestDistCounts.data(),
                 ch->PopInfoProbs.data(), ch->Alpha.data(), ch->AlphaSum.data(),
                 ch->RSum.data(), ch->RSqSum.data(), &ch->LikeSum, &ch->LikeSqSum,
                 &ch->IntermedSaveFreq, ch->R.data(), ch->Lambda.data(), ch->LambdaSum.data(),
                 ch->PhaseInfo.data());
  MessageStream = saved;
  if (quiet != nullptr) fclose(quiet);
  ch->maxalleles = MAXALLELES;
  ch->noalpha = NOALPHA;
  return ch;
}

// Makes the case's parameters the process-wide ones again (another case may have run).
void Activate(const Chain& ch) {
  SetParams(*ch.c);
  MAXALLELES = ch.maxalleles;
  NOALPHA = ch.noalpha;
}

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

enum Update { kP, kQ, kZ, kAlpha, kLambda, kFcorr, kSums, kUpdates };
const char* const kUpdateNames[kUpdates] = {"P", "Q", "Z", "alpha", "lambda", "fcorr", "sums"};

// One iteration in the order of the run loop, each update timed into ms[].
void Iterate(Chain& ch, double* ms) {
  const int iter = ch.iter++;
  Clock::time_point t = Clock::now();
  UpdateP(ch.P.data(), ch.Epsilon.data(), ch.Fst.data(), ch.NumAlleles.data(),
          ch.Genotype.data(), ch.Z.data(), ch.Lambda.data(), ch.Individuals.data());
  ms[kP] += Since(t);

  t = Clock::now();
  if (LINKAGE && iter >= ADMBURNIN)
    UpdateQMetroRecombine(ch.Genotype.data(), ch.Q.data(), ch.P.data(), ch.Alpha.data(), iter,
                          ch.Individuals.data(), ch.MapDistances.data(), ch.R.data(),
                          ch.PhaseInfo.data(), ch.PhaseModel.data());
  else
    UpdateQ(ch.Genotype.data(), ch.Q.data(), ch.P.data(), ch.Z.data(), ch.Alpha.data(), iter,
            ch.Individuals.data(), ch.PopInfoProbs.data());
  ms[kQ] += Since(t);

  t = Clock::now();
  if (LINKAGE && iter > ADMBURNIN) {
    if (SINGLER)
      ch.LinkageLike = UpdateZandSingleR(ch.Z.data(), ch.SiteProbs.data(), ch.Q.data(),
                                         ch.P.data(), ch.Genotype.data(), ch.R.data(),
                                         ch.MapDistances.data(), iter, ch.PhaseInfo.data(),
                                         ch.ZDraw.data(), ch.PhaseModel.data());
    else
      ch.LinkageLike = UpdateZandR(ch.Z.data(), ch.SiteProbs.data(), ch.Q.data(), ch.P.data(),
                                   ch.Genotype.data(), ch.R.data(), ch.MapDistances.data(),
                                   iter, ch.PhaseInfo.data(), ch.ZDraw.data(),
                                   ch.PhaseModel.data());
  } else if (!LINKAGE && COMPUTEPROB && iter + 1 > BURNIN) {
    ch.OriginLike = UpdateZAndLike(ch.Z.data(), ch.Q.data(), ch.P.data(), ch.Genotype.data());
  } else {
    UpdateZ(ch.Z.data(), ch.Q.data(), ch.P.data(), ch.Genotype.data());
  }
  ms[kZ] += Since(t);

  t = Clock::now();
  if (INFERALPHA) UpdateAlpha(ch.Q.data(), ch.Alpha.data(), ch.Individuals.data(), iter);
  ms[kAlpha] += Since(t);
  t = Clock::now();
  if (INFERLAMBDA) {
    if (POPSPECIFICLAMBDA)
      UpdatePopLambda(ch.P.data(), ch.Lambda.data(), ch.NumAlleles.data());
    else
      UpdateLambda(ch.P.data(), ch.Epsilon.data(), ch.Lambda.data(), ch.NumAlleles.data());
  }
  ms[kLambda] += Since(t);
  t = Clock::now();
  if (FREQSCORR) {
    UpdateEpsilon(ch.P.data(), ch.Epsilon.data(), ch.Fst.data(), ch.NumAlleles.data(),
                  ch.Lambda[0]);
    UpdateFst(ch.Epsilon.data(), ch.Fst.data(), ch.P.data(), ch.NumAlleles.data());
  }
  ms[kFcorr] += Since(t);

  t = Clock::now();
  if (iter + 1 > BURNIN)
    DataCollectionGivenLike(ch.Genotype.data(), ch.Q.data(), ch.QSum.data(), ch.P.data(),
                            ch.PSum.data(), ch.Fst.data(), ch.FstSum.data(),
                            ch.NumAlleles.data(), ch.AncestDistCounts.data(), ch.Alpha.data(),
                            ch.AlphaSum.data(), ch.RSum.data(), ch.RSqSum.data(),
                            &ch.CurrentLike, &ch.LikeSum, &ch.LikeSqSum, ch.R.data(),
                            ch.Epsilon.data(), ch.EpsilonSum.data(), ch.LinkageLike,
                            ch.Lambda.data(), ch.LambdaSum.data(), ch.OriginLike);
  ms[kSums] += Since(t);
}

// The plain streaming pass: reads every Genotype and Z entry once and writes Z once. A copy
// keeps a valid origin (K - 1 - z mirrors it), a missing one gets ORIGIN_MISSING.
void StreamPass(Chain& ch) {
  const int* g = ch.Genotype.data();
  int* z = ch.Z.data();
  const int64_t n = static_cast<int64_t>(ch.Z.size());
  const int missing = MISSING;
  const int top = MAXPOPS - 1;
  for (int64_t c = 0; c < n; ++c) z[c] = (g[c] == missing) ? ORIGIN_MISSING : top - z[c];
  benchmark::ClobberMemory();
}

std::map<std::string, std::unique_ptr<Chain>>& Chains() {
  static std::map<std::string, std::unique_ptr<Chain>> chains;
  return chains;
}

Chain& GetChain(const BenchCase& c) {
  std::unique_ptr<Chain>& slot = Chains()[c.name];
  if (!slot) {
    // One case's state at a time: the larger ones take hundreds of megabytes each.
    Chains().clear();
    std::unique_ptr<Chain>& fresh = Chains()[c.name];
    fresh = MakeChain(c);
    double ms[kUpdates] = {};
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

double BestStream(Chain& ch, int repeats) {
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
  Chain& ch = GetChain(*c);
  Activate(ch);
  const double stream = BestStream(ch, 10);
  double ms[kUpdates] = {};
  int64_t n = 0;
  for (auto _ : state) {
    Iterate(ch, ms);
    ++n;
  }
  double total = 0;
  for (int u = 0; u < kUpdates; ++u) {
    state.counters[kUpdateNames[u]] = ms[u] / n;
    total += ms[u];
  }
  const double iter_ms = total / n;
  state.counters["iter"] = iter_ms;
  state.counters["ns_per_copy"] = iter_ms * 1e6 / Copies();
  state.counters["stream"] = stream;
  state.counters["ratio"] = iter_ms / stream;
  state.counters["model_MB"] = static_cast<double>(ch.model_bytes) / 1e6;
}

void BM_Stream(benchmark::State& state, const BenchCase* c) {
  Chain& ch = GetChain(*c);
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
