// The thread pool: workers that sleep on a step counter between steps.
#include "base/thread_pool.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>

namespace {

// How long a thread that has done its part of a step looks for what it waits for (a worker
// for the next step, the caller for the last worker to finish) before it sleeps. The steps of
// an iteration follow one another within microseconds, and a sleeping thread takes tens of
// microseconds to wake (on a virtual machine especially), as long as a short step on many
// threads lasts; a thread that looks lets the others on its core run between its looks.
constexpr std::chrono::microseconds kLookTime{50};

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// The value of `value` once it differs from old, or after kLookTime the value it has then.
template <class T>
T LookWhileEqual(const std::atomic<T>& value, T old) {
  T now = value.load(std::memory_order_acquire);
  if (now != old) return now;
  const auto until = std::chrono::steady_clock::now() + kLookTime;
  for (;;) {
    for (int n = 0; n < 16; ++n) {
      Pause();
      now = value.load(std::memory_order_acquire);
      if (now != old) return now;
    }
    sched_yield();
    now = value.load(std::memory_order_acquire);
    if (now != old || std::chrono::steady_clock::now() >= until) return now;
  }
}

}  // namespace

int AvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? static_cast<int>(hardware) : 1;
}

ThreadPool::ThreadPool(int threads)
    : size_(std::clamp(threads, 1, (1 << kActiveBits) - 1)), active_(size_) {
  // More threads than cores: a thread that looks would hold a core that another needs.
  look_.store(size_ <= AvailableCores(), std::memory_order_relaxed);
  // A thread the system cannot start (its limits on threads or memory reached) ends the pool
  // where it stands: it has the threads started so far, which Capacity() gives.
  try {
    workers_.reserve(static_cast<size_t>(size_ - 1));
    for (int t = 1; t < size_; ++t) workers_.emplace_back(&ThreadPool::Work, this, t);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  size_ = static_cast<int>(workers_.size()) + 1;
  active_ = size_;
}

void ThreadPool::SetActive(int threads) { active_ = std::clamp(threads, 1, size_); }

ThreadPool::~ThreadPool() {
  stop_.store(true, std::memory_order_relaxed);
  generation_.fetch_add(uint64_t{1} << kStepShift, std::memory_order_release);
  generation_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void ThreadPool::Call(int thread) {
  try {
    job_(context_, thread);
  } catch (...) {
    std::lock_guard<std::mutex> hold(error_lock_);
    if (!error_) error_ = std::current_exception();
  }
}

void ThreadPool::Run(Job job, void* context, bool those_who_come) {
  if (active_ == 1) {
    job(context, 0);
    return;
  }
  job_ = job;
  context_ = context;
  error_ = nullptr;
  // The release on the counter publishes the job to the workers that see it raised. Only this
  // thread writes the counter, so a load and a store raise it.
  const uint64_t step = (generation_.load(std::memory_order_relaxed) >> kStepShift) + 1;
  if (those_who_come) {
    entry_.store((step & 0xffffffffu) << 32, std::memory_order_relaxed);
    finished_.store(0, std::memory_order_relaxed);
  } else {
    busy_.store(active_ - 1, std::memory_order_relaxed);
  }
  generation_.store((step << kStepShift) | (those_who_come ? kComeBit : 0) |
                        static_cast<uint64_t>(active_),
                    std::memory_order_release);
  generation_.notify_all();
  Call(0);
  const bool look = look_.load(std::memory_order_relaxed);
  if (those_who_come) {
    // Closed: no worker comes after this; wait for those that came.
    const uint64_t came = entry_.fetch_or(kClosed, std::memory_order_acq_rel) & kCameMask;
    for (int done = finished_.load(std::memory_order_acquire); done != static_cast<int>(came);
         done = finished_.load(std::memory_order_acquire)) {
      if (look) done = LookWhileEqual(finished_, done);
      if (done != static_cast<int>(came)) finished_.wait(done, std::memory_order_acquire);
    }
  } else {
    for (int left = busy_.load(std::memory_order_acquire); left != 0;
         left = busy_.load(std::memory_order_acquire)) {
      if (look) left = LookWhileEqual(busy_, left);
      if (left != 0) busy_.wait(left, std::memory_order_acquire);
    }
  }
  job_ = nullptr;
  context_ = nullptr;
  if (error_) {
    std::exception_ptr error = error_;
    error_ = nullptr;
    std::rethrow_exception(error);
  }
}

bool ThreadPool::Come(uint64_t step) {
  const uint64_t tag = (step & 0xffffffffu) << 32;
  uint64_t entry = entry_.load(std::memory_order_acquire);
  for (;;) {
    // Another step's number (a later one: this worker is late), or the step closed.
    if ((entry & ~(kClosed | kCameMask)) != tag || (entry & kClosed) != 0) return false;
    if (entry_.compare_exchange_weak(entry, entry + 1, std::memory_order_acq_rel,
                                     std::memory_order_acquire))
      return true;
  }
}

void ThreadPool::Work(int thread) {
  uint64_t seen = 0;
  const bool look = look_.load(std::memory_order_relaxed);
  // Whether this thread had a part in the last step it saw: one that sat it out (beyond the
  // threads of the step) sleeps at once, leaving its core to the threads that run.
  bool had_part = false;
  for (;;) {
    // The next step is looked for a while, then slept for (the caller's notify wakes it).
    uint64_t now = look && had_part ? LookWhileEqual(generation_, seen)
                                    : generation_.load(std::memory_order_acquire);
    if (now == seen) {
      generation_.wait(seen, std::memory_order_acquire);
      now = generation_.load(std::memory_order_acquire);
    }
    if (now == seen) continue;
    seen = now;
    if (stop_.load(std::memory_order_relaxed)) return;
    // A thread beyond the step's count sleeps through it: the caller does not wait for it.
    had_part = thread < static_cast<int>(now & ((uint64_t{1} << kActiveBits) - 1));
    if (!had_part) continue;
    if ((now & kComeBit) != 0) {
      // The job is read only once this worker has come: the caller waits for it from then on.
      if (!Come(now >> kStepShift)) continue;
      Call(thread);
      finished_.fetch_add(1, std::memory_order_acq_rel);
      finished_.notify_one();
      continue;
    }
    Call(thread);
    // The release publishes what the step wrote to the caller that sees the count reach 0.
    if (busy_.fetch_sub(1, std::memory_order_acq_rel) == 1) busy_.notify_one();
  }
}
