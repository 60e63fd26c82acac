// Allele-frequency update and the origin counts it and the ancestry update use.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/model.h"
#include "numeric/random.h"

class ThreadPool;

// Loci per piece of the frequency update handed out on threads.
constexpr int64_t kFreqsPieceLoci = 256;

// What the frequency update works in, sized once for the model by SizeFreqsRoom: the origin
// counts when it forms them, and for every cluster and allele of every locus the Dirichlet
// parameter and the constants of its gamma draw, laid out as P; for every locus and cluster
// the number of alleles drawn and the sum of the gamma variates; for every piece of
// kFreqsPieceLoci loci whether it is counted and whether it is drawn (on threads).
struct FreqsRoom {
  ModelArray<int> counts;
  ModelArray<double> shapes;
  ModelArray<GammaConstants> constants;
  ModelArray<int> lengths;
  ModelArray<double> sums;
  int64_t pieces = 0;
  std::unique_ptr<std::atomic<bool>[]> counted, drawn;
};
// Sizes the room for the current NUMLOCI, MAXPOPS and MAXALLELES; false when it cannot be had.
bool SizeFreqsRoom(FreqsRoom& room);

// counts, when given, are the origin counts [l][k][a] of Genotype and Z at
// (l * MAXPOPS + k) * MAXALLELES + a, already formed (by the origin update that drew Z): they
// are used as they are instead of counting again. On pool (when given) the counts and the
// parameters of the draws are formed piece by piece on its threads while the calling thread
// draws in order; the draws are the same on any number of threads. room (when given) is sized
// by SizeFreqsRoom; without it the update takes one of its own for the call.
void UpdateP(double* P, const double* Epsilon, const double* Fst, const int* NumAlleles,
             const int* Genotype, const int* Z, const double* Lambda,
             const IndRecord* Individuals, const int* counts = nullptr,
             ThreadPool* pool = nullptr, FreqsRoom* room = nullptr);
void GetNumFromPop(int* counts, const int* Genotype, const int* Z, int locus, int numAlleles,
                   const IndRecord* Individuals);
void GetNumLociPop(int* counts, const int* Z, int individual);
