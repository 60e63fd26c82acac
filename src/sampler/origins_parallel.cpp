// The origin update on the thread pool: chunks of lines at known offsets of the one stream.
#include "sampler/origins_parallel.h"

#include <algorithm>
#include <cmath>

#include "base/model.h"
#include "base/params.h"
#include "numeric/random.h"
#include "sampler/kernels.h"

namespace {

// Copies per chunk at least, so that the jump to its start (256 steps of the state) and the
// hand-over cost little beside its draws.
constexpr int64_t kChunkCopies = 8192;

}  // namespace

void MakeOriginPlan(OriginPlan& plan, CopiesView Genotype, int threads, ThreadPool* pool) {
  const int64_t L = NUMLOCI;
  const int64_t num_lines = static_cast<int64_t>(NUMINDS) * LINES;
  plan.threads = threads;
  // Enough copies per chunk, and at least four chunks per thread when the data allow, so
  // that the threads share out the work evenly; always whole groups of the vector kernels'
  // lines (pairs at least). Where the chunks start leaves the draws as they are.
  const int64_t group = std::max<int64_t>(2, KernelGroupLines());
  int64_t lines = L > 0 ? (kChunkCopies + L - 1) / L : 1;
  const int64_t per_thread = (num_lines + 4 * int64_t{threads} - 1) / (4 * int64_t{threads});
  lines = std::min(lines, per_thread);
  lines = std::max(group, (lines + group - 1) / group * group);
  plan.lines_per_chunk = lines;
  plan.chunks = (num_lines + lines - 1) / lines;
  plan.line_offsets.assign(static_cast<size_t>(num_lines + 1), 0);
  for (int64_t c = 0; c < num_lines; ++c)
    plan.line_offsets[c + 1] = plan.line_offsets[c] + ObservedCopies(Genotype + c * L);
  plan.line_jumps = MakeLineJumps(plan.line_offsets.data(), num_lines);
  plan.uniforms.assign(static_cast<size_t>(threads), ModelArray<double>());
  plan.came.assign(static_cast<size_t>(std::max(threads, 1)), 0);
  plan.partial.assign(static_cast<size_t>(threads),
                      std::vector<double>(static_cast<size_t>(std::max(MAXPOPS, 1))));
  FitOriginRoom(plan);
  if (threads <= 1) return;
  plan.jumps.resize(static_cast<size_t>(plan.chunks));
  ParallelFor(pool, plan.chunks, [&](int64_t begin, int64_t end, int) {
    for (int64_t k = begin; k < end; ++k)
      plan.jumps[k] = MakeRandomJump(static_cast<uint64_t>(plan.line_offsets[k * lines]));
  });
  plan.jump_all = MakeRandomJump(static_cast<uint64_t>(plan.line_offsets[num_lines]));
}

bool MakeOriginCounts(OriginPlan& plan, const IndRecord* Individuals, bool alleles) {
  const int64_t K = MAXPOPS;
  const int64_t A = MAXALLELES;
  const int64_t L = NUMLOCI;
  const int64_t num_lines = static_cast<int64_t>(NUMINDS) * LINES;
  const int64_t threads = std::max(plan.threads, 1);
  plan.line_counts.assign(static_cast<size_t>(num_lines * K), 0);
  plan.allele_inds.clear();
  if (PFROMPOPFLAGONLY) {
    plan.allele_inds.resize(static_cast<size_t>(NUMINDS));
    for (int64_t i = 0; i < NUMINDS; ++i) plan.allele_inds[i] = Individuals[i].popflag == 1;
  }
  // Each thread's allele counts are as large as the counts themselves and are cleared and
  // summed in every update: worth it while all of them together are at most an eighth of Z.
  plan.allele_parts.clear();
  plan.counted_parts.clear();
  plan.counted_parts.reserve(static_cast<size_t>(threads));
  const bool room = alleles && (threads == 1 || 8 * threads * K * A <= num_lines);
  if (room)
    plan.allele_parts.assign(static_cast<size_t>(threads),
                             std::vector<int>(static_cast<size_t>(L * K * A)));
  return room;
}

