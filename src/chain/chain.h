// The Markov chain of one run: the model arrays and scalars, their two allocation stages, the
// starting state and one iteration of the updates in the order of the run loop. The program,
// the tests and the benchmarks all run the chain through these functions, so that there is one
// iteration order and one set of conditions on the model branches.
//
// The arrays keep the layouts of base/model.h and are handed to the update functions as
// pointers; an array that the parameters do not call for stays empty, so its data() is null.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/model.h"
#include "base/thread_pool.h"
#include "chain/workspace.h"
#include "linkage/forward_backward.h"
#include "sampler/alpha.h"
#include "sampler/drift.h"
#include "sampler/location_prior.h"
#include "sampler/marginal_q.h"
#include "sampler/origins_parallel.h"

// The values the likelihood of each iteration goes into.
struct ChainLikes {
  double CurrentLike = 0.0, LikeSum = 0.0, LikeSqSum = 0.0;
  // The likelihood given Q and P formed by the origin update of the latest iteration, when
  // the sums or the trend record need it (models without linkage, with COMPUTEPROB).
  double OriginLike = 0.0;
  // The log likelihood of each iteration of the second half of the burn-in, for the check
  // that the chain no longer trends (TrendStart and report/trend.h).
  ModelArray<double> trend_like;
};

struct Chain {
  // First allocation stage: the data, sized before the data file is read.
  ModelArray<double> MapDistances, PhaseInfo, Lambda, LambdaSum;
  // Genotype is either the int array or, in the compact layout while every value fits a byte,
  // the byte array GenotypeBytes (the other stays empty): read it through Genotypes().
  ModelArray<int> PhaseModel, Genotype, NonpolyAlleles;
  ModelArray<int8_t> GenotypeBytes;
  ModelArray<char> MarkerNames, NonpolyNames;
  ModelArray<IndRecord> Individuals;
  // Second allocation stage: the model, sized once MAXALLELES is known. Z and ZDraw are
  // either the int arrays or, in the compact layout, the byte arrays (the other stays empty):
  // read them through Origins() and ZDraws().
  ModelArray<int> Translation, NumAlleles, Z, ZDraw, AncestDistCounts;
  ModelArray<int8_t> ZBytes, ZDrawBytes;
  ModelArray<double> Q, P, R, RSum, RSqSum, Epsilon, EpsilonSum, Fst, PSum, QSum, SiteProbs,
      FstSum, Alpha, AlphaSum, PopInfoProbs;
  // With PRINTQSD: the sum of the squares of Q over the iterations after the burn-in,
  // [i][k] as QSum, for each individual's posterior standard deviation (empty otherwise).
  ModelArray<double> QSqSum;

  // The values the likelihood of each iteration goes into. While likelihoods are in flight on
  // the ring they lack those (hence the name): read them through Settled(chain), which puts
  // them in place first.
  ChainLikes unsettled;
  // Scalars of the run.
  double LinkageLike = 0.0;
  int IntermedSaveFreq = 0;

  // The further moves (MARGINALQ, TUNEDRIFT, TUNEALPHA): their tuning and counts.
  MarginalQState marginal;
  DriftState drift;
  AlphaTuning alpha_tuning;
  // The location prior (LOCPRIOR): the locations, r, the centre and each location's
  // parameters, and their sums.
  LocationState location;

  // The mean Alpha and (with FREQSCORR) the drifts Fst of each iteration of the record of the
  // burn-in, for the check that the chain no longer trends (report/trend.h; the log
  // likelihoods are in ChainLikes): trend_length iterations from iteration trend_start (the
  // second half of the burn-in, or under ADAPTBURNIN from the second half of the least burn-in
  // to the most); the drift of cluster k at trend_fst[k * trend_length + t].
  ModelArray<double> trend_alpha, trend_fst;
  int trend_start = 0;
  int64_t trend_length = 0;
  // BURNIN as the run began: under ADAPTBURNIN the least burn-in (chain/burnin.h).
  int burnin_least = 0;
  // Whether every iteration of that half gave a log likelihood.
  bool trend_has_like = false;

  // Bytes of the arrays sized so far by the two stages.
  int64_t model_bytes = 0;
  // The compact layout: the genotypes a byte per copy while the values read and recoded fit
  // one (the reading widens them into ints otherwise, GenotypeStore), the origins a byte per
  // copy where MAXPOPS allows it (kMaxByteClusters). Set before the first allocation stage;
  // the program sets it unless the environment asks for the int layout
  // (CompactLayoutWanted), the tests' hand-made chains keep the int layout unless they set
  // it.
  bool compact = false;

  // Whether Q has a start of its own (the EM start's), which the first ancestry update keeps
  // instead of starting every individual from the even vector.
  bool q_given = false;

