// Updates of the linkage model: the Metropolis independence update of each ancestry row, and
// the joint draw of each individual's origins by forward-backward sampling followed by a
// Metropolis update of the recombination rate (one per individual, or one shared).
#include "linkage/linkage_updates.h"

#include <algorithm>
#include <cmath>
#include <optional>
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

// The parts of one thread's block: the forward table, the working space of Forward and
// Backward, one ancestry vector; and the keep probabilities it uses.
struct ThreadParts {
  double* table;
  double* forward;
  double* backward;
  double* q;
  KeepProbs* keep;
};

// Thread `thread`'s parts of the rooms; thread 0 takes the caller's keep probabilities when
// given.
ThreadParts PartsOf(LinkageRooms& rooms, int thread, KeepProbs* keep) {
  LinkageRoom& room = rooms.threads[static_cast<size_t>(thread)];
  ThreadParts t;
  t.table = room.block.data();
  t.forward = t.table + ForwardTableSize();
  t.backward = t.forward + ForwardScratchSize();
  t.q = t.backward + BackwardScratchSize();
  t.keep = (thread == 0 && keep != nullptr) ? keep : &room.keep;
  return t;
}

// The caller's rooms, or rooms for this call (for the pool's threads) in own.
LinkageRooms& RoomsFor(LinkageRooms* rooms, LinkageRooms& own, ThreadPool* pool,
                       const char* warning) {
  if (rooms != nullptr) return *rooms;
  if (!SizeLinkageRooms(own, PoolThreads(pool))) {
    Message("%s", warning);
    Kill();
  }
  return own;
}

// The pool on which the individuals run in blocks, each block from its own place in the one
// stream, or null when they run in one block on the calling thread, drawing from the
// process-wide source itself: on one thread, and while forced values of the test hook stand at
// the head of the source, where a thread's stream would skip them.
ThreadPool* BlocksOn(ThreadPool* pool) {
  return PoolThreads(pool) > 1 && !ForcedRandomPending() ? pool : nullptr;
}

// The jump over an individual's backward pass, made once for each count that occurs.
const RandomJump& JumpOver(std::vector<std::pair<int64_t, RandomJump>>& made, int64_t draws) {
  for (const auto& entry : made)
    if (entry.first == draws) return entry.second;
  made.emplace_back(draws, MakeRandomJump(static_cast<uint64_t>(draws)));
  return made.back().second;
}

}  // namespace

bool SizeLinkageRooms(LinkageRooms& rooms, int threads) {
  const int64_t K = MAXPOPS;
  const int64_t N = NUMINDS;
  bool ok = true;
  const int64_t block = ForwardTableSize() + ForwardScratchSize() + BackwardScratchSize() + K;
  const int64_t proposals = CheckedProduct({N, K}, ok);
  if (!ok || block < 0) return false;
  try {
    rooms.threads.clear();
    rooms.threads.resize(static_cast<size_t>(std::max(threads, 1)));
    rooms.starts.assign(static_cast<size_t>(N), RandomState{});
    rooms.jumps.clear();
    rooms.jumps.reserve(4);
  } catch (const std::exception&) {
    return false;
  }
  for (LinkageRoom& room : rooms.threads)
    if (!AllocateArray(room.block, block)) return false;
  return AllocateArray(rooms.proposed, N) && AllocateArray(rooms.uniform, N) &&
         AllocateArray(rooms.likes, N) && AllocateArray(rooms.next, N) &&
         AllocateArray(rooms.proposals, proposals) && AllocateArray(rooms.in_bounds, N) &&
         AllocateArray(rooms.held, N) && AllocateArray(rooms.taken, N) &&
         AllocateArray(rooms.offsets, N + 1);
}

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

