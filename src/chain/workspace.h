// Everything the steps of an iteration work in, owned by the chain: sized once when the model
// is allocated (SizeWorkspace) and the threads are started (StartChain), then only reused, so
// that no step allocates inside an iteration and none keeps buffers of its own between calls.
// The steps receive the pool and their part of the workspace as parameters.
#pragma once

#include <memory>

#include "base/model.h"
#include "base/thread_pool.h"
#include "chain/like_ring.h"
#include "linkage/forward_backward.h"
#include "linkage/linkage_updates.h"
#include "sampler/ancestry.h"
#include "sampler/freqs.h"
#include "sampler/freqscorr.h"
#include "sampler/origins_parallel.h"

struct Workspace {
  // The threads of the chain (none on one thread), and the plan of the origin update on them
  // (the offsets of its chunks in the one stream, its per-thread scratch and origin counts).
  std::unique_ptr<ThreadPool> pool;
  std::unique_ptr<OriginPlan> origin_plan;
  // The rooms of the frequency, ancestry, drift and linkage updates; the per-thread parts are
  // indexed by the thread's number (each linkage room with its thread's store of keep
  // probabilities, which lives as long as the chain).
  FreqsRoom freqs;
  DriftRoom drift;
  AncestryRoom ancestry;
  LinkageRooms linkage;
  // The scratch of the marginal ancestry move: MarginalQScratchSize() doubles per thread.
  ModelArray<double> marginal;
  // Its log likelihood of each individual, when the iteration's likelihood is taken from it.
  ModelArray<double> marginal_likes;
  // The threads that form likelihoods beside the iterations (see Chain::overlap_like).
  LikeRing like_ring;
};

// Sizes the rooms of the steps the parameters call for, for the current model and the given
// threads; false when a room cannot be had.
bool SizeWorkspace(Workspace& work, int threads);