void FitOriginRoom(OriginPlan& plan) {
  const int64_t group = KernelGroupLines();
  if (plan.group_lines == group) return;
  // The room of the vector kernels: the draws of a group of lines (one line at least), and
  // the lines' likelihoods.
  const size_t L = static_cast<size_t>(NUMLOCI);
  const size_t lines = static_cast<size_t>(std::max<int64_t>(group, 2));
  plan.group_lines = group;
  for (ModelArray<double>& u : plan.uniforms) ModelArray<double>(lines * L).swap(u);
  plan.line_like.assign(static_cast<size_t>(int64_t{NUMINDS} * LINES), 0.0);
}

const int* OriginAlleleCounts(OriginPlan& plan) {
  if (plan.allele_parts.empty()) return nullptr;
  int* sum = plan.allele_parts[0].data();
  const int64_t n = static_cast<int64_t>(plan.allele_parts[0].size());
  for (size_t t = 1; t < plan.counted_parts.size(); ++t) {
    const int* part = plan.counted_parts[t];
    for (int64_t c = 0; c < n; ++c) sum[c] += part[c];
  }
  plan.counted_parts.assign(1, sum);
  return sum;
}

CountParts OriginAlleleCountParts(const OriginPlan& plan) {
  if (plan.allele_parts.empty() || plan.counted_parts.empty()) return CountParts{};
  return CountParts{plan.counted_parts.data(), static_cast<int>(plan.counted_parts.size())};
}

const int* OriginLineCounts(const OriginPlan& plan) {
  return plan.line_counts.empty() ? nullptr : plan.line_counts.data();
}

namespace {

// Where thread `thread` counts the lines it draws for the counts asked for, or null for none.
const OriginTally* TallyFor(OriginPlan& plan, int thread, int counts, OriginTally& tally) {
  tally = OriginTally{};
  if ((counts & kCountAlleles) != 0 && static_cast<size_t>(thread) < plan.allele_parts.size()) {
    std::vector<int>& part = plan.allele_parts[static_cast<size_t>(thread)];
    // The draws add to these counts, so those of the update before must go first.
    std::fill(part.begin(), part.end(), 0);
    tally.alleles = part.data();
    if (!plan.allele_inds.empty()) tally.allele_inds = plan.allele_inds.data();
  }
  // One array serves all threads, because each line belongs to exactly one chunk and so is counted
  // by one thread.
  if ((counts & kCountLines) != 0 && !plan.line_counts.empty())
    tally.lines = plan.line_counts.data();
  // The result points into the caller's own tally, which must therefore outlive the draws that use
  // it.
  return (tally.alleles != nullptr || tally.lines != nullptr) ? &tally : nullptr;
}

}  // namespace