  // Every buffer the steps work in, the threads and the likelihood ring.
  Workspace work;
  // The origin counts that the origin update without linkage forms from the origins it draws
  // (kept in the plan), for the frequency and ancestry updates of the next iteration, which
  // then do not count again: whether the plan has room for the allele counts, and whether
  // each kind of count matches Z. Only that update sets the two; everything else writes Z
  // through ZForWriting, which clears them.
  bool allele_counts_room = false;
  bool allele_counts_match = false, line_counts_match = false;
  // With a ring and overlap_like set by the caller: the likelihood that the sums and the trend
  // check take from the origin update is formed on a thread of the ring while the next
  // iterations run, up to one iteration per thread of the ring at once, and put in place in
  // iteration order (see Settled). The ring's threads are taken from the chain's threads:
  // from the first likelihood on, the pool runs on as many fewer.
  bool overlap_like = false;
  // The likelihood of the iteration under way is the newest in flight.
  bool like_pending = false;
  // The likelihood of the iteration under way is the marginal move's (MARGINALQ), the sum of
  // its individuals' values: marginal_like.
  bool like_from_marginal = false;
  double marginal_like = 0.0;

  // The arrays of one value per copy in the layout they have.
  CopiesView Genotypes() const {
    return GenotypeBytes.empty() ? CopiesView(Genotype.data()) : CopiesView(GenotypeBytes.data());
  }
  // For the reading and the recoding alone.
  CopiesRef GenotypesForRecoding() {
    return GenotypeBytes.empty() ? CopiesRef(Genotype.data()) : CopiesRef(GenotypeBytes.data());
  }
  CopiesView Origins() const {
    return ZBytes.empty() ? CopiesView(Z.data()) : CopiesView(ZBytes.data());
  }
  CopiesRef ZDraws() {
    return ZDrawBytes.empty() ? CopiesRef(ZDraw.data()) : CopiesRef(ZDrawBytes.data());
  }
  // Element access in the layouts of the model.
  int& Geno(int64_t i, int64_t j, int64_t l) { return Genotype[GenoIndex(i, j, l)]; }
  // Z is read here and written through WritableOrigin or ZForWriting, which clear the origin
  // counts formed from it.
  int Origin(int64_t i, int64_t j, int64_t l) const { return Origins()[GenoIndex(i, j, l)]; }
  CopiesRef::Entry WritableOrigin(int64_t i, int64_t j, int64_t l);
  double& Anc(int64_t i, int64_t k) { return Q[QIndex(i, k)]; }
  double& Freq(int64_t l, int64_t k, int64_t a) { return P[PIndex(l, k, a)]; }
};

// First allocation stage, for the current NUMINDS, NUMLOCI, LINES, MAXPOPS and the flags that
// call for optional arrays; sets PhaseModel from MARKOVPHASE. False when a block cannot be had
// (its size overflows, exceeds the machine's memory, or the allocation fails); the caller
// reports it.
bool AllocateDataStage(Chain& c);
// Second allocation stage, sized by MAXALLELES (set beforehand). False as above.
bool AllocateModelStage(Chain& c);

// The threads a chain runs on: THREADS, or with 0 every core the process may run on.
int ResolvedThreads();

// Whether the chain starts near the best mode (EMSTARTS; the admixture model without USEPOPINFO,
// where every ancestry is free).
bool EmStartActive();

// The starting state of the chain (recodes the alleles, draws the starting origins, zeroes the
// sums and sets IntermedSaveFreq); with more than one thread, starts the chain's threads.
void StartChain(Chain& c);
// Starts the chain's threads when THREADS asks for more than one and they are not running yet,
// so that the reading of the data file can use them before the chain starts.
void StartThreads(Chain& c);

// The steps of one iteration, in their order; a hook given to RunIteration is told after each.
enum ChainStep {
  kStepFreqs,      // allele frequencies P
  kStepAncestry,   // ancestry Q
  kStepMarginalQ,  // the marginal ancestry move (MARGINALQ)
  kStepOrigins,    // origins Z (and R under linkage)
  kStepAlpha,      // Alpha
  kStepLocation,   // the location prior's own parameters (LOCPRIOR)
  kStepLambda,     // Lambda
  kStepFreqsCorr,  // Epsilon and Fst of the correlated-frequency model
  kStepSums,       // running sums after the burn-in
  kChainSteps
};
using ChainStepHook = void (*)(void* context, ChainStep step);

// One iteration with index iter: the updates of every model quantity and, after the burn-in
// (iter + 1 > BURNIN), the running sums. Writes nothing to any stream: the results files,
// likelihood lines and progress rows of the iteration are the caller's.
void RunIteration(Chain& c, int iter, ChainStepHook hook = nullptr, void* context = nullptr);

// The values of the likelihood as of the last iteration. With overlap_like an iteration may
// return before its likelihood is formed; this waits for the likelihoods in flight and adds
// them oldest first, exactly as the iterations would have (the sums received 0 in their place,
// which leaves them as they were), then gives the values. (An iteration settles the oldest by
// itself when every thread of the ring is busy, and all of them before it forms a likelihood
// any other way.) Without overlap_like every iteration returns settled.
const ChainLikes& Settled(Chain& c);

// Z, for a caller that writes it: the origin counts formed by the last origin update no longer
// match it, so the next updates count afresh. Everything that writes Z takes it from here.
CopiesRef ZForWriting(Chain& c);

// The most clusters whose origins the compact layout keeps a byte per copy, and the most
// alleles per locus whose indices it keeps so.
inline constexpr int kMaxByteClusters = 127;
inline constexpr int kMaxByteAlleles = 128;
// Whether the program's chain takes the compact layout: yes unless the environment variable
// QUORVEN_LAYOUT is "int" (for the tests that compare the outputs of the two layouts).
bool CompactLayoutWanted();
