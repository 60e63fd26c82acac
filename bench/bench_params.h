// The parameters of a benchmark run over simulated data, as the parameter files of such a run
// would give them: shared by the benchmarks that drive the chain in-process.
#pragma once

#include "run/params.h"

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
