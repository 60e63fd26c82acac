// Forward-backward pass over linked loci for one individual.
//
// Forward fills the scaled forward table of individual i (phased: [l][j][k] at
// (l*LINES + j)*MAXPOPS + k; unphased diploids: [l][a][b] at (l*MAXPOPS + a)*MAXPOPS + b) and
// returns the individual's log likelihood with every origin summed out. Backward draws all the
// individual's origins jointly from that table, writes them into Z (and ZDraw under the
// independent-phase model) and, after burn-in under SITEBYSITE, adds the draw probabilities to
// SiteProbs.
//
// scratch (last argument, optional): working space of at least ForwardScratchSize() or
// BackwardScratchSize() doubles, so that a caller looping over individuals allocates it once.
// When it is null the routine allocates its own for the call.
//
// keep (optional): the caller's store of the probabilities of keeping the origin for the rate
// r (see KeepProbs); when it is null they are taken for the call alone.
#pragma once
#include <cstdint>
#include <vector>

#include "base/model.h"

inline int64_t ForwardScratchSize() { return 4 * static_cast<int64_t>(MAXPOPS); }
inline int64_t BackwardScratchSize() {
  const int64_t K = MAXPOPS;
  const int64_t weights = K + 1 < 2 ? 2 : K + 1;
  return 2 * weights + K * K + 2 * K;
}
// Size of the forward table of one individual for the data layout of the run.
inline int64_t ForwardTableSize() {
  const int64_t K = MAXPOPS, L = NUMLOCI;
  return PHASED ? L * LINES * K : L * K * K;
}

// The probabilities of keeping the origin from locus l - 1 to locus l, exp(-r *
// MapDistances[l]) (0 for a negative distance, which marks an unlinked locus), for the two
// rates last asked for. An individual's updates run the passes several times with one rate
// (both sides of a Metropolis ratio, the pass before the draw of the origins), and the shared
// rate's update goes back and forth between the current rate and its proposal for every
// individual, so a run keeps one store for its chain and the exponentials are taken once per
// rate instead of once per locus and pass. A rate that is not in the store takes the place of
// the one used less recently; an entry counts only for the map array and the number of loci it
// was filled from, and the values of that map must not change while it is in use (a run's map
// is fixed once the data are read).
struct KeepProbs {
  struct Entry {
    const double* map = nullptr;
    double rate = 0.0;
    bool filled = false;
    std::vector<double> keep;
  };
  Entry entries[2];
  int last = 0;  // the entry used last
};
// The keep probabilities for rate r and the map, from the store or filled into it; on a failed
// allocation prints warning and ends the run.
const double* KeepProbabilities(KeepProbs& cache, double r, const double* MapDistances,
                                const char* warning);

double Forward(const double* q, const double* P, CopiesView Genotype, double r, int i,
               double* ForwardProbs, const double* MapDistances, const double* PhaseInfo,
               const int* PhaseModel, double* scratch = nullptr, KeepProbs* keep = nullptr);
// The number of uniforms Backward draws for individual i: one per pick of an origin (per line
// and locus when phased, per locus for an unphased pair) and, under the independent-phase
// model, one more per locus for the phase. It does not depend on the data or the draws, so
// the passes of several individuals can run at once, each from its own offset of the stream.
int64_t BackwardDraws(int i, const int* PhaseModel);
void Backward(CopiesRef Z, double* SiteProbs, const double* q, double r, int i,
              const double* MapDistances, const double* ForwardProbs, int iter, CopiesRef ZDraw,
              const double* PhaseInfo, const double* P, CopiesView Genotype,
              const int* PhaseModel, double* scratch = nullptr, KeepProbs* keep = nullptr);
