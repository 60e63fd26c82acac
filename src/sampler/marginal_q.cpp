// Marginal ancestry move: Metropolis-Hastings on Q[i] with the origins summed out, proposal
// Dirichlet(max(c_i Q[i], kMarginalQMinShape)) and its Hastings correction.
#include "sampler/marginal_q.h"

#include <atomic>
#include <cmath>

#include "base/message.h"
#include "base/params.h"
#include "base/thread_pool.h"
#include "numeric/helpers.h"
#include "numeric/keyed_stream.h"
#include "sampler/kernels.h"

namespace {

// Log of the Dirichlet(Alpha) prior's kernel at q, unfloored: the caller has checked that every
// component is at least kMarginalQTiny.
inline double LogPriorQ(const double* q, const double* Alpha, int64_t K) {
  double s = 0.0;
  for (int64_t k = 0; k < K; ++k) s += (Alpha[k] - 1.0) * std::log(q[k]);
  return s;
}

}  // namespace

bool MarginalQActive() { return MARGINALQ != 0 && LINKAGE == 0 && NOADMIX == 0; }

void StartMarginalQ(MarginalQState& state, CopiesView Genotype, uint64_t seed) {
  state.seed = seed;
  const int missing = MISSING;
  for (int64_t i = 0; i < NUMINDS; ++i) {
    const CopiesView geno = Genotype + GenoIndex(i, 0, 0);
    int64_t observed = 0;
    for (int64_t c = 0; c < static_cast<int64_t>(LINES) * NUMLOCI; ++c)
      observed += geno[c] != missing;
    const double conc = observed > kMarginalQMinConc ? static_cast<double>(observed)
                                                     : kMarginalQMinConc;
    state.log_conc[i] = std::log(conc);
    state.accepted[i] = 0;
    state.proposed[i] = 0;
  }
}

double LogDirichletDensity(const double* beta, const double* x) {
  const int64_t K = MAXPOPS;
  double total = 0.0, s = 0.0;
  for (int64_t k = 0; k < K; ++k) {
    total += beta[k];
    s += (beta[k] - 1.0) * std::log(x[k]) - mylgamma(beta[k]);
  }
  return s + mylgamma(total);
}

int64_t MarginalQScratchSize() { return 3 * static_cast<int64_t>(MAXPOPS) + MarginalRoomSize(); }

double MarginalQLogLike(int64_t i, CopiesView Genotype, const double* Q, const double* P,
                        double* scratch) {
  const double* q = Q + QIndex(i, 0);
  double logs[2];
  MarginalLogLikeDifference(Genotype, q, q, P, i, scratch + 3 * static_cast<int64_t>(MAXPOPS),
                            logs);
  return logs[1];
}

