// The origin update on the thread pool: chunks of lines at known offsets of the one stream.
#include "sampler/origins_parallel.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "numeric/random.h"
#include "run/model.h"
#include "run/params.h"
#include "sampler/kernels.h"

namespace {

// Copies per chunk at least, so that the jump to its start (256 steps of the state) and the
// hand-over cost little beside its draws.
constexpr int64_t kChunkCopies = 8192;

// Folds the probabilities of every chunk that is complete and next in order, unless another
// thread is folding. A chunk completed while the folding thread lets go of the lock is seen
// by the check after it.
void FoldReady(OriginPlan& plan, LikeFold& fold) {
  for (;;) {
    if (!plan.fold_lock.try_lock()) return;
    int64_t f = plan.folded.load(std::memory_order_relaxed);
    while (f < plan.chunks && plan.done[f % plan.slots].load(std::memory_order_acquire) == f + 1) {
      const double* t = plan.records.data() + (f % plan.slots) * plan.slot_room;
      const int64_t first = f * plan.lines_per_chunk;
      const int64_t end = std::min(first + plan.lines_per_chunk,
                                   static_cast<int64_t>(plan.line_offsets.size()) - 1);
      const int64_t n = plan.line_offsets[end] - plan.line_offsets[first];
      for (int64_t x = 0; x < n; ++x) fold.Add(t[x]);
      plan.done[f % plan.slots].store(0, std::memory_order_relaxed);
      ++f;
      plan.folded.store(f, std::memory_order_release);
    }
    plan.fold_lock.unlock();
    if (!(f < plan.chunks && plan.done[f % plan.slots].load(std::memory_order_acquire) == f + 1))
      return;
  }
}

}  // namespace

void MakeOriginPlan(OriginPlan& plan, const int* Genotype, int threads) {
  const int64_t L = NUMLOCI;
  const int64_t num_lines = static_cast<int64_t>(NUMINDS) * LINES;
  plan.threads = threads;
  // Enough copies per chunk, and at least four chunks per thread when the data allow, so
  // that the threads share out the work evenly; always whole pairs of lines.
  int64_t lines = L > 0 ? (kChunkCopies + L - 1) / L : 1;
  const int64_t per_thread = (num_lines + 4 * int64_t{threads} - 1) / (4 * int64_t{threads});
  lines = std::min(lines, per_thread);
  lines = std::max<int64_t>(2, lines + (lines % 2));
  plan.lines_per_chunk = lines;
  plan.chunks = (num_lines + lines - 1) / lines;
  plan.line_offsets.assign(static_cast<size_t>(num_lines + 1), 0);
  for (int64_t c = 0; c < num_lines; ++c)
    plan.line_offsets[c + 1] = plan.line_offsets[c] + ObservedCopies(Genotype + c * L);
  plan.jumps.resize(static_cast<size_t>(plan.chunks));
  ThreadPool* pool = ChainPool();
  auto make_jumps = [&](int64_t begin, int64_t end, int) {
    for (int64_t k = begin; k < end; ++k)
      plan.jumps[k] = MakeRandomJump(static_cast<uint64_t>(plan.line_offsets[k * lines]));
  };
  if (pool != nullptr)
    pool->ParallelFor(plan.chunks, make_jumps);
  else
    make_jumps(0, plan.chunks, 0);
  plan.jump_all = MakeRandomJump(static_cast<uint64_t>(plan.line_offsets[num_lines]));
  plan.uniforms.assign(static_cast<size_t>(threads), std::vector<double>(static_cast<size_t>(2 * L)));
  plan.partial.assign(static_cast<size_t>(threads),
                      std::vector<double>(static_cast<size_t>(std::max(MAXPOPS, 1))));
  plan.slots = std::min<int64_t>(plan.chunks, 2 * int64_t{threads} + 2);
  plan.slot_room = lines * L;
  plan.records.clear();
  plan.done.reset(new std::atomic<int64_t>[static_cast<size_t>(std::max<int64_t>(plan.slots, 1))]);
  for (int64_t s = 0; s < plan.slots; ++s) plan.done[s].store(0);
}

double UpdateOriginsOnPool(ThreadPool& pool, OriginPlan& plan, int* Z, const double* Q,
                           const double* P, const int* Genotype, bool like) {
  const int64_t num_lines = static_cast<int64_t>(NUMINDS) * LINES;
  // The probability slots are sized at the first update that needs them.
  if (like && plan.records.empty())
    plan.records.assign(static_cast<size_t>(plan.slots * plan.slot_room), 0.0);
  const RandomState start = CurrentRandomState();
  plan.next.store(0);
  plan.folded.store(0);
  for (int64_t s = 0; s < plan.slots; ++s) plan.done[s].store(0);
  LikeFold fold;

  pool.RunOnAll([&](int thread) {
    double* u = plan.uniforms[thread].data();
    double* partial = plan.partial[thread].data();
    LikeFold unused;
    for (;;) {
      const int64_t chunk = plan.next.fetch_add(1, std::memory_order_relaxed);
      if (chunk >= plan.chunks) break;
      const int64_t slot = chunk % plan.slots;
      // The slot is free once the chunk that held it before has been folded.
      if (like)
        while (plan.folded.load(std::memory_order_acquire) + plan.slots <= chunk) {
          FoldReady(plan, fold);
          std::this_thread::yield();
        }
      RandomState stream = start;
      ApplyRandomJump(stream, plan.jumps[chunk]);
      const int64_t first = chunk * plan.lines_per_chunk;
      const int64_t end = std::min(first + plan.lines_per_chunk, num_lines);
      double* record = like ? plan.records.data() + slot * plan.slot_room : nullptr;
      const int64_t paired = DrawOriginPairs(Z, Q, P, Genotype, first, end, u, nullptr, nullptr,
                                             like, unused, &stream, record);
      DrawOriginLines(Z, Q, P, Genotype, paired, end, u, partial, like, unused, &stream,
                      like ? record + (plan.line_offsets[paired] - plan.line_offsets[first])
                           : nullptr);
      if (like) {
        plan.done[slot].store(chunk + 1, std::memory_order_release);
        FoldReady(plan, fold);
      }
    }
  });
  if (like) FoldReady(plan, fold);  // every chunk is complete: nothing else folds now

  RandomState end_state = start;
  ApplyRandomJump(end_state, plan.jump_all);
  SetRandomState(end_state);
  return fold.logs + std::log(fold.product);
}
