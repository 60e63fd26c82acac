// The origin update on the chain's thread pool, with the same origins and likelihood as the
// update on one thread.
//
// The lines are cut into chunks of whole pairs. Every observed copy takes one uniform in line
// order, and which copies are observed never changes during a run, so each chunk's first
// uniform lies at a fixed offset of the one stream: a thread starts a chunk from the state
// of the iteration's start jumped ahead by that offset; the threads take the chunks in turn.
// The likelihood is formed line by line (kernels.h): each chunk forms the values of its lines
// with their draws, and they are added in line order once every chunk is done.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "base/model.h"
#include "base/thread_pool.h"
#include "numeric/jump.h"
#include "sampler/freqs.h"

struct OriginPlan {
  int threads = 0;  // the pool size the plan was made for, 0 before it is made
  int64_t lines_per_chunk = 0;
  int64_t chunks = 0;
  // Observed copies before each line (num_lines + 1 entries) and the jump to each chunk.
  std::vector<int64_t> line_offsets;
  // The jump of the source by each line's observed copies, for the kernels that form their
  // draws themselves (MakeLineJumps; empty for short lines).
  std::vector<RandomJump> line_jumps;
  std::vector<RandomJump> jumps;
  RandomJump jump_all{};
  // Per thread: room for the draws of a group of lines of the vector kernels and the partial
  // sums of one copy. The draws' room comes untouched (ModelArray): the kernels that form
  // their draws themselves never use it, so its pages cost nothing.
  std::vector<ModelArray<double>> uniforms;
  std::vector<std::vector<double>> partial;
  // The log likelihood of each line, formed with its draws (one value per line, whichever
  // thread drew it), added in line order once every line is drawn.
  std::vector<double> line_like;
  // The lines of a group (KernelGroupLines) that the room above is sized for, 0 before.
  int64_t group_lines = 0;
  // The next chunk to be taken, and per thread whether it came for the chunks of the update
  // under way (a thread the system holds back until every chunk is taken sits it out, and its
  // allele counts are then not part of the sum).
  std::atomic<int64_t> next{0};
  std::vector<char> came;
  // The origin counts formed with the draws (MakeOriginCounts), sized once: per thread, the
  // allele counts [l][k][a] of the lines it drew (empty when they are not formed), and after
  // the update the parts that hold them (thread 0's first, then those of the other threads that
  // came), added up where they are used; the cluster counts [c][k] of every line;
  // per individual, whether its copies count for the allele counts.
  std::vector<std::vector<int>> allele_parts;
  std::vector<const int*> counted_parts;
  std::vector<int> line_counts;
  std::vector<char> allele_inds;
};

// What the origin update counts from the lines it draws, as bits: the allele counts (only
// where MakeOriginCounts made room for them) and the cluster counts of every line.
enum OriginCountBits { kCountAlleles = 1, kCountLines = 2 };

// Makes the plan for the recoded Genotype (its missing copies) and a pool of threads (or the
// calling thread alone, with threads 1: no jumps are then needed); the jumps are made on pool
// when one is given.
void MakeOriginPlan(OriginPlan& plan, CopiesView Genotype, int threads,
                    ThreadPool* pool = nullptr);

// Sizes the plan's origin counts: the cluster counts of every line always; with alleles, the
// allele counts per thread as well when their arrays together stay small beside Z (always on
// one thread, where they take the place of the frequency update's own); with PFROMPOPFLAGONLY
// only the individuals with popflag 1 count for the allele counts. Gives whether the allele
// counts are formed.
bool MakeOriginCounts(OriginPlan& plan, const IndRecord* Individuals, bool alleles);
// Sizes the plan's room for the vector kernels of the form in use (KernelGroupLines), when it
// was sized for another; the updates below call it themselves.
void FitOriginRoom(OriginPlan& plan);

// The counts formed by the last update that was asked for them: the allele counts [l][k][a]
// at (l * MAXPOPS + k) * MAXALLELES + a, as the frequency update counts them (null when the
// plan has no room for them; the threads' parts are added into thread 0's here, once), and
// the cluster counts [c][k] of every line c at c * MAXPOPS + k.
const int* OriginAlleleCounts(OriginPlan& plan);
const int* OriginLineCounts(const OriginPlan& plan);
// The allele counts as the parts of the threads that counted them (for UpdateP, which adds
// them up piece by piece; one part once OriginAlleleCounts has added them), or no parts when
// the plan has no room for them.
CountParts OriginAlleleCountParts(const OriginPlan& plan);

// UpdateZ (like false) or UpdateZAndLike (like true) by the plan, with the observed copies of
// each line and the scratch taken from it; counts (OriginCountBits) asks for the origin
// counts of the origins drawn. On a pool of more than one thread (the plan made for it) the
// chunks of lines are drawn on its threads, each from its offset of the one stream, and the
// process-wide source ends where the one-thread update leaves it; each thread counts the lines
// it draws into its own counts, whose sums (integers) are the same for any number of threads. Without a pool, or while forced values of
// the test hook wait at the head of the source (which a thread's stream would skip), the lines
// are the one block on the calling thread, drawn from the source itself, the likelihood
// folded in with the draws.
double UpdateOriginsWithPlan(ThreadPool* pool, OriginPlan& plan, CopiesRef Z, const double* Q,
                             const double* P, CopiesView Genotype, bool like, int counts = 0);
// The same on the calling thread, and on pool.
inline double UpdateOriginsInOrder(OriginPlan& plan, CopiesRef Z, const double* Q, const double* P,
                                   CopiesView Genotype, bool like, int counts = 0) {
  return UpdateOriginsWithPlan(nullptr, plan, Z, Q, P, Genotype, like, counts);
}
inline double UpdateOriginsOnPool(ThreadPool& pool, OriginPlan& plan, CopiesRef Z, const double* Q,
                                  const double* P, CopiesView Genotype, bool like,
                                  int counts = 0) {
  return UpdateOriginsWithPlan(&pool, plan, Z, Q, P, Genotype, like, counts);
}

// How many likelihoods a chain on `threads` threads forms at once beside its updates, each on
// a thread of its own taken from those threads: none below 6 threads (the chunks of the
// origin update then form it with their draws), then one for every 8 threads begun, up to 4. (The likelihood costs about a sixth
// of a one-thread iteration, so one thread of the ring keeps up with some 6 to 8 others.)
int LikelihoodDepth(int threads);

// A thread of its own that forms the likelihood of the origin update (OriginLikelihood) from
// copies of Q and P, so that the chain can go on to the next updates, which change Q and P,
// while the fixed-order running product runs: the thread is started once, and each Start hands
// it one state of Q and P.
class LikelihoodThread {
 public:
  // Started for the dimensions of the current model.
  LikelihoodThread();
  ~LikelihoodThread();
  LikelihoodThread(const LikelihoodThread&) = delete;
  LikelihoodThread& operator=(const LikelihoodThread&) = delete;

  // Copies Q and P and starts forming their likelihood over Genotype (which stays as it is).
  // The one before must have been waited for.
  void Start(CopiesView Genotype, const double* Q, const double* P);
  // The likelihood of the last Start, once formed.
  double Wait();

 private:
  void Work();

  // The copies of Q and P and the room of the fold, sized when the thread starts, for the
  // model of the run.
  std::vector<double> q_, p_, room_;
  CopiesView genotype_;
  double result_ = 0.0;
  // Raised by Start for each state handed over, and by the thread for each one done.
  std::atomic<uint64_t> posted_{0}, done_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
