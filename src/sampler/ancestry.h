// Ancestry update of the models without linkage.
#pragma once

#include <cstdint>

#include "base/model.h"
#include "sampler/popinfo.h"

class ThreadPool;

// Individuals per piece of the Gibbs ancestry draws handed out on threads, and of the
// Metropolis step: few there (one group of the likelihood kernel), since its two likelihoods
// of an individual are a pass over the individual's genotypes each.
constexpr int64_t kAncestryPieceInds = 16;
constexpr int64_t kMetroPieceInds = 4;
// The tag of the Gibbs ancestry draws' streams (numeric/keyed_stream.h): stream (key,
// individual, tag), the key taken by each call from the process-wide source.
constexpr uint64_t kAncestryStreamTag = 2;
// The tag of the Metropolis ancestry step's streams: its proposal and uniform, per individual.
constexpr uint64_t kMetroStreamTag = 5;

// What the ancestry updates work in, sized once by SizeAncestryRoom for a number of threads:
// the no-admixture update's cluster weights [i][k] and their totals [i], with room for the
// running products of MAXPOPS clusters per thread, thread t's at t * products_stride (when
// MAXPOPS has no kernel of its own; the stride keeps the threads' products on cache lines of
// their own); the Gibbs draw's origin counts [i][k] and Dirichlet parameters of each thread,
// thread t's at t * products_stride as well; the
// Metropolis step's prior [k], proposals [i][k] and acceptances [i]; the
// population-information update's room.
struct AncestryRoom {
  ModelArray<double> weights, totals, products;
  int64_t products_stride = 0;
  ModelArray<int> counts;
  ModelArray<double> parameters, prior, proposals;
  ModelArray<char> taken;
  PopInfoRoom popinfo;
};
// Sizes the room for the current NUMINDS and MAXPOPS and the given threads; false when it
// cannot be had.
bool SizeAncestryRoom(AncestryRoom& room, int threads);

// line_counts, when given, are the origin counts of Z per line c and cluster k, at
// c * MAXPOPS + k, already formed (by the origin update that drew Z): the counts of each
// individual are summed from its lines instead of counted again. The Gibbs draw and the
// Metropolis step draw each individual's values from a stream of its own, keyed by the
// individual and a key each call takes from the process-wide source, and run on pool when one
// is given (the no-admixture update draws its clusters in order, its weights on pool); room
// (when given) is sized by SizeAncestryRoom for at least the pool's threads, and without it
// each update takes one of its own for the call. The Metropolis step of iteration 0 starts
// every individual from the even vector, unless q_given (the chain's Q has a start of its own,
// such as the EM start's) keeps the Q it finds.
void UpdateQ(CopiesView Genotype, double* Q, const double* P, CopiesView Z, const double* Alpha,
             int iter, const IndRecord* Individuals, double* PopInfoProbs,
             const int* line_counts = nullptr, ThreadPool* pool = nullptr,
             AncestryRoom* room = nullptr, bool q_given = false);
void UpdateQNoAdmix(CopiesView Genotype, double* Q, const double* P,
                    const IndRecord* Individuals, ThreadPool* pool = nullptr,
                    AncestryRoom* room = nullptr);
// ind_alpha, when given, holds each individual's own Dirichlet parameters, at i * MAXPOPS + k,
// in the place of Alpha (the location prior's parameters of the individual's location).
void UpdateQAdmixture(double* Q, CopiesView Z, const double* Alpha,
                      const IndRecord* Individuals, const int* line_counts = nullptr,
                      const double* ind_alpha = nullptr, ThreadPool* pool = nullptr,
                      AncestryRoom* room = nullptr);
void UpdateQMetro(CopiesView Genotype, double* Q, const double* P, const double* Alpha, int iter,
                  const IndRecord* Individuals, const double* ind_alpha = nullptr,
                  ThreadPool* pool = nullptr, AncestryRoom* room = nullptr,
                  bool q_given = false);
// The log likelihood of individual i's genotypes in each cluster k, w[k] (MAXPOPS values), as
// the no-admixture update forms it; wide (when given) holds MAXPOPS doubles of the caller's
// for the running products.
void NoAdmixLogLikelihoods(CopiesView Genotype, const double* P, int64_t i, double* w,
                           double* wide = nullptr);
double CalcLikeInd(CopiesView Genotype, const double* q, const double* P, int i);
