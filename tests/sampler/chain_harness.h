// In-process chains for the sampler tests: the program's own chain (chain/chain.h) sized for
// hand-made or simulated genotypes, started quietly and run for the parameters' iterations.
// Also small statistics helpers for checking draws against known distributions.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/model.h"
#include "chain/chain.h"
#include "simulate/simulate.h"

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
// Iterations 0 .. BURNIN + NUMREPS - 1 of RunIteration; after_iteration (if given) runs after
// each one.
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
