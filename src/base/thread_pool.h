// A pool of threads that lives as long as its owner: the threads are started once and wait
// between the parallel steps, so no step starts a thread of its own.
#pragma once
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

// The number of cores this process may run on (its CPU affinity), at least 1.
int AvailableCores();

class ThreadPool {
 public:
  // A pool of threads in all, the calling thread counted as thread 0 (threads - 1 are
  // started; 1 or less starts none and runs everything on the caller). When the system starts
  // fewer, the pool has those: Capacity() says how many.
  explicit ThreadPool(int threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // The threads a step runs on (Active, at most Capacity: the threads of the pool in all).
  int Size() const { return active_; }
  int Capacity() const { return size_; }
  // Sets the threads the next steps run on, 1 .. Capacity(); the others sleep through them.
  // Only between steps, from the thread that runs them.
  void SetActive(int threads);

  // Calls fn(thread) once on each thread 0 .. Size() - 1 and returns when every call has
  // returned. An exception thrown by a call is thrown again here, once all have returned (the
  // first one when several throw). Not to be called from within fn.
  template <class F>
  void RunOnAll(F&& fn) {
    Run(&Invoke<F>, &fn, false);
  }

  // Calls fn(thread) on the caller (thread 0) and on each worker of the first Size() that
  // comes for the step before the caller has returned from its own call; a worker the system
  // holds back past that point sits the step out, and the caller waits only for the workers
  // that came. For work shared out by the calls themselves (pieces taken from a counter), where
  // the caller's call alone would finish it. An exception is thrown again as by RunOnAll.
  template <class F>
  void RunOnThoseWhoCome(F&& fn) {
    Run(&Invoke<F>, &fn, true);
  }

  // Splits 0 .. n - 1 into Size() contiguous blocks, in order, and calls fn(begin, end,
  // thread) for block `thread` on that thread (empty blocks included).
  template <class F>
  void ParallelFor(int64_t n, F&& fn) {
    const int64_t parts = active_;
    RunOnAll([&](int thread) {
      const int64_t begin = n * thread / parts;
      const int64_t end = n * (thread + 1) / parts;
      fn(begin, end, thread);
    });
  }

 private:
  using Job = void (*)(void* context, int thread);
  template <class F>
  static void Invoke(void* context, int thread) {
    (*static_cast<std::remove_reference_t<F>*>(context))(thread);
  }
  void Run(Job job, void* context, bool those_who_come);
  void Work(int thread);
  void Call(int thread);
  // Whether a worker comes for step (RunOnThoseWhoCome) while it is open.
  bool Come(uint64_t step);

  int size_;
  int active_;
  std::vector<std::thread> workers_;
  Job job_ = nullptr;
  void* context_ = nullptr;
  // The step counter, raised by one for each step handed out, above the threads that step
  // runs on (the low kActiveBits bits): the workers wait on it, and a worker woken by a step
  // it has no part in reads that from the same word, whatever steps follow.
  // A step of RunOnThoseWhoCome has the bit kComeBit set in the counter as well.
  static constexpr int kActiveBits = 16;
  static constexpr uint64_t kComeBit = uint64_t{1} << kActiveBits;
  static constexpr int kStepShift = kActiveBits + 1;
  std::atomic<uint64_t> generation_{0};
  // Workers still busy with the step under way; the caller waits on it.
  std::atomic<int> busy_{0};
  // For RunOnThoseWhoCome: the step's number (low 32 bits of it) in the high word, whether the
  // caller has closed it (kClosed) and the workers that came before (the low bits): a worker
  // comes by raising the count while the number is its step's and the step is open, so that
  // one late for a step never touches it; the workers that came and have finished.
  static constexpr uint64_t kClosed = uint64_t{1} << 31;
  static constexpr uint64_t kCameMask = kClosed - 1;
  std::atomic<uint64_t> entry_{0};
  std::atomic<int> finished_{0};
  // Whether a thread that waits looks for a while before it sleeps (LookWhileEqual in the
  // source): only when the pool has no more threads than the process has cores. Set before
  // the workers read it.
  std::atomic<bool> look_{false};
  // Read by every worker woken, also by one sitting out the step under way, which the caller
  // does not wait for: so it is atomic.
  std::atomic<bool> stop_{false};
  std::mutex error_lock_;
  std::exception_ptr error_;
};

// The threads of pool, 1 without one.
inline int PoolThreads(const ThreadPool* pool) { return pool != nullptr ? pool->Size() : 1; }

// fn(begin, end, thread) over ordered blocks of 0 .. n - 1 on pool, or fn(0, n, 0) on the
// caller without one. The blocks are fixed by n and the thread count alone, so a step whose
// blocks do not share what they write gives the same result on any number of threads.
template <class F>
void ParallelFor(ThreadPool* pool, int64_t n, F&& fn) {
  if (pool == nullptr || pool->Size() == 1)
    fn(int64_t{0}, n, 0);
  else
    pool->ParallelFor(n, fn);
}

// fn(begin, end, thread) over the pieces [b, b + grain) of 0 .. n - 1 (the last one shorter),
// each piece taken by whichever thread of pool comes for it first, the caller among them, so
// that a thread the system holds back (a machine busy with other work) takes fewer pieces and
// the others go on with the rest; without a pool (or on one thread), fn(0, n, 0). For steps
// whose pieces write only what is their own and whose results do not depend on where the
// pieces begin and end (each item drawing from its own keyed stream, sums over blocks fixed
// apart from the pieces): which thread takes which piece then changes nothing.
template <class F>
void ParallelForPieces(ThreadPool* pool, int64_t n, int64_t grain, F&& fn) {
  if (pool == nullptr || pool->Size() == 1 || n <= grain) {
    fn(int64_t{0}, n, 0);
    return;
  }
  std::atomic<int64_t> next{0};
  pool->RunOnThoseWhoCome([&](int thread) {
    for (;;) {
      const int64_t begin = next.fetch_add(grain, std::memory_order_relaxed);
      if (begin >= n) return;
      fn(begin, begin + grain < n ? begin + grain : n, thread);
    }
  });
}