double UpdateZandR(CopiesRef Z, double* SiteProbs, const double* Q, const double* P,
                   CopiesView Genotype, double* R, const double* MapDistances, int iter,
                   const double* PhaseInfo, CopiesRef ZDraw, const int* PhaseModel, KeepProbs* keep,
                   ThreadPool* pool, LinkageRooms* rooms) {
  LinkageRooms own;
  LinkageRooms& w =
      RoomsFor(rooms, own, pool, "WARNING: unable to allocate array space in UpdateZandR\n");
  const int64_t K = MAXPOPS;
  const int64_t N = NUMINDS;
  // In the order of the stream, each individual takes its backward pass's draws, then the
  // proposal of its rate, then (when the proposal lies within the bounds) the uniform of its
  // acceptance; only the backward draws need the pass itself. In one block the individuals
  // draw all three in that order as they go. In blocks on the pool the stream is walked first,
  // jumping over each pass and drawing the rest, and the passes then run from their recorded
  // states.
  ThreadPool* blocks = BlocksOn(pool);
  const bool in_order = blocks == nullptr;
  if (!in_order) {
    for (int64_t i = 0; i < N; ++i) {
      RandomState state = CurrentRandomState();
      w.starts[static_cast<size_t>(i)] = state;
      ApplyRandomJump(state, JumpOver(w.jumps, BackwardDraws(static_cast<int>(i), PhaseModel)));
      SetRandomState(state);
      bool inBounds;
      w.proposed[i] = ProposeRecombRate(R[i], &inBounds);
      w.in_bounds[i] = inBounds;
      if (inBounds) w.uniform[i] = RandomReal(0.0, 1.0);
    }
  }
  ParallelFor(blocks, N, [&](int64_t begin, int64_t end, int thread) {
    const ThreadParts t = PartsOf(w, thread, keep);
    for (int64_t i = begin; i < end; ++i) {
      const int ind = static_cast<int>(i);
      const double* row = Q + QIndex(i, 0);
      for (int64_t k = 0; k < K; ++k) t.q[k] = row[k];
      RandomState stream{};
      std::optional<ThreadStream> hold;
      if (!in_order) {
        stream = w.starts[static_cast<size_t>(i)];
        hold.emplace(stream);
      }
      const double like = Forward(t.q, P, Genotype, R[i], ind, t.table, MapDistances,
                                  PhaseInfo, PhaseModel, t.forward, t.keep);
      Backward(Z, SiteProbs, t.q, R[i], ind, MapDistances, t.table, iter, ZDraw, PhaseInfo, P,
               Genotype, PhaseModel, t.backward, t.keep);
      if (in_order) {
        bool inBounds;
        w.proposed[i] = ProposeRecombRate(R[i], &inBounds);
        w.in_bounds[i] = inBounds;
      }
      w.likes[i] = like;
      if (!w.in_bounds[i]) continue;
      const double newlike = Forward(t.q, P, Genotype, w.proposed[i], ind, t.table,
                                     MapDistances, PhaseInfo, PhaseModel, t.forward, t.keep);
      const double u = in_order ? RandomReal(0.0, 1.0) : w.uniform[i];
      if (u < std::exp(newlike - like)) {
        R[i] = w.proposed[i];
        w.likes[i] = newlike;
      }
    }
  });
  // Summed in the order of the individuals.
  double total = 0.0;
  for (int64_t i = 0; i < N; ++i) total += w.likes[i];
  return total;
}

