// Updates of the linkage model: the Metropolis independence update of each ancestry row, and
// the joint draw of each individual's origins by forward-backward sampling followed by a
// Metropolis update of the recombination rate (one per individual, or one shared).
#include "linkage/linkage_updates.h"

#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "base/message.h"
#include "base/thread_pool.h"
#include "linkage/forward_backward.h"
#include "numeric/jump.h"
#include "numeric/random.h"

namespace {

// ln 10 to the precision the rate scale has always used.
constexpr double kLn10 = 2.30259;

// Scratch shared by every individual of one update: the forward table, the ancestry vectors
// and the working space of Forward and Backward, obtained in one block.
struct LinkageScratch {
  std::vector<double> block;
  double* table = nullptr;
  double* forward = nullptr;
  double* backward = nullptr;
  double* vectors = nullptr;  // nvectors vectors of MAXPOPS doubles
  // The keep probabilities of the update, when the caller keeps none for the run.
  KeepProbs own_keep;
  KeepProbs* keep = nullptr;
};

void AllocateScratch(LinkageScratch& s, int nvectors, KeepProbs* keep, const char* warning) {
  s.keep = keep != nullptr ? keep : &s.own_keep;
  const int64_t K = MAXPOPS;
  const int64_t table = ForwardTableSize(), forward = ForwardScratchSize();
  const int64_t backward = BackwardScratchSize();
  bool ok = true;
  const int64_t size = table + forward + backward + CheckedProduct({nvectors, K}, ok);
  try {
    if (!ok || size < 0) throw std::bad_alloc();
    s.block.assign(static_cast<size_t>(size), 0.0);
  } catch (const std::bad_alloc&) {
    Message("%s", warning);
    Kill();
  } catch (const std::length_error&) {
    Message("%s", warning);
    Kill();
  }
  s.table = s.block.data();
  s.forward = s.table + table;
  s.backward = s.forward + forward;
  s.vectors = s.backward + backward;
}

// The scratch of a thread of the chain's pool other than the caller: kept by the thread for
// the run (its buffers only grow), with keep probabilities of its own.
LinkageScratch& WorkerScratch(int nvectors, const char* warning) {
  thread_local LinkageScratch scratch;
  AllocateScratch(scratch, nvectors, nullptr, warning);
  return scratch;
}

// Whether the passes of the individuals run on the chain's threads: forced values of the test
// hook stand at the head of the process-wide source, where a thread's stream would skip them.
bool OnThreads() { return ChainThreads() > 1 && !ForcedRandomPending(); }

// The state of the stream at the start of each individual's backward pass when the passes
// follow one another from start, and the state after the last.
std::vector<int64_t> BackwardOffsets(const int* PhaseModel) {
  std::vector<int64_t> offsets(static_cast<size_t>(NUMINDS) + 1, 0);
  for (int i = 0; i < NUMINDS; ++i) offsets[i + 1] = offsets[i] + BackwardDraws(i, PhaseModel);
  return offsets;
}

// The jump over an individual's backward pass, made once for each count that occurs.
const RandomJump& JumpOver(std::vector<std::pair<int64_t, RandomJump>>& made, int64_t draws) {
  for (const auto& entry : made)
    if (entry.first == draws) return entry.second;
  made.emplace_back(draws, MakeRandomJump(static_cast<uint64_t>(draws)));
  return made.back().second;
}

}  // namespace

double ReflectLog10R(double y) {
  if (y < LOG10RMIN) y = 2.0 * LOG10RMIN - y;
  if (y > LOG10RMAX) y = 2.0 * LOG10RMAX - y;
  return y;
}

double ProposeRecombRate(double x, bool* inBounds) {
  const double y = ReflectLog10R(RNormal(std::log(x) / kLn10, LOG10RPROPSD));
  *inBounds = y >= LOG10RMIN && y <= LOG10RMAX;
  return std::exp(y * kLn10);
}

