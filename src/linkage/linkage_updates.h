// Ancestry, origin and recombination-rate updates of the linkage model. keep (optional): the
// run's store of keep probabilities (linkage/forward_backward.h), which lives as long as the
// chain; without it each call keeps its own.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "base/model.h"
#include "linkage/forward_backward.h"
#include "numeric/jump.h"
#include "numeric/random.h"

class ThreadPool;

// What one thread of a linkage update works in: the forward table, the working space of
// Forward and Backward and one ancestry vector in one block, and keep probabilities of its
// own (thread 0 uses the caller's store when it gives one). Each on cache lines of its own, as
// its thread writes the keep probabilities' bookkeeping in every pass.
struct alignas(64) LinkageRoom {
  ModelArray<double> block;
  KeepProbs keep;
};
// What the linkage updates work in, sized once by SizeLinkageRooms for a number of threads:
// one room per thread, indexed by the thread's number, and per individual the state of the
// stream at its backward pass, the proposed rate, the uniform of its acceptance, its log
// likelihoods under the current and the proposed rate, its ancestry proposal [i][k], whether
// the rate proposal lies within the bounds, whether it is held at its population, whether its
// proposal was taken, and the draws before its backward pass (N + 1 entries); the jumps over
// the backward passes made so far, one per count of draws.
struct LinkageRooms {
  std::vector<LinkageRoom> threads;
  std::vector<RandomState> starts;
  ModelArray<double> proposed, uniform, likes, next, proposals;
  ModelArray<char> in_bounds, held, taken;
  ModelArray<int64_t> offsets;
  std::vector<std::pair<int64_t, RandomJump>> jumps;
};
// Sizes the rooms for the current data and the given threads; false when they cannot be had.
bool SizeLinkageRooms(LinkageRooms& rooms, int threads);

// The individuals' passes run on pool when one is given (and the results are the same on any
// number of threads); rooms (when given) are sized by SizeLinkageRooms for at least the
// pool's threads, and without them each update takes its own for the call.
double UpdateZandR(CopiesRef Z, double* SiteProbs, const double* Q, const double* P,
                   CopiesView Genotype, double* R, const double* MapDistances, int iter,
                   const double* PhaseInfo, CopiesRef ZDraw, const int* PhaseModel,
                   KeepProbs* keep = nullptr, ThreadPool* pool = nullptr,
                   LinkageRooms* rooms = nullptr);
double UpdateZandSingleR(CopiesRef Z, double* SiteProbs, const double* Q, const double* P,
                         CopiesView Genotype, double* R, const double* MapDistances, int iter,
                         const double* PhaseInfo, CopiesRef ZDraw, const int* PhaseModel,
                         KeepProbs* keep = nullptr, ThreadPool* pool = nullptr,
                         LinkageRooms* rooms = nullptr);
void UpdateQMetroRecombine(CopiesView Genotype, double* Q, const double* P, const double* Alpha,
                           int iter, const IndRecord* Individuals, const double* MapDistances,
                           const double* R, const double* PhaseInfo, const int* PhaseModel,
                           KeepProbs* keep = nullptr, ThreadPool* pool = nullptr,
                           LinkageRooms* rooms = nullptr, bool q_given = false);

// Random-walk proposal of a recombination rate: a normal step of sd LOG10RPROPSD on log10 x,
// reflected off LOG10RMIN and LOG10RMAX. A step long enough to leave the range even after both
// reflections gives *inBounds = false, and the update refuses it without evaluating it.
double ProposeRecombRate(double x, bool* inBounds);
// Reflects a proposed log10 rate once off each bound, the lower one first.
double ReflectLog10R(double y);
