// Correlated allele-frequency model: ancestral frequencies and drifts.
#pragma once
#include <cstdint>

#include "base/model.h"
#include "numeric/keyed_stream.h"

class ThreadPool;

// The log densities of the frequencies given a drift (FlikeFreqs) are sums over the loci; on
// threads they are formed over fixed blocks of this many loci, each block summed in order and
// the blocks added in order, so that the sums are the same on any number of threads.
constexpr int64_t kDriftBlockLoci = 128;
// Sums of one density over one block per piece of DriftLogDensities handed out on threads.
constexpr int64_t kDriftPieceItems = 2;
// Loci per piece of the ancestral-frequency move handed out on threads: small pieces (about
// 8 microseconds of work on SNP data), so that on many threads the last ones end together.
constexpr int64_t kEpsilonPieceLoci = 32;
// The terms of a density whose log gammas go through the vector lanes together, and the
// clusters whose four log gammas the ancestral-frequency move gathers at once (the sums are
// still formed term by term in their order, so that neither changes a bit).
constexpr int kDriftTerms = 64;
constexpr int64_t kEpsilonClusters = 16;
// The tags of the drift moves' streams (numeric/keyed_stream.h): the ancestral-frequency move
// draws from stream (key, locus, kEpsilonStreamTag), the drift moves from stream (key, drift,
// kDriftStreamTag), the key taken by each call from the process-wide source.
constexpr uint64_t kEpsilonStreamTag = 3;
constexpr uint64_t kDriftStreamTag = 4;

// What the drift moves work in, sized once by SizeDriftRoom: the block sums [block][e] of up
// to 2 * MAXPOPS log densities at once (and in the last place of each block its loci with an
// observed allele); the drifts [e] and clusters [e] they are formed at and their values [e];
// per drift its stream, its proposal, the ln of its ratio, the current log density and
// whether its proposal lies inside (0, 1); the logarithms of the frequencies, laid out as P,
// which the tuned moves form once per iteration (P does not change during the moves) instead
// of once per density.
struct DriftRoom {
  ModelArray<double> partial, at, values, log_p;
  ModelArray<int> cluster;
  ModelArray<KeyedStream> streams;
  ModelArray<double> proposed, log_ratio, current;
  ModelArray<char> inside;
};
// Sizes the room for the current NUMLOCI and MAXPOPS; false when it cannot be had.
bool SizeDriftRoom(DriftRoom& room);

// The moves take the pool (when given) and their room as trailing parameters; without a room
// a call takes one of its own. Their results do not depend on the pool.
void UpdateEpsilon(const double* P, double* Epsilon, const double* Fst, const int* NumAlleles,
                   double lambda, ThreadPool* pool = nullptr);
// The same move with the amount moved uniform on (0, step) instead of (0, NUMINDS^-0.5);
// returns the number of loci whose move was accepted. Each locus draws from its own stream.
// With log_p (laid out as P), the logarithms of every locus's frequencies go there in the
// same pass, and the move takes them from there: the same values.
int64_t UpdateEpsilonWidth(const double* P, double* Epsilon, const double* Fst,
                           const int* NumAlleles, double lambda, double step,
                           ThreadPool* pool = nullptr, double* log_p = nullptr);
// Each drift draws its proposal (and the uniform of its acceptance) from its own stream; the
// log densities of every drift's current value and proposal are formed in one pass.
void UpdateFst(const double* Epsilon, double* Fst, const double* P, const int* NumAlleles,
               ThreadPool* pool = nullptr, DriftRoom* room = nullptr);
double FPriorDiff(double newF, double oldF);
double FlikeFreqs(double F, const double* Epsilon, const double* P, const int* NumAlleles, int k);
// values[e] = FlikeFreqs(at[e], ..., cluster[e]) for e = 0 .. n - 1 (n at most 2 * MAXPOPS),
// the loci summed by fixed blocks of kDriftBlockLoci (on pool when given): one pass over the
// loci for all of them. log_p, when given, holds the logarithms of P (as UpdateEpsilonWidth
// forms them), read instead of taken again: the same values.
void DriftLogDensities(int n, const double* at, const int* cluster, const double* Epsilon,
                       const double* P, const int* NumAlleles, double* values,
                       ThreadPool* pool, DriftRoom& room, const double* log_p = nullptr);
