// The origin update on the thread pool: chunks of lines at known offsets of the one stream.
#include "sampler/origins_parallel.h"

#include <algorithm>
#include <cmath>

#include "numeric/random.h"
#include "run/model.h"
#include "run/params.h"
#include "sampler/kernels.h"

namespace {

// Copies per chunk at least, so that the jump to its start (256 steps of the state) and the
// hand-over cost little beside its draws.
constexpr int64_t kChunkCopies = 8192;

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
  plan.uniforms.assign(static_cast<size_t>(threads),
                       std::vector<double>(static_cast<size_t>(2 * L)));
  plan.partial.assign(static_cast<size_t>(threads),
                      std::vector<double>(static_cast<size_t>(std::max(MAXPOPS, 1))));
  if (threads <= 1) {
    plan.totals.assign(static_cast<size_t>(4 * L), 0.0);
    plan.stash.assign(static_cast<size_t>(2 * L), 0.0);
    return;
  }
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
}

double UpdateOriginsInOrder(OriginPlan& plan, int* Z, const double* Q, const double* P,
                            const int* Genotype, bool like) {
  const int64_t num_lines = static_cast<int64_t>(NUMINDS) * LINES;
  const int64_t* offsets = plan.line_offsets.data();
  LikeFold fold;
  const int64_t paired =
      DrawOriginPairs(Z, Q, P, Genotype, 0, num_lines, plan.uniforms[0].data(),
                      plan.totals.data(), plan.stash.data(), like, fold, nullptr, offsets);
  DrawOriginLines(Z, Q, P, Genotype, paired, num_lines, plan.uniforms[0].data(),
                  plan.partial[0].data(), like, fold, nullptr, offsets);
  return fold.logs + std::log(fold.product);
}

double UpdateOriginsOnPool(ThreadPool& pool, OriginPlan& plan, int* Z, const double* Q,
                           const double* P, const int* Genotype, bool like) {
  const int64_t num_lines = static_cast<int64_t>(NUMINDS) * LINES;
  const RandomState start = CurrentRandomState();
  plan.next.store(0);
  double likelihood = 0.0;
  const int folder = pool.Size() - 1;

  pool.RunOnAll([&](int thread) {
    if (like && thread == folder) likelihood = OriginLikelihood(Genotype, Q, P);
    double* u = plan.uniforms[thread].data();
    double* partial = plan.partial[thread].data();
    LikeFold unused;
    for (;;) {
      const int64_t chunk = plan.next.fetch_add(1, std::memory_order_relaxed);
      if (chunk >= plan.chunks) break;
      RandomState stream = start;
      ApplyRandomJump(stream, plan.jumps[chunk]);
      const int64_t first = chunk * plan.lines_per_chunk;
      const int64_t end = std::min(first + plan.lines_per_chunk, num_lines);
      const int64_t paired = DrawOriginPairs(Z, Q, P, Genotype, first, end, u, nullptr, nullptr,
                                             false, unused, &stream, plan.line_offsets.data());
      DrawOriginLines(Z, Q, P, Genotype, paired, end, u, partial, false, unused, &stream,
                      plan.line_offsets.data());
    }
  });

  RandomState end_state = start;
  ApplyRandomJump(end_state, plan.jump_all);
  SetRandomState(end_state);
  return likelihood;
}

int LikelihoodDepth(int threads) { return threads < 4 ? 0 : std::min(4, threads / 4); }

LikelihoodThread::LikelihoodThread() : thread_(&LikelihoodThread::Work, this) {}

LikelihoodThread::~LikelihoodThread() {
  stop_.store(true, std::memory_order_relaxed);
  posted_.fetch_add(1, std::memory_order_release);
  posted_.notify_one();
  thread_.join();
}

void LikelihoodThread::Start(const int* Genotype, const double* Q, const double* P) {
  genotype_ = Genotype;
  q_.assign(Q, Q + QIndex(NUMINDS, 0));
  p_.assign(P, P + PIndex(NUMLOCI, 0, 0));
  posted_.fetch_add(1, std::memory_order_release);
  posted_.notify_one();
}

double LikelihoodThread::Wait() {
  const uint64_t want = posted_.load(std::memory_order_relaxed);
  for (uint64_t now = done_.load(std::memory_order_acquire); now != want;
       now = done_.load(std::memory_order_acquire))
    done_.wait(now, std::memory_order_acquire);
  return result_;
}

void LikelihoodThread::Work() {
  uint64_t seen = 0;
  for (;;) {
    posted_.wait(seen, std::memory_order_acquire);
    const uint64_t now = posted_.load(std::memory_order_acquire);
    if (now == seen) continue;
    seen = now;
    if (stop_.load(std::memory_order_relaxed)) return;
    result_ = OriginLikelihood(genotype_, q_.data(), p_.data());
    done_.store(seen, std::memory_order_release);
    done_.notify_one();
  }
}
