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

int64_t MarginalQScratchSize() {
  return 3 * static_cast<int64_t>(MAXPOPS) * kMarginalGroup + MarginalRoomSize();
}

namespace {

// The likelihood kernel's room in a thread's scratch, after the vectors of a group.
double* KernelRoom(double* scratch) {
  return scratch + 3 * static_cast<int64_t>(MAXPOPS) * kMarginalGroup;
}

// One individual's move up to its likelihoods, and what the rest of it needs: the proposal
// and the shapes around the current and the proposed vector (in the scratch block given, 3 *
// MAXPOPS doubles), the uniform of the acceptance.
struct MarginalDraft {
  int64_t i = 0;
  bool moved = false;   // the current vector lies in the set the move works on
  bool judged = false;  // and so does the proposal: the likelihoods are formed
  double u = 0.0;
  double* proposal = nullptr;
  double* forward = nullptr;   // proposal shapes around the current vector
  double* backward = nullptr;  // and around the proposed one
};

MarginalDraft DraftMarginalQ(int64_t i, int iter, const double* Q, const MarginalQState& state,
                             double* block) {
  const int64_t K = MAXPOPS;
  const double* q = Q + QIndex(i, 0);
  MarginalDraft d;
  d.i = i;
  // Outside the set the move works on, the vector is left to the other updates.
  for (int64_t k = 0; k < K; ++k)
    if (!(q[k] >= kMarginalQTiny)) return d;
  d.moved = true;
  d.proposal = block;
  d.forward = block + K;
  d.backward = block + 2 * K;
  double* proposal = d.proposal;
  double* forward = d.forward;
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
  d.u = KeyedUniform(stream);
  if (inside) {
    for (int64_t k = 0; k < K; ++k) {
      const double shape = conc * proposal[k];
      d.backward[k] = shape > kMarginalQMinShape ? shape : kMarginalQMinShape;
    }
    d.judged = true;
  }
  return d;
}

// The rest of the move, given the log likelihoods of the proposal and of the current vector
// (logs[0], logs[1]) when the draft is judged, or of the current vector alone (logs[1]) when
// it is not and log_like is asked for.
bool FinishMarginalQ(const MarginalDraft& d, int iter, double* Q, const double* Alpha,
                     MarginalQState& state, const double* logs, double* log_like) {
  const int64_t K = MAXPOPS;
  const int64_t i = d.i;
  double* q = Q + QIndex(i, 0);
  if (!d.moved) {
    if (log_like != nullptr) *log_like = logs[1];
    return false;
  }
  bool accept = false;
  if (d.judged) {
    const double log_ratio = MarginalDifferenceOf(logs[0], logs[1], nullptr) +
                             LogPriorQ(d.proposal, Alpha, K) - LogPriorQ(q, Alpha, K) +
                             LogDirichletDensity(d.backward, q) -
                             LogDirichletDensity(d.forward, d.proposal);
    accept = std::log(d.u) < log_ratio;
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
    for (int64_t k = 0; k < K; ++k) q[k] = d.proposal[k];
  if (log_like != nullptr) *log_like = logs[accept ? 0 : 1];
  return accept;
}

// Whether the likelihoods of a draft are formed: when it is judged, or when its log
// likelihood is asked for. The ancestries they are formed at: the proposal (or the current
// vector, when not judged) and the current vector.
bool NeedsLikelihoods(const MarginalDraft& d, const double* log_like) {
  return d.judged || log_like != nullptr;
}

}  // namespace

double MarginalQLogLike(int64_t i, CopiesView Genotype, const double* Q, const double* P,
                        double* scratch) {
  const double* q = Q + QIndex(i, 0);
  double logs[2];
  MarginalLogLikeDifference(Genotype, q, q, P, i, KernelRoom(scratch), logs);
  return logs[1];
}

bool MarginalQStep(int64_t i, int iter, CopiesView Genotype, double* Q, const double* P,
                   const double* Alpha, MarginalQState& state, double* scratch,
                   double* log_like) {
  const MarginalDraft d = DraftMarginalQ(i, iter, Q, state, scratch);
  double logs[2] = {0.0, 0.0};
  if (NeedsLikelihoods(d, log_like)) {
    const double* q = Q + QIndex(i, 0);
    MarginalLogLikeDifference(Genotype, d.judged ? d.proposal : q, q, P, i, KernelRoom(scratch),
                              logs);
  }
  return FinishMarginalQ(d, iter, Q, Alpha, state, logs, log_like);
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
    const int64_t K = MAXPOPS;
    int64_t taken = 0, seen = 0;
    // Groups of up to kMarginalGroup individuals: each drafts its move, the likelihoods of
    // the group are formed together, and each finishes its move with them. An individual
    // touches only its own vector, state and stream, so the group changes no value.
    for (int64_t first = begin; first < end; first += kMarginalGroup) {
      const int64_t last = first + kMarginalGroup < end ? first + kMarginalGroup : end;
      MarginalDraft drafts[kMarginalGroup];
      bool fixed[kMarginalGroup];  // set by the population prior: the likelihood alone
      const double* a[kMarginalGroup];
      const double* b[kMarginalGroup];
      int64_t inds[kMarginalGroup];
      int slot[kMarginalGroup];  // each individual's place among those formed, or -1
      int n = 0;
      for (int64_t i = first; i < last; ++i) {
        const int64_t t = i - first;
        const double* log_like = log_likes != nullptr ? log_likes + i : nullptr;
        const double* q = Q + QIndex(i, 0);
        fixed[t] = USEPOPINFO && Individuals[i].popflag != 0;
        drafts[t] = fixed[t] ? MarginalDraft{} : DraftMarginalQ(i, iter, Q, state, own + 3 * K * t);
        drafts[t].i = i;
        slot[t] = -1;
        if (fixed[t] ? log_like != nullptr : NeedsLikelihoods(drafts[t], log_like)) {
          slot[t] = n;
          a[n] = drafts[t].judged ? drafts[t].proposal : q;
          b[n] = q;
          inds[n] = i;
          ++n;
        }
      }
      double logs[2 * kMarginalGroup];
      if (n > 0) MarginalLogLikesOfGroup(Genotype, a, b, P, inds, n, KernelRoom(own), logs);
      for (int64_t i = first; i < last; ++i) {
        const int64_t t = i - first;
        double* log_like = log_likes != nullptr ? log_likes + i : nullptr;
        const double* values = slot[t] >= 0 ? logs + 2 * slot[t] : nullptr;
        if (fixed[t]) {
          if (log_like != nullptr) *log_like = values[1];
          continue;
        }
        const double none[2] = {0.0, 0.0};
        taken += FinishMarginalQ(drafts[t], iter, Q, Alpha, state,
                                 values != nullptr ? values : none, log_like);
        ++seen;
      }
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