double UpdateOriginsWithPlan(ThreadPool* pool, OriginPlan& plan, CopiesRef Z, const double* Q,
                             const double* P, CopiesView Genotype, bool like, int counts) {
  FitOriginRoom(plan);
  const int64_t num_lines = static_cast<int64_t>(NUMINDS) * LINES;
  const int64_t* offsets = plan.line_offsets.data();
  const RandomJump* jumps = plan.line_jumps.empty() ? nullptr : plan.line_jumps.data();
  // In chunks on the pool's threads, or as the one block on this thread.
  ThreadPool* blocks = PoolThreads(pool) > 1 && plan.threads > 1 && !ForcedRandomPending()
                           ? pool
                           : nullptr;
  const int threads = PoolThreads(blocks);
  const RandomState start = CurrentRandomState();
  plan.next.store(0);
  double* line_like = like ? plan.line_like.data() : nullptr;
  // Every thread of the pool must have counts of its own for the allele counts.
  if (plan.allele_parts.size() < static_cast<size_t>(threads)) counts &= ~kCountAlleles;

  for (char& came : plan.came) came = 0;
  auto body = [&](int thread) {
    plan.came[static_cast<size_t>(thread)] = 1;
    OriginTally place;
    const OriginTally* tally = TallyFor(plan, thread, counts, place);
    double* u = plan.uniforms[thread].data();
    double* partial = plan.partial[thread].data();
    if (blocks == nullptr) {
      // The one block: every line in order from the source itself.
      const int64_t paired = DrawOriginGroups(Z, Q, P, Genotype, 0, num_lines, u, line_like,
                                              nullptr, offsets, tally, jumps);
      DrawOriginLines(Z, Q, P, Genotype, paired, num_lines, u, partial, line_like, nullptr,
                      offsets, tally);
      return;
    }
    for (;;) {
      const int64_t chunk = plan.next.fetch_add(1, std::memory_order_relaxed);
      if (chunk >= plan.chunks) break;
      RandomState stream = start;
      ApplyRandomJump(stream, plan.jumps[chunk]);
      const int64_t first = chunk * plan.lines_per_chunk;
      const int64_t end = std::min(first + plan.lines_per_chunk, num_lines);
      const int64_t paired = DrawOriginGroups(Z, Q, P, Genotype, first, end, u, line_like,
                                              &stream, offsets, tally, jumps);
      DrawOriginLines(Z, Q, P, Genotype, paired, end, u, partial, line_like, &stream, offsets,
                      tally);
    }
  };
  plan.counted_parts.clear();
  if (blocks == nullptr) {
    body(0);
    if ((counts & kCountAlleles) != 0) plan.counted_parts.push_back(plan.allele_parts[0].data());
    return like ? SumOfLines(line_like, 0, num_lines) : 0.0;
  }
  // The chunks go to the threads that come for them; the caller takes what is left.
  blocks->RunOnThoseWhoCome(body);

  if ((counts & kCountAlleles) != 0) {
    // The counts of the threads that came, thread 0's first (the caller always comes); their
    // sums (integers: the same whoever drew which line) are formed where they are used.
    for (int t = 0; t < threads; ++t)
      if (plan.came[static_cast<size_t>(t)])
        plan.counted_parts.push_back(plan.allele_parts[static_cast<size_t>(t)].data());
  }

  RandomState end_state = start;
  ApplyRandomJump(end_state, plan.jump_all);
  SetRandomState(end_state);
  return like ? SumOfLines(line_like, 0, num_lines) : 0.0;
}

// For example 5 threads give 0, 6 to 8 give 1, 9 give 2, and 25 or more give 4.
int LikelihoodDepth(int threads) { return threads < 6 ? 0 : std::min(4, (threads + 7) / 8); }

LikelihoodThread::LikelihoodThread()
    : q_(static_cast<size_t>(QIndex(NUMINDS, 0))),
      p_(static_cast<size_t>(PIndex(NUMLOCI, 0, 0))),
      room_(static_cast<size_t>(OriginLikeRoomSize())),
      thread_(&LikelihoodThread::Work, this) {}

// stop_ is set before posted_ is raised, so a thread that sees the new count sees the flag too.
// Raising the count is also what ends its wait; a likelihood already under way is finished before
// the join returns.
LikelihoodThread::~LikelihoodThread() {
  stop_.store(true, std::memory_order_relaxed);
  posted_.fetch_add(1, std::memory_order_release);
  posted_.notify_one();
  thread_.join();
}

void LikelihoodThread::Start(CopiesView Genotype, const double* Q, const double* P) {
  genotype_ = Genotype;
  // The room follows the data, which only tests and benchmarks change.
  const size_t room = static_cast<size_t>(OriginLikeRoomSize());
  if (room_.size() < room) room_.assign(room, 0.0);
  std::copy(Q, Q + q_.size(), q_.begin());
  std::copy(P, P + p_.size(), p_.begin());
  posted_.fetch_add(1, std::memory_order_release);
  posted_.notify_one();
}

// Waits until done_ has caught up with posted_; the acquire load then makes result_ visible. With
// no Start before it, both counts are 0 and it returns at once.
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
    result_ = OriginLikelihood(genotype_, q_.data(), p_.data(), room_.data());
    done_.store(seen, std::memory_order_release);
    done_.notify_one();
  }
}
