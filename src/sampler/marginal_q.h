// Marginal ancestry move (key MARGINALQ): a Metropolis-Hastings step on each individual's
// ancestry vector Q[i] whose target is the posterior of Q[i] given the allele frequencies with
// the origins summed out,
//
//   pi(q) ∝ prod over observed copies of (sum_k q_k P[l][k][allele]) * prod_k q_k^(Alpha_k - 1),
//
// the Dirichlet(Alpha) prior exactly as the Gibbs ancestry draw samples it, with no floor
// under the components. (The Alpha update reads the components through a floor of 1e-50; that
// is its own reading of Q, not the conditional of Q. A move whose prior took the floor would
// be flat below it where the true prior climbs as q_k^(Alpha_k - 1), so at small Alpha it
// would lift the components that the Gibbs draw leaves below 1e-50, and Alpha with them.) The
// proposal is Dirichlet(beta(q)) with beta_k(q) = max(c_i q_k, kMarginalQMinShape), centred on
// the current vector; c_i is tuned per individual during the burn-in only, toward an
// acceptance rate of 30 %, and fixed afterwards, so the collected iterations run one fixed
// kernel.
//
// Tiny components: the proposal is drawn in log space (log gamma variates, normalised by their
// log sum), so no component underflows on the way. The move acts only on the set S of vectors
// whose every component is at least kMarginalQTiny (where every logarithm is finite): a
// proposal outside S is refused, and an individual whose current vector lies outside S (a
// Gibbs draw can leave one there, even at exactly 0, when Alpha is small) is left alone in that
// iteration. Why the posterior is kept: between two vectors q, q' of S the move is
// Metropolis-Hastings with the ratio pi(q') g(q' -> q) / (pi(q) g(q -> q')), the proposal's
// densities included because it is not symmetric, so the flows q -> q' and q' -> q are equal;
// between S and the rest there is no flow in either direction. Detailed balance holds for
// every pair, so pi is kept on the whole simplex, not only on S.
//
// Random numbers: each individual draws from a stream of its own keyed by (seed, iteration,
// individual), apart from the process-wide source, so that the results do not depend on the
// order in which, or the thread on which, the individuals are taken.
#pragma once

#include <cstdint>

#include "base/model.h"

class ThreadPool;

// Smallest shape of a proposal component (keeps the proposal able to move a component that is
// nearly 0 back up).
constexpr double kMarginalQMinShape = 0.1;
// Smallest ancestry component the move proposes or moves from.
constexpr double kMarginalQTiny = 1e-300;
// Individuals per piece of the move handed out on threads: four (a pass over the genotypes
// each, the four side by side in the likelihood kernel's group), so that on many threads the
// last pieces end together.
constexpr int64_t kMarginalQPieceInds = 4;
// Acceptance rate the burn-in tuning aims at.
constexpr double kMarginalQTarget = 0.3;
// Range of the tuned concentration c_i.
constexpr double kMarginalQMinConc = 1.0;
constexpr double kMarginalQMaxConc = 1e9;

struct MarginalQState {
  uint64_t seed = 0;
  ModelArray<double> log_conc;  // ln c_i, per individual
  ModelArray<int64_t> accepted;  // accepted proposals, per individual, after the burn-in
  ModelArray<int64_t> proposed;  // proposals made, per individual, after the burn-in
};

// Whether the run uses the move: MARGINALQ on, in the admixture model without linkage.
bool MarginalQActive();

// Starts each c_i at the number of the individual's observed allele copies (at least
// kMarginalQMinConc) and zeroes the counts; seed keys the streams. The arrays of the state
// must hold NUMINDS entries.
void StartMarginalQ(MarginalQState& state, CopiesView Genotype, uint64_t seed);

// The doubles of scratch that one thread of the move takes: 3 * MAXPOPS for each individual
// of a group of the likelihood kernel (kMarginalGroup), and the kernel's room
// (MarginalRoomSize).
int64_t MarginalQScratchSize();

// The move for one individual in iteration iter; scratch holds MarginalQScratchSize() doubles
// of the caller's (one block per thread). Touches nothing but Q[i] and the state's entries of i, so
// individuals may run side by side. Returns whether the proposal was accepted.
// With log_like, the log likelihood of the individual's genotypes at its vector after the
// move goes there (origins summed out, as the kernel forms it: one running product over the
// individual's copies, folded as the move folds it).
bool MarginalQStep(int64_t i, int iter, CopiesView Genotype, double* Q, const double* P,
                   const double* Alpha, MarginalQState& state, double* scratch,
                   double* log_like = nullptr);
// That log likelihood at the individual's current vector, from its own pass; scratch as for
// MarginalQStep.
double MarginalQLogLike(int64_t i, CopiesView Genotype, const double* Q, const double* P,
                        double* scratch);

// One sweep over the individuals (those whose Q is set by their population prior excepted),
// on the threads of the pool when one is given: scratch then holds MarginalQScratchSize()
// doubles for each of its threads, otherwise one such block. The result does not depend on the pool.
// With log_likes (NUMINDS entries), every individual's log likelihood at its vector after the
// sweep goes to log_likes[i], those the move leaves alone included: the ln likelihood of the
// data given Q and P is then their sum, in the order of the individuals.
void UpdateQMarginal(CopiesView Genotype, double* Q, const double* P, const double* Alpha,
                     int iter, const IndRecord* Individuals, MarginalQState& state,
                     double* scratch, ThreadPool* pool = nullptr, double* log_likes = nullptr);

// Log density of the Dirichlet(beta) distribution at x (dimension MAXPOPS).
double LogDirichletDensity(const double* beta, const double* x);
