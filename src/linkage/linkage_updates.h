// Ancestry, origin and recombination-rate updates of the linkage model. keep (optional): the
// run's store of keep probabilities (linkage/forward_backward.h), which lives as long as the
// chain; without it each call keeps its own.
#pragma once

#include "base/model.h"
#include "linkage/forward_backward.h"

double UpdateZandR(int* Z, double* SiteProbs, const double* Q, const double* P,
                   const int* Genotype, double* R, const double* MapDistances, int iter,
                   const double* PhaseInfo, int* ZDraw, const int* PhaseModel,
                   KeepProbs* keep = nullptr);
double UpdateZandSingleR(int* Z, double* SiteProbs, const double* Q, const double* P,
                         const int* Genotype, double* R, const double* MapDistances, int iter,
                         const double* PhaseInfo, int* ZDraw, const int* PhaseModel,
                   KeepProbs* keep = nullptr);
void UpdateQMetroRecombine(const int* Genotype, double* Q, const double* P, const double* Alpha,
                           int iter, const IndRecord* Individuals, const double* MapDistances,
                           const double* R, const double* PhaseInfo, const int* PhaseModel,
                           KeepProbs* keep = nullptr);

// Random-walk proposal of a recombination rate: a normal step of sd LOG10RPROPSD on log10 x,
// reflected off LOG10RMIN and LOG10RMAX. A step long enough to leave the range even after both
// reflections gives *inBounds = false, and the update refuses it without evaluating it.
double ProposeRecombRate(double x, bool* inBounds);
// Reflects a proposed log10 rate once off each bound, the lower one first.
double ReflectLog10R(double y);
