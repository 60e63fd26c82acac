// Tuned drift moves of the correlated-frequency model (key TUNEDRIFT, with FREQSCORR):
//
// - the ancestral-frequency move of UpdateEpsilon, with the width of the amount moved tuned
//   during the burn-in toward kDriftTarget of the loci accepting (it starts at NUMINDS^-0.5,
//   the width of the plain move);
// - in place of the plain Fst move, kDriftProposals random-walk proposals per drift on ln F,
//   F' = F exp(s z) with z standard normal, accepted by the same posterior as the plain move
//   (gamma prior of mean FPRIORMEAN and sd FPRIORSD on (0, 1), the frequencies' Dirichlet
//   densities) times the Jacobian F' / F of the log scale; the step s of each drift is tuned
//   during the burn-in toward kDriftTarget.
//
// The tuning ends with the burn-in, so the collected iterations run fixed kernels. Each locus
// and each drift draws from a stream of its own (sampler/freqscorr.h), so that the moves run
// on the threads with the same results on any number of them.
#pragma once

#include <cstdint>

#include "base/model.h"
#include "sampler/freqscorr.h"

class ThreadPool;

constexpr int kDriftProposals = 3;
constexpr double kDriftTarget = 0.4;
// Starting step on ln F, and the ranges of the tuned step and width.
constexpr double kDriftStartStep = 0.1;
constexpr double kDriftMinStep = 1e-4;
constexpr double kDriftMaxStep = 2.0;
constexpr double kEpsilonMinWidth = 1e-6;
constexpr double kEpsilonMaxWidth = 1.0;

struct DriftState {
  double log_width = 0.0;     // ln of the width of the ancestral-frequency move
  ModelArray<double> log_step;  // ln s per drift (MAXPOPS entries; the first under ONEFST)
  // Acceptances after the burn-in, for the tests and reports.
  int64_t epsilon_accepted = 0, epsilon_proposed = 0;
  int64_t fst_accepted = 0, fst_proposed = 0;
};

// Whether the run uses the tuned moves: TUNEDRIFT with FREQSCORR.
bool DriftTuningActive();

// Starting widths and steps; the array log_step must hold MAXPOPS entries.
void StartDriftTuning(DriftState& state);

// The ancestral-frequency move with the tuned width, then the log-scale drift moves; in
// iteration iter (tuning while iter < BURNIN).
void UpdateDriftTuned(const double* P, double* Epsilon, double* Fst, const int* NumAlleles,
                      double lambda, int iter, DriftState& state, ThreadPool* pool = nullptr,
                      DriftRoom* room = nullptr);

// The log-scale drift moves alone; log_p, when given, the logarithms of P (laid out as P).
void UpdateFstLog(const double* Epsilon, double* Fst, const double* P, const int* NumAlleles,
                  int iter, DriftState& state, ThreadPool* pool = nullptr,
                  DriftRoom* room = nullptr, const double* log_p = nullptr);
