// The entries of each vector form of the kernels, behind the choice of form in
// kernels_forms.cpp: each has the arguments and the result of the entry of kernels.h that
// names it without the form. A form draws its own groups and hands what is left to the next
// narrower form, so that every entry takes the lines as far as its own form and the narrower
// ones go.
#pragma once

#include <cstdint>

#include "numeric/jump.h"
#include "numeric/random.h"
#include "sampler/kernels.h"

#ifdef QUORVEN_SSE2_KERNELS
int64_t DrawOriginGroupsSse2(CopiesRef Z, const double* Q, const double* P, CopiesView Genotype,
                             int64_t first, int64_t end, double* u, double* line_like,
                             RandomState* stream, const int64_t* offsets,
                             const OriginTally* tally,
                             const RandomJump* line_jumps);
int64_t FoldOriginGroupsSse2(CopiesView Genotype, const double* Q, const double* P,
                             int64_t first, int64_t end, double* line_like);
int64_t CountFourClustersSse2(const int* z, int64_t n, int64_t k0, int64_t K, int* counts);
int64_t CountFourClustersSse2(const int8_t* z, int64_t n, int64_t k0, int64_t K, int* counts);
double MarginalLogLikeDifferenceSse2(CopiesView Genotype, const double* a, const double* b,
                                     const double* P, int64_t i, double* logs);
// s[j] = LgammaSeries(x[j]) for j = 0 .. n - 1.
void LgammaSeriesSse2(const double* x, double* s, int64_t n);
#endif
// The scalar form of the marginal move's kernel, for the choice of form and the vector forms'
// cluster counts without a version of their own.
double MarginalLogLikeDifferenceScalar(CopiesView Genotype, const double* a, const double* b,
                                       const double* P, int64_t i, double* logs);

#ifdef QUORVEN_WIDE_KERNELS
double MarginalLogLikeDifferenceAvx2(CopiesView Genotype, const double* a, const double* b,
                                     const double* P, int64_t i, double* room, double* logs);
int64_t DrawOriginGroupsAvx2(CopiesRef Z, const double* Q, const double* P, CopiesView Genotype,
                             int64_t first, int64_t end, double* u, double* line_like,
                             RandomState* stream, const int64_t* offsets,
                             const OriginTally* tally,
                             const RandomJump* line_jumps);
int64_t FoldOriginGroupsAvx2(CopiesView Genotype, const double* Q, const double* P,
                             int64_t first, int64_t end, double* line_like);
void LgammaSeriesAvx2(const double* x, double* s, int64_t n);
void LgammaSeriesAvx512(const double* x, double* s, int64_t n);
// The marginal move's kernel for a group of two to four individuals (diploids at biallelic
// loci, MAXPOPS with a version of its own): gives false and does nothing where the data do
// not allow it.
bool MarginalGroupAvx512(CopiesView Genotype, const double* const* a, const double* const* b,
                         const double* P, const int64_t* inds, int n, double* logs);
// The same for the likelihoods of IndividualLikesOfGroup.
bool IndividualLikesOfGroupAvx512(CopiesView Genotype, const double* const* q, const double* P,
                                  const int64_t* inds, int n, double* values);
int64_t DrawOriginGroupsAvx512(CopiesRef Z, const double* Q, const double* P, CopiesView Genotype,
                               int64_t first, int64_t end, double* u, double* line_like,
                               RandomState* stream, const int64_t* offsets,
                               const OriginTally* tally,
                               const RandomJump* line_jumps);
int64_t FoldOriginGroupsAvx512(CopiesView Genotype, const double* Q, const double* P,
                               int64_t first, int64_t end, double* line_like);
#endif
