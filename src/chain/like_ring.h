// The likelihood ring: threads of their own that each form the likelihood of one iteration's
// Q and P (LikelihoodThread) while the next iterations run, with the queue of what each
// likelihood in flight goes into once formed. Results come back in iteration order: Start
// hands a new likelihood to the thread after the newest, TakeOldest waits for the oldest and
// gives it with its destinations, so a thread of the ring is never handed a second state
// before its first has been taken.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/model.h"
#include "sampler/origins_parallel.h"

struct LikeRing {
  // What the likelihood of one iteration goes into, noted while it is in flight.
  struct Destination {
    bool sums = false;   // the sums of its iteration took 0 in its place
    int64_t trend = -1;  // its place in the trend record, or -1
  };

  // Starts depth threads (none for 0); only on an empty ring.
  void Open(int depth);
  int Depth() const { return static_cast<int>(threads_.size()); }
  int64_t InFlight() const { return count_; }
  bool Full() const { return count_ == Depth(); }

  // Copies Q and P and starts forming their likelihood over Genotype on the thread after the
  // newest in flight; the ring must not be full. Gives the destination of the new likelihood,
  // to be filled in by the caller until the next Start or TakeOldest.
  Destination& Start(CopiesView Genotype, const double* Q, const double* P);
  // The newest likelihood in flight; the ring must not be empty.
  Destination& Newest();
  // Waits for the oldest likelihood in flight, gives its value and destinations, and frees
  // its thread; the ring must not be empty.
  double TakeOldest(Destination* where);

 private:
  // Entry n of the queue (n = 0 the oldest) is at (head_ + n) % Depth(), and is formed by the
  // thread of the same index.
  std::vector<std::unique_ptr<LikelihoodThread>> threads_;
  std::vector<Destination> queue_;
  int64_t head_ = 0, count_ = 0;
};