double UpdateZandR(int* Z, double* SiteProbs, const double* Q, const double* P,
                   const int* Genotype, double* R, const double* MapDistances, int iter,
                   const double* PhaseInfo, int* ZDraw, const int* PhaseModel, KeepProbs* keep) {
  const char* warning = "WARNING: unable to allocate array space in UpdateZandR\n";
  LinkageScratch s;
  AllocateScratch(s, 1, keep, warning);
  double* q = s.vectors;
  const int64_t K = MAXPOPS;
  double total = 0.0;
  if (OnThreads()) {
    // In the order of the stream, each individual takes its backward pass's draws, then the
    // proposal of its rate, then (when the proposal lies within the bounds) the uniform of
    // its acceptance; only the backward draws need the pass itself. So the stream is walked
    // first, jumping over each pass and drawing the rest, and the passes then run on the
    // chain's threads, each from its recorded state.
    const int64_t N = NUMINDS;
    std::vector<RandomState> starts(static_cast<size_t>(N));
    std::vector<double> proposed(static_cast<size_t>(N)), uniform(static_cast<size_t>(N));
    std::vector<char> in_bounds(static_cast<size_t>(N));
    std::vector<double> likes(static_cast<size_t>(N));
    std::vector<std::pair<int64_t, RandomJump>> jumps;
    for (int64_t i = 0; i < N; ++i) {
      RandomState state = CurrentRandomState();
      starts[i] = state;
      ApplyRandomJump(state, JumpOver(jumps, BackwardDraws(static_cast<int>(i), PhaseModel)));
      SetRandomState(state);
      bool inBounds;
      proposed[i] = ProposeRecombRate(R[i], &inBounds);
      in_bounds[i] = inBounds;
      if (inBounds) uniform[i] = RandomReal(0.0, 1.0);
    }
    ParallelFor(N, [&](int64_t begin, int64_t end, int thread) {
      LinkageScratch& t = thread == 0 ? s : WorkerScratch(1, warning);
      double* tq = t.vectors;
      for (int64_t i = begin; i < end; ++i) {
        const int ind = static_cast<int>(i);
        const double* row = Q + QIndex(i, 0);
        for (int64_t k = 0; k < K; ++k) tq[k] = row[k];
        RandomState stream = starts[i];
        ThreadStream hold(stream);
        const double like = Forward(tq, P, Genotype, R[i], ind, t.table, MapDistances,
                                    PhaseInfo, PhaseModel, t.forward, t.keep);
        Backward(Z, SiteProbs, tq, R[i], ind, MapDistances, t.table, iter, ZDraw, PhaseInfo, P,
                 Genotype, PhaseModel, t.backward, t.keep);
        likes[i] = like;
        if (!in_bounds[i]) continue;
        const double newlike = Forward(tq, P, Genotype, proposed[i], ind, t.table,
                                       MapDistances, PhaseInfo, PhaseModel, t.forward, t.keep);
        if (uniform[i] < std::exp(newlike - like)) {
          R[i] = proposed[i];
          likes[i] = newlike;
        }
      }
    });
    for (int64_t i = 0; i < N; ++i) total += likes[i];
    return total;
  }
  for (int i = 0; i < NUMINDS; ++i) {
    const double* row = Q + QIndex(i, 0);
    for (int64_t k = 0; k < K; ++k) q[k] = row[k];
    const double like = Forward(q, P, Genotype, R[i], i, s.table, MapDistances, PhaseInfo,
                                PhaseModel, s.forward, s.keep);
    Backward(Z, SiteProbs, q, R[i], i, MapDistances, s.table, iter, ZDraw, PhaseInfo, P,
             Genotype, PhaseModel, s.backward, s.keep);
    bool inBounds;
    const double proposed = ProposeRecombRate(R[i], &inBounds);
    if (!inBounds) {
      total += like;
      continue;
    }
    const double newlike = Forward(q, P, Genotype, proposed, i, s.table, MapDistances,
                                   PhaseInfo, PhaseModel, s.forward, s.keep);
    if (RandomReal(0.0, 1.0) < std::exp(newlike - like)) {
      R[i] = proposed;
      total += newlike;
    } else {
      total += like;
    }
  }
  return total;
}

double UpdateZandSingleR(int* Z, double* SiteProbs, const double* Q, const double* P,
                         const int* Genotype, double* R, const double* MapDistances, int iter,
                         const double* PhaseInfo, int* ZDraw, const int* PhaseModel,
                         KeepProbs* keep) {
  const char* warning = "WARNING: unable to allocate array space in UpdateZandSingleR\n";
  LinkageScratch s;
  AllocateScratch(s, 1, keep, warning);
  double* q = s.vectors;
  const int64_t K = MAXPOPS;
  bool inBounds;
  const double proposed = ProposeRecombRate(R[0], &inBounds);
  double sumCurrent = 0.0, sumProposed = 0.0;
  if (OnThreads()) {
    // The backward passes take all the draws between the proposal and the acceptance, a known
    // number per individual: each block of individuals starts its part of the stream at its
    // offset. The likelihoods are summed afterwards in the order of the individuals.
    const int64_t N = NUMINDS;
    const std::vector<int64_t> offsets = BackwardOffsets(PhaseModel);
    std::vector<double> current(static_cast<size_t>(N)), next(static_cast<size_t>(N));
    const RandomState start = CurrentRandomState();
    ParallelFor(N, [&](int64_t begin, int64_t end, int thread) {
      LinkageScratch& t = thread == 0 ? s : WorkerScratch(1, warning);
      double* tq = t.vectors;
      RandomState stream = start;
      JumpRandomState(stream, static_cast<uint64_t>(offsets[begin]));
      ThreadStream hold(stream);
      for (int64_t i = begin; i < end; ++i) {
        const int ind = static_cast<int>(i);
        const double* row = Q + QIndex(i, 0);
        for (int64_t k = 0; k < K; ++k) tq[k] = row[k];
        current[i] = Forward(tq, P, Genotype, R[i], ind, t.table, MapDistances, PhaseInfo,
                             PhaseModel, t.forward, t.keep);
        Backward(Z, SiteProbs, tq, R[i], ind, MapDistances, t.table, iter, ZDraw, PhaseInfo, P,
                 Genotype, PhaseModel, t.backward, t.keep);
        if (inBounds)
          next[i] = Forward(tq, P, Genotype, proposed, ind, t.table, MapDistances, PhaseInfo,
                            PhaseModel, t.forward, t.keep);
      }
    });
    RandomState after = start;
    JumpRandomState(after, static_cast<uint64_t>(offsets[N]));
    SetRandomState(after);
    for (int64_t i = 0; i < N; ++i) {
      sumCurrent += current[i];
      if (inBounds) sumProposed += next[i];
    }
  } else {
    for (int i = 0; i < NUMINDS; ++i) {
      const double* row = Q + QIndex(i, 0);
      for (int64_t k = 0; k < K; ++k) q[k] = row[k];
      sumCurrent += Forward(q, P, Genotype, R[i], i, s.table, MapDistances, PhaseInfo,
                            PhaseModel, s.forward, s.keep);
      Backward(Z, SiteProbs, q, R[i], i, MapDistances, s.table, iter, ZDraw, PhaseInfo, P,
               Genotype, PhaseModel, s.backward, s.keep);
      if (inBounds)
        sumProposed += Forward(q, P, Genotype, proposed, i, s.table, MapDistances, PhaseInfo,
                               PhaseModel, s.forward, s.keep);
    }
  }
  if (inBounds && RandomReal(0.0, 1.0) < std::exp(sumProposed - sumCurrent)) R[0] = proposed;
  for (int i = 1; i < NUMINDS; ++i) R[i] = R[0];
  // The likelihood of the origins just drawn, i.e. under the rate before the update.
  return sumCurrent;
}

