// Metropolis update of the Dirichlet parameter of the ancestry proportions.
#pragma once

#include "base/model.h"

void UpdateAlpha(const double* Q, double* Alpha, const IndRecord* Individuals, int iter);

// The tuned Alpha move (key TUNEALPHA, with INFERALPHA): in place of the plain random walk on
// alpha of step ALPHAPROPSD, kAlphaProposals proposals per Alpha on ln alpha, alpha' = alpha
// exp(s z) with z standard normal, accepted by the same posterior as the plain move (the prior,
// uniform below ALPHAMAX or gamma, times the Dirichlet densities of the counted rows of Q)
// times the Jacobian alpha' / alpha of the log scale. The step s of each Alpha starts at
// kAlphaStartStep and is tuned during the burn-in toward kAlphaTarget of the proposals
// accepted, fixed afterwards, so the collected iterations run a fixed kernel. A small alpha
// then moves as readily as a large one: the plain step, fixed on the scale of alpha, is far
// wider than the conditional spread of a small alpha and is almost never accepted there.
// The proposals and uniforms come from the one stream, on the calling thread.
constexpr int kAlphaProposals = 3;
constexpr double kAlphaTarget = 0.4;
constexpr double kAlphaStartStep = 0.1;
constexpr double kAlphaMinStep = 1e-4;
constexpr double kAlphaMaxStep = 2.0;

struct AlphaTuning {
  ModelArray<double> log_step;  // ln s per Alpha (MAXPOPS entries; the first unless POPALPHAS)
  // Acceptances after the burn-in, for the tests and reports.
  int64_t accepted = 0, proposed = 0;
};

// Whether the run uses the tuned Alpha move: TUNEALPHA with INFERALPHA.
bool AlphaTuningActive();
// Starting steps; log_step must hold MAXPOPS entries.
void StartAlphaTuning(AlphaTuning& state);
// The tuned move in iteration iter (tuning while iter < BURNIN); under NOADMIX only in the
// iterations where UpdateAlpha runs.
void UpdateAlphaLog(const double* Q, double* Alpha, const IndRecord* Individuals, int iter,
                    AlphaTuning& state);
double AlphaPriorDiff(double newAlpha, double oldAlpha);
double LogProbQ(const double* Q, double alpha, const IndRecord* Individuals);
double LogProbQonepop(const double* Q, double alphaK, double alphaSum,
                      const IndRecord* Individuals, int k);
