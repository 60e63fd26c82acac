// The thread pool: every index handed out once, on the thread that owns its block, step after
// step on the same threads; errors thrown on a worker reach the caller.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/thread_pool.h"

namespace {

TEST(ThreadPool, ParallelForCoversEveryIndexOnceInOrderedBlocks) {
  const int sizes[] = {1, 2, 3, 8};
  const int64_t counts[] = {0, 1, 5, 1000};
  for (int size : sizes) {
    ThreadPool pool(size);
    ASSERT_EQ(pool.Size(), size);
    for (int64_t n : counts) {
      std::vector<int> hits(static_cast<size_t>(n), 0);
      std::vector<int> owner(static_cast<size_t>(n), -1);
      std::vector<int64_t> begins(static_cast<size_t>(size), -1), ends(static_cast<size_t>(size), -1);
      pool.ParallelFor(n, [&](int64_t begin, int64_t end, int thread) {
        begins[thread] = begin;
        ends[thread] = end;
        for (int64_t i = begin; i < end; ++i) {
          ++hits[i];
          owner[i] = thread;
        }
      });
      for (int64_t i = 0; i < n; ++i) EXPECT_EQ(hits[i], 1) << size << " " << n << " " << i;
      // Block t follows block t - 1 and they cover 0 .. n - 1; sizes differ by at most one.
      int64_t next = 0;
      for (int t = 0; t < size; ++t) {
        EXPECT_EQ(begins[t], next) << size << " " << n << " " << t;
        next = ends[t];
        EXPECT_LE(ends[t] - begins[t], n / size + 1);
        EXPECT_GE(ends[t] - begins[t], n / size);
      }
      EXPECT_EQ(next, n);
      for (int64_t i = 1; i < n; ++i) EXPECT_LE(owner[i - 1], owner[i]);
    }
  }
}

TEST(ThreadPool, ManyStepsRunOnTheSameThreads) {
  // The workers persist: thousands of steps see only Size() distinct threads, the caller as
  // thread 0, and each step sees every write of the step before.
  ThreadPool pool(4);
  std::vector<std::thread::id> ids(4);
  std::set<std::thread::id> seen;
  std::vector<int64_t> value(4, 0);
  for (int step = 0; step < 3000; ++step) {
    pool.RunOnAll([&](int thread) {
      ids[thread] = std::this_thread::get_id();
      // Thread t reads what thread (t + 1) % 4 wrote in the step before.
      const int64_t before = value[(thread + 1) % 4];
      EXPECT_EQ(before, step);
      (void)before;
    });
    for (std::thread::id id : ids) seen.insert(id);
    pool.RunOnAll([&](int thread) { value[thread] = step + 1; });
  }
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_EQ(ids[0], std::this_thread::get_id());
}

TEST(ThreadPool, StepsRunOnTheActiveThreadsAlone) {
  // A pool of 5 run on 5, 2, 1, 3 and 5 threads in turn, many steps each: every step calls
  // threads 0 .. active - 1 once each and no other, and its blocks cover every index once.
  ThreadPool pool(5);
  EXPECT_EQ(pool.Capacity(), 5);
  for (int active : {5, 2, 1, 3, 5, 0, 9}) {
    pool.SetActive(active);
    const int expect = active < 1 ? 1 : (active > 5 ? 5 : active);
    EXPECT_EQ(pool.Size(), expect);
    EXPECT_EQ(pool.Capacity(), 5);
    for (int step = 0; step < 500; ++step) {
      std::vector<std::atomic<int>> calls(5);
      pool.RunOnAll([&](int thread) { ++calls[thread]; });
      for (int t = 0; t < 5; ++t) ASSERT_EQ(calls[t].load(), t < expect ? 1 : 0) << active;
      std::vector<int> hits(37, 0);
      pool.ParallelFor(37, [&](int64_t begin, int64_t end, int thread) {
        EXPECT_LT(thread, expect);
        for (int64_t i = begin; i < end; ++i) ++hits[i];
      });
      for (int h : hits) ASSERT_EQ(h, 1) << active;
    }
  }
}

TEST(ThreadPool, ErrorOnAWorkerReachesTheCallerAndThePoolGoesOn) {
  for (int size : {1, 3}) {
    ThreadPool pool(size);
    std::atomic<int> calls{0};
    EXPECT_THROW(pool.RunOnAll([&](int thread) {
      ++calls;
      if (thread == size - 1) throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_EQ(calls.load(), size);  // every thread finished its call first
    int64_t sum = 0;
    std::atomic<int64_t> total{0};
    pool.ParallelFor(100, [&](int64_t begin, int64_t end, int) {
      for (int64_t i = begin; i < end; ++i) total += i;
    });
    sum = total.load();
    EXPECT_EQ(sum, 4950);
  }
}

TEST(ThreadPool, AvailableCoresFollowsTheAffinity) {
  const int all = AvailableCores();
  EXPECT_GE(all, 1);
  // A thread bound to one of the cores counts one.
  int counted = -1;
  std::thread bound([&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    int first = 0;
    while (!CPU_ISSET(first, &set)) ++first;
    CPU_ZERO(&set);
    CPU_SET(first, &set);
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof set, &set), 0);
    counted = AvailableCores();
  });
  bound.join();
  EXPECT_EQ(counted, 1);
}

// Pieces go to whichever thread comes for them: every index once, for every piece size and
// count, step after step, between steps of the other kind, and a worker held back past a step
// (here: asleep while the caller finishes every piece) sits it out without touching it.
TEST(ThreadPool, PiecesCoverEveryIndexOnceWhoeverTakesThem) {
  for (int size : {1, 2, 3, 8}) {
    ThreadPool pool(size);
    for (int round = 0; round < 200; ++round) {
      const int64_t n = (round * 37) % 301;
      const int64_t grain = 1 + round % 7;
      std::vector<std::atomic<int>> hits(static_cast<size_t>(n));
      for (auto& h : hits) h.store(0);
      std::atomic<int64_t> pieces{0};
      ParallelForPieces(&pool, n, grain, [&](int64_t begin, int64_t end, int thread) {
        EXPECT_GE(thread, 0);
        EXPECT_LT(thread, size);
        EXPECT_TRUE(end - begin == grain || end == n) << begin << " " << end;
        pieces.fetch_add(1);
        for (int64_t i = begin; i < end; ++i) hits[i].fetch_add(1);
      });
      for (int64_t i = 0; i < n; ++i) ASSERT_EQ(hits[i].load(), 1) << size << " " << n << " " << i;
      if (size > 1 && n > grain) {
        EXPECT_EQ(pieces.load(), (n + grain - 1) / grain);
      }
      // A step of the other kind in between: every thread takes its block.
      std::vector<int> ran(static_cast<size_t>(size), 0);
      pool.RunOnAll([&](int thread) { ran[thread] = 1; });
      for (int t = 0; t < size; ++t) ASSERT_EQ(ran[t], 1);
    }
  }
  // The caller takes every piece while the workers are slow to start: the step ends without
  // them, and the next step still runs every one.
  ThreadPool pool(4);
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> calls{0};
    pool.RunOnThoseWhoCome([&](int thread) {
      calls.fetch_add(1);
      if (thread != 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    });
    EXPECT_GE(calls.load(), 1);
    EXPECT_LE(calls.load(), 4);
  }
  std::vector<int> ran(4, 0);
  pool.RunOnAll([&](int thread) { ran[thread] = 1; });
  EXPECT_EQ(ran, std::vector<int>(4, 1));
}

// An error thrown on whichever thread takes a piece reaches the caller, and the pool goes on.
TEST(ThreadPool, ErrorInAPieceReachesTheCaller) {
  ThreadPool pool(3);
  EXPECT_THROW(ParallelForPieces(&pool, 100, 5,
                                 [&](int64_t begin, int64_t, int) {
                                   if (begin == 50) throw std::runtime_error("piece");
                                 }),
               std::runtime_error);
  std::atomic<int64_t> sum{0};
  ParallelForPieces(&pool, 100, 5, [&](int64_t begin, int64_t end, int) {
    for (int64_t i = begin; i < end; ++i) sum.fetch_add(i);
  });
  EXPECT_EQ(sum.load(), 4950);
}

}  // namespace
