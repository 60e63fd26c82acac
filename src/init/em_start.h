// A start near the best mode (EMSTARTS): short runs of the EM algorithm of the admixture model
// (the ancestry Q and the frequencies P at their maximum likelihood with the origins summed
// out), each from a random start and accelerated by SQUAREM, of which the one of highest
// likelihood gives the chain its starting Q, P, origins and drifts. Only the start changes:
// the chain and its burn-in then run as always. Every start draws from a stream of its own,
// keyed by the seed and the start's number, so the starts give the same fits on any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "base/model.h"

class ThreadPool;

// Values below this are raised to it (and the rest scaled down) after every step, so that no
// ancestry or frequency reaches 0, from where EM could never bring it back.
constexpr double kEmFloor = 1e-6;

// One EM step from (Q, P) into (Q_next, P_next), in the layouts of base/model.h; gives the
// log likelihood at (Q, P). An individual without an observed copy keeps its row, a locus and
// cluster without one its frequencies. Allocates nothing: acc holds NUMLOCI * MAXPOPS *
// MAXALLELES doubles of scratch.
double EmStep(CopiesView Genotype, const int* NumAlleles, const double* Q, const double* P,
              double* Q_next, double* P_next, double* acc);

// Raises every value of the n at x to kEmFloor and scales them to sum to 1 (when they sum to
// anything at all).
void EmToSimplex(double* x, int64_t n);

// The M step of one locus and cluster: the n allele sums at sums (in order) made frequencies
// into next, or the old frequencies kept where the sums are all 0; then EmToSimplex.
void EmFrequencies(const double* sums, int64_t n, const double* old, double* next);

// The room of EmStepOnThreads, sized once for the data (SizeEmRoom): the loci in blocks of
// block_loci (fixed by NUMLOCI alone), each block's part of every individual's ancestry sums
// and log likelihood, scratch per thread (in the lanes form with the frequency sums of a
// whole block), the frequency sums (acc: in the lanes form the parts of the pieces of a step
// on groups, lane_slot doubles each, a piece a group of up to `groups` of a block's
// individuals; copy by copy at the places of P's layout), and the
// observed copies of each individual in each block (block b's at b * NUMINDS + i).
struct EmRoom {
  bool lanes = false;  // the lanes form: biallelic data of up to 4 copies per individual
  int64_t block_loci = 0, blocks = 0, scratch_size = 0;
  int64_t groups = 1, lane_slot = 0;
  int threads = 1;
  std::vector<double> q_parts, like_parts, like_inds, scratch, acc;
  std::vector<int64_t> block_seen;
};

// Sizes room for Genotype and up to `threads` threads; false when memory cannot be had.
bool SizeEmRoom(EmRoom& room, CopiesView Genotype, int threads);

// EmStep on the threads of pool (room sized for at least its threads): the same step, each
// block of loci a piece of its own and the blocks' parts added in block order, so that the
// result is the same bytes on any number of threads. It differs from EmStep only in the order
// of its sums (and, for biallelic data, in adding the copies of an allele at a locus at once).
// With `every` above 1 only the blocks 0, every, 2 every, ... are in play: the step is EmStep
// on the data of their loci alone (the ancestry from their copies, ln L over them), and the
// frequencies of the other loci in P_next are not written.
double EmStepOnThreads(CopiesView Genotype, const int* NumAlleles, const double* Q,
                       const double* P, double* Q_next, double* P_next, EmRoom& room,
                       ThreadPool* pool = nullptr, int64_t every = 1);

// Whether locus l is in play when the blocks of room are taken `every` apart.
inline bool EmLocusInPlay(const EmRoom& room, int64_t every, int64_t l) {
  return every <= 1 || (l / room.block_loci) % every == 0;
}

// The log likelihood at (Q, P), the sum over observed copies of ln sum_k Q[i][k] P[l][k][a].
double EmLikelihood(CopiesView Genotype, const double* Q, const double* P);

// One EM fit between its calls: the parameters (Q then P), the log likelihood at them, the
// steps taken, and whether a cycle gained less than the tolerance (the fit has settled).
// every: the fit is on the loci of every `every`-th block of the step's room alone (a
// screen: its ln L is over those loci, the frequencies of the others undefined until
// WidenEmFit), 1 on all loci.
struct EmFit {
  std::vector<double> theta;
  double like = 0.0;
  int start = -1;
  int steps = 0;
  bool settled = false;
  int64_t every = 1;
};

// The scratch of the fits: the step's room and the SQUAREM cycle's three further points.
struct EmWork {
  EmRoom room;
  std::vector<double> theta1, theta2, extrapolated;
};

