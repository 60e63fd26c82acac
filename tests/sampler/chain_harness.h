// In-process chain driver for the sampler tests: the model arrays of one run, their
// allocation, loading of simulated or hand-made genotypes, initialization, and the iteration
// order of the run driver (frequencies, ancestry, origins, Alpha, Lambda, then the sums).
// Also small statistics helpers for checking draws against known distributions.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "run/model.h"
#include "simulate/simulate.h"

struct Chain {
  ModelArray<double> MapDistances, PhaseInfo, Lambda, LambdaSum;
  ModelArray<int> PhaseModel, Genotype;
  ModelArray<IndRecord> Individuals;
  ModelArray<int> Translation, NumAlleles, Z, ZDraw, AncestDistCounts;
  ModelArray<double> Q, P, R, RSum, RSqSum, Epsilon, EpsilonSum, Fst, PSum, QSum, SiteProbs,
      FstSum, Alpha, AlphaSum, PopInfoProbs;
  double LikeSum = 0.0, LikeSqSum = 0.0, CurrentLike = 0.0, LinkageLike = 0.0;
  int IntermedSaveFreq = 0;

  // Element access in the layouts of the model.
  int& Geno(int64_t i, int64_t j, int64_t l) { return Genotype[GenoIndex(i, j, l)]; }
  int& Origin(int64_t i, int64_t j, int64_t l) { return Z[GenoIndex(i, j, l)]; }
  double& Anc(int64_t i, int64_t k) { return Q[QIndex(i, k)]; }
  double& Freq(int64_t l, int64_t k, int64_t a) { return P[PIndex(l, k, a)]; }
};

// Allocates the arrays that do not depend on MAXALLELES, for the current NUMINDS, NUMLOCI,
// LINES and MAXPOPS. Aborts the test program when memory cannot be had.
void AllocateData(Chain& c);
// Allocates the arrays sized by MAXALLELES (set beforehand), the optional ones as the
// parameters call for them.
void AllocateModel(Chain& c);
// A hand-made model: sets the dimensions (MAXALLELES too), allocates every array and gives
// every locus maxalleles alleles. Genotype is then filled with allele indices or MISSING.
void MakeModel(Chain& c, int numinds, int lines, int numloci, int maxpops, int maxalleles);
// Sets NUMINDS, NUMLOCI and LINES from the simulated data, allocates the data arrays and
// copies the raw genotypes in (MISSING becomes the simulator's missing value). With labels,
// each individual's pop is its written population label and popflag is 1.
void LoadSimulated(Chain& c, const SimData& sim, bool labels);
// MAXALLELES from the data, the model arrays, and the chain's starting values (which recode
// the alleles); the messages of the initialization are swallowed.
void InitializeChain(Chain& c);
// One iteration with index iter, in the order of the run driver (models without linkage),
// including DataCollection after burn-in and PrintLike under PRINTLIKES.
void RunIteration(Chain& c, int iter);
// Iterations 0 .. BURNIN + NUMREPS - 1; after_iteration (if given) runs after each one.
void RunChain(Chain& c, const std::function<void(int iter)>& after_iteration = {});

// Standard error of the mean of a correlated series by batch means (at least 20 batches).
double BatchMeanSE(const std::vector<double>& series, int batches = 25);
double Mean(const std::vector<double>& values);
double Variance(const std::vector<double>& values);
// Numerical integral of f over (lo, hi) by the midpoint rule on n intervals.
double Integrate(const std::function<double(double)>& f, double lo, double hi, int n);
// The permutation of the model's MAXPOPS clusters (perm[true cluster] = model cluster) that
// best matches the true ancestry, by the smallest total absolute difference of the columns.
std::vector<int> BestLabelMatch(const std::vector<double>& truth, const double* estimate,
                                int numinds, int true_k, int model_k);