bool MarginalQStep(int64_t i, int iter, CopiesView Genotype, double* Q, const double* P,
                   const double* Alpha, MarginalQState& state, double* scratch,
                   double* log_like) {
  const int64_t K = MAXPOPS;
  double* q = Q + QIndex(i, 0);
  // Outside the set the move works on, the vector is left to the other updates.
  for (int64_t k = 0; k < K; ++k)
    if (!(q[k] >= kMarginalQTiny)) {
      if (log_like != nullptr) *log_like = MarginalQLogLike(i, Genotype, Q, P, scratch);
      return false;
    }

  double* proposal = scratch;
  double* forward = scratch + K;   // proposal shapes around the current vector
  double* backward = scratch + 2 * K;  // and around the proposed one
  double* room = scratch + 3 * K;      // the likelihood kernel's
  // The log likelihoods of the proposal and of the current vector, when the kernel forms them.
  double logs[2];
  bool judged = false;
  KeyedStream stream = StartKeyedStream(state.seed, static_cast<uint64_t>(iter),
                                        static_cast<uint64_t>(i));
  const double conc = std::exp(state.log_conc[i]);

  // Dirichlet(forward) drawn as normalised gamma variates, in logs.
  double largest = -HUGE_VAL;
  for (int64_t k = 0; k < K; ++k) {
    const double shape = conc * q[k];
    forward[k] = shape > kMarginalQMinShape ? shape : kMarginalQMinShape;
    proposal[k] = KeyedLogGamma(stream, forward[k]);
    if (proposal[k] > largest) largest = proposal[k];
  }
  double sum = 0.0;
  for (int64_t k = 0; k < K; ++k) sum += std::exp(proposal[k] - largest);
  const double log_total = largest + std::log(sum);
  bool inside = true;
  for (int64_t k = 0; k < K; ++k) {
    proposal[k] = std::exp(proposal[k] - log_total);
    if (!(proposal[k] >= kMarginalQTiny)) inside = false;
  }
  // The uniform is drawn whether or not the proposal can be judged, so the stream's use does
  // not depend on the outcome.
  const double u = KeyedUniform(stream);

  bool accept = false;
  if (inside) {
    for (int64_t k = 0; k < K; ++k) {
      const double shape = conc * proposal[k];
      backward[k] = shape > kMarginalQMinShape ? shape : kMarginalQMinShape;
    }
    judged = true;
    const double log_ratio = MarginalLogLikeDifference(Genotype, proposal, q, P, i, room,
                                                       log_like != nullptr ? logs : nullptr) +
                             LogPriorQ(proposal, Alpha, K) - LogPriorQ(q, Alpha, K) +
                             LogDirichletDensity(backward, q) -
                             LogDirichletDensity(forward, proposal);
    accept = std::log(u) < log_ratio;
  }

  if (iter < BURNIN) {
    // Robbins-Monro on ln c_i: a larger c narrows the proposal and raises the acceptance.
    const double gain = 1.0 / std::sqrt(static_cast<double>(iter) + 1.0);
    double lc = state.log_conc[i] - gain * ((accept ? 1.0 : 0.0) - kMarginalQTarget);
    const double lo = std::log(kMarginalQMinConc), hi = std::log(kMarginalQMaxConc);
    state.log_conc[i] = lc < lo ? lo : (lc > hi ? hi : lc);
  } else {
    ++state.proposed[i];
    if (accept) ++state.accepted[i];
  }
  if (accept)
    for (int64_t k = 0; k < K; ++k) q[k] = proposal[k];
  if (log_like != nullptr)
    *log_like = judged ? logs[accept ? 0 : 1] : MarginalQLogLike(i, Genotype, Q, P, scratch);
  return accept;
}

void UpdateQMarginal(CopiesView Genotype, double* Q, const double* P, const double* Alpha,
                     int iter, const IndRecord* Individuals, MarginalQState& state,
                     double* scratch, ThreadPool* pool, double* log_likes) {
  // Under REPORTHITRATE the share of the individuals swept whose Q the move changed is
  // reported at each multiple of UPDATEFREQ, as the other acceptance rates are.
  const bool report = REPORTHITRATE && UPDATEFREQ > 0 && NUMINDS > 0 &&
                      (static_cast<int64_t>(iter) - 1) / UPDATEFREQ < iter / UPDATEFREQ;
  std::atomic<int64_t> accepted{0}, swept{0};
  auto sweep = [&](int64_t begin, int64_t end, int thread) {
    double* own = scratch + MarginalQScratchSize() * thread;
    int64_t taken = 0, seen = 0;
    for (int64_t i = begin; i < end; ++i) {
      double* log_like = log_likes != nullptr ? log_likes + i : nullptr;
      if (USEPOPINFO && Individuals[i].popflag != 0) {
        if (log_like != nullptr) *log_like = MarginalQLogLike(i, Genotype, Q, P, own);
        continue;
      }
      taken += MarginalQStep(i, iter, Genotype, Q, P, Alpha, state, own, log_like);
      ++seen;
    }
    if (report) {
      accepted.fetch_add(taken, std::memory_order_relaxed);
      swept.fetch_add(seen, std::memory_order_relaxed);
    }
  };
  // Pieces of a few individuals, taken by whichever thread is free: an individual costs a
  // pass over its genotypes, and a thread the system holds back then delays no one.
  ParallelForPieces(pool, NUMINDS, kMarginalQPieceInds, sweep);
  if (report && swept.load() > 0)
    Message("Acceptance rate in UpdateQMarginal %1.3f\n",
            static_cast<double>(accepted.load()) / static_cast<double>(swept.load()));
}