void UpdateQMetroRecombine(const int* Genotype, double* Q, const double* P, const double* Alpha,
                           int iter, const IndRecord* Individuals, const double* MapDistances,
                           const double* R, const double* PhaseInfo, const int* PhaseModel,
                           KeepProbs* keep) {
  const char* warning = "WARNING: error in assigning memory in function UpdateQMetro\n";
  LinkageScratch s;
  AllocateScratch(s, 1, keep, warning);
  const int64_t K = MAXPOPS;
  const int64_t N = NUMINDS;
  double* alpha = s.vectors;
  for (int64_t k = 0; k < K; ++k) alpha[k] = Alpha[k];
  // Every individual draws its proposal and then the uniform of its acceptance, in order;
  // neither depends on the likelihoods, which are then formed on the chain's threads.
  std::vector<double> proposals, uniform(static_cast<size_t>(N));
  std::vector<char> held(static_cast<size_t>(N)), taken(static_cast<size_t>(N), 0);
  bool size_ok = true;
  const int64_t proposal_size = CheckedProduct({N, K}, size_ok);
  try {
    if (!size_ok) throw std::bad_alloc();
    proposals.assign(static_cast<size_t>(proposal_size), 0.0);
  } catch (const std::exception&) {
    Message("%s", warning);
    Kill();
  }
  for (int64_t i = 0; i < N; ++i) {
    double* row = Q + QIndex(i, 0);
    const IndRecord& ind = Individuals[i];
    // A flagged individual is held at its labelled population (a label out of range carries
    // no usable prior and is updated like any other individual).
    held[i] = USEPOPINFO && ind.popflag != 0 && ind.pop >= 1 && ind.pop <= MAXPOPS;
    if (held[i]) {
      for (int64_t k = 0; k < K; ++k) row[k] = (k == ind.pop - 1) ? 1.0 : 0.0;
      continue;
    }
    RDirichlet(alpha, MAXPOPS, proposals.data() + i * K);
    uniform[i] = RandomReal(0.0, 1.0);
  }
  ParallelFor(N, [&](int64_t begin, int64_t end, int thread) {
    LinkageScratch& t = thread == 0 ? s : WorkerScratch(1, warning);
    for (int64_t i = begin; i < end; ++i) {
      if (held[i]) continue;
      const int ind = static_cast<int>(i);
      double* row = Q + QIndex(i, 0);
      const double* proposal = proposals.data() + i * K;
      if (iter == 0)
        for (int64_t k = 0; k < K; ++k) row[k] = 1.0 / MAXPOPS;
      const double newlike = Forward(proposal, P, Genotype, R[i], ind, t.table, MapDistances,
                                     PhaseInfo, PhaseModel, t.forward, t.keep);
      const double like = Forward(row, P, Genotype, R[i], ind, t.table, MapDistances,
                                  PhaseInfo, PhaseModel, t.forward, t.keep);
      if (uniform[i] < std::exp(newlike - like)) {
        for (int64_t k = 0; k < K; ++k) row[k] = proposal[k];
        taken[i] = 1;
      }
    }
  });
  int accepted = 0;
  for (int64_t i = 0; i < N; ++i) accepted += taken[i];
  // In 64 bits: METROFREQ may be any int.
  if (REPORTHITRATE && UPDATEFREQ > 0 && NUMINDS > 0 &&
      (static_cast<int64_t>(iter) - METROFREQ) / UPDATEFREQ < iter / UPDATEFREQ)
    Message("Acceptance rate in UpdateQMetro %1.3f\n",
            static_cast<double>(accepted) / NUMINDS);
}