// Sizes work for Genotype and the threads of pool; false when memory cannot be had.
bool SizeEmWork(EmWork& work, CopiesView Genotype, ThreadPool* pool);

// Fit `start` at its random values (the frequencies of each cluster those of one individual
// drawn from its stream, half a copy of every allele added, every ancestry even), no step
// taken yet.
void StartEmFit(CopiesView Genotype, const int* NumAlleles, uint64_t seed, int start,
                EmFit& fit);

// Takes fit on until it has taken `steps` EM steps in all, two at a time extrapolated by
// SQUAREM (each cycle two steps, the extrapolation, and a step from it, kept only when its
// likelihood is not below that of the cycle's start; fewer than three steps left, plain
// steps), or until a cycle raises the log likelihood by less than `tolerance` (when above 0:
// the fit is then settled and stays at the cycle's start). Gives fit.like, the log likelihood
// at the parameters it ends at (one pass more). The log likelihood at the start of every
// cycle goes to trace when given. The steps are on the loci of fit.every alone.
void ContinueEmFit(CopiesView Genotype, const int* NumAlleles, int steps, double tolerance,
                   EmFit& fit, EmWork& work, ThreadPool* pool = nullptr,
                   std::vector<double>* trace = nullptr);

// A fit screened on the loci of every fit.every-th block taken to all loci: the frequencies
// of the other loci set even and then `steps` EM steps taken on all loci with the ancestry
// held (the first gives every cluster the allele shares of the copies weighted by the
// ancestry, the next bring the frequencies to the ancestry's fit), which never lowers ln L
// on all loci. Then fit.every is 1, fit.steps 0 and fit.like unknown (-inf) until the fit
// goes on. Nothing changes for a fit on all loci.
void WidenEmFit(CopiesView Genotype, const int* NumAlleles, int steps, EmFit& fit,
                EmWork& work, ThreadPool* pool = nullptr);

// StartEmFit, then ContinueEmFit to `steps` steps without a tolerance. Writes Q and P; gives
// their log likelihood.
double FitEmStart(CopiesView Genotype, const int* NumAlleles, uint64_t seed, int start, int steps,
                  double* Q, double* P, ThreadPool* pool = nullptr);

// The fit (Q, P) taken to the ends of its clusters (EMANCHORS). The likelihood depends on Q
// and P only through the products sum_k Q[i][k] P[l][k][a], which stay as they are when Q
// becomes Q M^-1 and P becomes M P for any invertible M whose rows are simplices: a ridge
// along which EM moves very slowly, the shares of every individual blurred over the clusters
// (on 1,047 real SNP genotypes at K = 5, 300 steps leave the largest share at 0.53 on
// average, 3,000 steps at 0.72). Here M's row k is the ancestry of the anchor of cluster k,
// the individual with the largest share in k (a distinct one for each cluster): the anchors
// become whole members of their clusters, every P[l][k] the anchor's mixture of the
// frequencies (a simplex again), and the ancestry of an individual outside the anchors'
// simplex, which comes out below 0 in some cluster, is raised to the floor and scaled to a
// simplex, which costs a little likelihood. Gives false, changing nothing, when M cannot be
// inverted safely (a pivot below 1e-6). Allocates a few K-vectors.
bool SharpenByAnchors(const int* NumAlleles, double* Q, double* P);

// The drifts that frequencies P imply around the ancestral frequencies Epsilon, by moments:
// for cluster k, the sum over loci and alleles of (P - Epsilon)^2 over the sum over loci of
// 1 - sum of Epsilon^2 (the variance of a frequency drifted by F is F Epsilon (1 - Epsilon)),
// kept within [0.001, 0.9]; one value, the mean, under ONEFST.
void DriftsFromFrequencies(const double* P, const double* Epsilon, const int* NumAlleles,
                           double* Fst);

// The Alpha that ancestry Q implies, by moments: under Dirichlet(alpha_1 .. alpha_K) share k
// has mean m_k = alpha_k / A and variance m_k (1 - m_k) / (A + 1) (A the sum of the alphas),
// so A is found from the sums over the clusters of the shares' spread m_k (1 - m_k) and
// variance over individuals, and alpha = A / K; kept within [0.001, 10] and, under
// UNIFPRIORALPHA, below ALPHAMAX. Every entry of Alpha gets it.
void AlphaFromAncestry(const double* Q, double* Alpha);

// The origins of every observed copy drawn given Q and P (cluster k with probability in
// proportion to Q[i][k] P[l][k][a]), individual i from the stream keyed by (seed, i), the
// individuals shared among the threads of pool.
void DrawOriginsGiven(CopiesView Genotype, const double* Q, const double* P, uint64_t seed,
                      CopiesRef Z, ThreadPool* pool = nullptr);