double UpdateZandSingleR(CopiesRef Z, double* SiteProbs, const double* Q, const double* P,
                         CopiesView Genotype, double* R, const double* MapDistances, int iter,
                         const double* PhaseInfo, CopiesRef ZDraw, const int* PhaseModel,
                         KeepProbs* keep, ThreadPool* pool, LinkageRooms* rooms) {
  LinkageRooms own;
  LinkageRooms& w = RoomsFor(rooms, own, pool,
                             "WARNING: unable to allocate array space in UpdateZandSingleR\n");
  const int64_t K = MAXPOPS;
  const int64_t N = NUMINDS;
  bool inBounds;
  const double proposed = ProposeRecombRate(R[0], &inBounds);
  // The backward passes take all the draws between the proposal and the acceptance, a known
  // number per individual: in blocks on the pool, each block of individuals starts its part
  // of the stream at its offset; in one block they draw from the source as they go.
  ThreadPool* blocks = BlocksOn(pool);
  const RandomState start = CurrentRandomState();
  if (blocks != nullptr) {
    w.offsets[0] = 0;
    for (int64_t i = 0; i < N; ++i)
      w.offsets[i + 1] = w.offsets[i] + BackwardDraws(static_cast<int>(i), PhaseModel);
  }
  double* current = w.likes.data();
  double* next = w.next.data();
  ParallelFor(blocks, N, [&](int64_t begin, int64_t end, int thread) {
    const ThreadParts t = PartsOf(w, thread, keep);
    RandomState stream = start;
    std::optional<ThreadStream> hold;
    if (blocks != nullptr) {
      JumpRandomState(stream, static_cast<uint64_t>(w.offsets[begin]));
      hold.emplace(stream);
    }
    for (int64_t i = begin; i < end; ++i) {
      const int ind = static_cast<int>(i);
      const double* row = Q + QIndex(i, 0);
      for (int64_t k = 0; k < K; ++k) t.q[k] = row[k];
      current[i] = Forward(t.q, P, Genotype, R[i], ind, t.table, MapDistances, PhaseInfo,
                           PhaseModel, t.forward, t.keep);
      Backward(Z, SiteProbs, t.q, R[i], ind, MapDistances, t.table, iter, ZDraw, PhaseInfo, P,
               Genotype, PhaseModel, t.backward, t.keep);
      if (inBounds)
        next[i] = Forward(t.q, P, Genotype, proposed, ind, t.table, MapDistances, PhaseInfo,
                          PhaseModel, t.forward, t.keep);
    }
  });
  if (blocks != nullptr) {
    RandomState after = start;
    JumpRandomState(after, static_cast<uint64_t>(w.offsets[N]));
    SetRandomState(after);
  }
  // Summed in the order of the individuals.
  double sumCurrent = 0.0, sumProposed = 0.0;
  for (int64_t i = 0; i < N; ++i) {
    sumCurrent += current[i];
    if (inBounds) sumProposed += next[i];
  }
  if (inBounds && RandomReal(0.0, 1.0) < std::exp(sumProposed - sumCurrent)) R[0] = proposed;
  for (int i = 1; i < NUMINDS; ++i) R[i] = R[0];
  // The likelihood of the origins just drawn, i.e. under the rate before the update.
  return sumCurrent;
}

void UpdateQMetroRecombine(CopiesView Genotype, double* Q, const double* P, const double* Alpha,
                           int iter, const IndRecord* Individuals, const double* MapDistances,
                           const double* R, const double* PhaseInfo, const int* PhaseModel,
                           KeepProbs* keep, ThreadPool* pool, LinkageRooms* rooms,
                           bool q_given) {
  LinkageRooms own;
  LinkageRooms& w = RoomsFor(rooms, own, pool,
                             "WARNING: error in assigning memory in function UpdateQMetro\n");
  const int64_t K = MAXPOPS;
  const int64_t N = NUMINDS;
  double* alpha = PartsOf(w, 0, keep).q;
  for (int64_t k = 0; k < K; ++k) alpha[k] = Alpha[k];
  // Every individual draws its proposal and then the uniform of its acceptance, in order;
  // neither depends on the likelihoods, which are then formed on the pool's threads.
  double* proposals = w.proposals.data();
  double* uniform = w.uniform.data();
  char* held = w.held.data();
  char* taken = w.taken.data();
  for (int64_t i = 0; i < N; ++i) {
    taken[i] = 0;
    double* row = Q + QIndex(i, 0);
    const IndRecord& ind = Individuals[i];
    // A flagged individual is held at its labelled population (a label out of range carries
    // no usable prior and is updated like any other individual).
    held[i] = USEPOPINFO && ind.popflag != 0 && ind.pop >= 1 && ind.pop <= MAXPOPS;
    if (held[i]) {
      for (int64_t k = 0; k < K; ++k) row[k] = (k == ind.pop - 1) ? 1.0 : 0.0;
      continue;
    }
    RDirichlet(alpha, MAXPOPS, proposals + i * K);
    uniform[i] = RandomReal(0.0, 1.0);
  }
  ParallelFor(pool, N, [&](int64_t begin, int64_t end, int thread) {
    const ThreadParts t = PartsOf(w, thread, keep);
    for (int64_t i = begin; i < end; ++i) {
      if (held[i]) continue;
      const int ind = static_cast<int>(i);
      double* row = Q + QIndex(i, 0);
      const double* proposal = proposals + i * K;
      if (iter == 0 && !q_given)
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
