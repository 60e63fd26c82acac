// Allele-frequency update and the origin counts it and the ancestry update use.
#pragma once

#include <cstdint>

#include "base/model.h"
#include "numeric/random.h"

class ThreadPool;

// Loci per piece of the frequency update handed out on threads: pieces of about 40
// microseconds of work on SNP data at K = 4, five or more per thread on 15 threads, so that
// the last ones end together, and long enough runs of each thread's counts to add up
// (smaller pieces of 32 loci made the step slower on 4 and 15 threads).
constexpr int64_t kFreqsPieceLoci = 128;
// The tag of the frequency draws' streams (numeric/keyed_stream.h): stream (key, locus, tag).
constexpr uint64_t kFreqsStreamTag = 1;

// What the frequency update works in, sized once for the model by SizeFreqsRoom: the origin
// counts when it forms them, and for every cluster and allele of every locus the Dirichlet
// parameter and the constants of its gamma draw, laid out as P; for every locus and cluster
// the number of alleles drawn and the sum of the gamma variates.
struct FreqsRoom {
  ModelArray<int> counts;
  ModelArray<double> shapes;
  ModelArray<GammaConstants> constants;
  ModelArray<int> lengths;
  ModelArray<double> sums;
};
// Sizes the room for the current NUMLOCI, MAXPOPS and MAXALLELES; false when it cannot be had.
bool SizeFreqsRoom(FreqsRoom& room);

// Origin counts [l][k][a] in parts (the counts of each thread of the origin update), whose
// entrywise sum is the counts: `count` arrays laid out as the counts.
struct CountParts {
  const int* const* parts = nullptr;
  int count = 0;
};

// counts, when given, are the origin counts [l][k][a] of Genotype and Z at
// (l * MAXPOPS + k) * MAXALLELES + a, already formed (by the origin update that drew Z): they
// are used as they are instead of counting again. The draws of each locus come from a stream
// of its own, keyed by the locus and a key the call takes from the process-wide source
// (DrawStreamKey); on pool (when given) the loci are shared out among its threads, and the
// draws are the same on any number of threads. room (when given) is sized
// by SizeFreqsRoom; without it the update takes one of its own for the call. parts (when
// given, with counts null) are the counts in parts, added up piece by piece of loci where the
// pieces are drawn (integers: the same sums on any number of threads).
void UpdateP(double* P, const double* Epsilon, const double* Fst, const int* NumAlleles,
             CopiesView Genotype, CopiesView Z, const double* Lambda,
             const IndRecord* Individuals, const int* counts = nullptr,
             ThreadPool* pool = nullptr, FreqsRoom* room = nullptr,
             const CountParts* parts = nullptr);
void GetNumFromPop(int* counts, CopiesView Genotype, CopiesView Z, int locus, int numAlleles,
                   const IndRecord* Individuals);
void GetNumLociPop(int* counts, CopiesView Z, int individual);
