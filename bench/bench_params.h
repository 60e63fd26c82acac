// The parameters of a benchmark run over simulated data, as the parameter files of such a run
// would give them: shared by the benchmarks that drive the chain in-process.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/message.h"
#include "base/params.h"
#include "chain/chain.h"
#include "input/alleles.h"
#include "input/genotype_runs.h"
#include "simulate/simulate.h"

// linkage: 0 none, 1 unphased with independent phase, 2 unphased with Markov phase.
// burnin: the iterations timed lie within the burn-in (no likelihood, no sums).
inline void SetBenchParams(int inds, int loci, int K, int linkage, bool freqscorr, bool burnin,
                           int threads) {
  PresetValues();
  NUMINDS = inds;
  NUMLOCI = loci;
  MAXPOPS = K;
  LINES = 2;
  LABEL = 1;
  POPDATA = 0;
  POPFLAG = 0;
  PHENOTYPE = 0;
  EXTRACOLS = 0;
  BURNIN = burnin ? 1000000 : 5;
  NUMREPS = 1000000;
  ADMBURNIN = 2;
  RANDOMIZE = 0;
  THREADS = threads;
  FREQSCORR = freqscorr ? 1 : 0;
  LINKAGE = linkage != 0 ? 1 : 0;
  if (LINKAGE) {
    PHASED = 0;
    MARKOVPHASE = linkage == 2 ? 1 : 0;
    MAPDISTANCES = 1;
  }
}

// Sizes the chain for the current parameters as the program does, loads the simulated genotypes
// and map and runs the start of the chain (its messages sent to /dev/null, away from the
// benchmark's rows), so that every array holds a state of the chain. Aborts when memory cannot
// be had.
// The chain takes the program's layout of the genotypes and origins (the byte layout unless
// QUORVEN_LAYOUT=int).
inline void StartBenchChain(Chain& ch, const SimData& sim) {
  ch.compact = CompactLayoutWanted();
  if (!AllocateDataStage(ch)) std::abort();
  const GenotypeStore store = ch.compact ? GenotypeStore(ch.GenotypeBytes, ch.Genotype)
                                         : GenotypeStore(ch.Genotype.data());
  for (size_t n = 0; n < sim.genotype.size(); ++n)
    store.Put(static_cast<int64_t>(n), sim.genotype[n]);
  std::copy(sim.map_distances.begin(), sim.map_distances.end(), ch.MapDistances.begin());
  // With the location prior each individual is sampled where its population lives.
  if (LOCPRIOR)
    for (int64_t i = 0; i < NUMINDS; ++i) ch.Individuals[i].location = sim.pop[i];
  FILE* quiet = fopen("/dev/null", "w");
  FILE* saved = MessageStream;
  if (quiet != nullptr) MessageStream = quiet;
  MAXALLELES = FindMaxAlleles(ch.Genotypes());
  if (MAXALLELES > kMaxByteAlleles) store.Widen();
  if (!AllocateModelStage(ch)) std::abort();
  StartChain(ch);
  MessageStream = saved;
  if (quiet != nullptr) fclose(quiet);
}
