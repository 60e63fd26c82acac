/*
 * Runs a circular queue in which each slot pairs a thread with its destination: Start fills the
 * slot after the newest, and TakeOldest empties the one at head_.
 */
#include "chain/like_ring.h"

#include <new>
#include <system_error>

void LikeRing::Open(int depth) {
  // A thread the system cannot start leaves the ring with those started before it.
  try {
    for (int d = 0; d < depth; ++d) threads_.push_back(std::make_unique<LikelihoodThread>());
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  // Sized by the threads that did start, so both vectors share indices.
  queue_.assign(threads_.size(), Destination{});
  head_ = count_ = 0;
}

LikeRing::Destination& LikeRing::Start(CopiesView Genotype, const double* Q, const double* P) {
  // With depth 3, head_ 2 and count_ 2 this gives slot 1; a ring of depth 0 counts as full, so no
  // modulo by zero.
  const int64_t slot = (head_ + count_) % Depth();
  threads_[static_cast<size_t>(slot)]->Start(Genotype, Q, P);
  queue_[static_cast<size_t>(slot)] = Destination{};
  ++count_;
  return queue_[static_cast<size_t>(slot)];
}

LikeRing::Destination& LikeRing::Newest() {
  return queue_[static_cast<size_t>((head_ + count_ - 1) % Depth())];
}

double LikeRing::TakeOldest(Destination* where) {
  const size_t slot = static_cast<size_t>(head_);
  const double like = threads_[slot]->Wait();
  *where = queue_[slot];
  queue_[slot] = Destination{};
  head_ = (head_ + 1) % Depth();
  --count_;
  return like;
}
