// Ancestry update of the individuals that carry a population prior.
#pragma once

#include "base/model.h"

// What the update works in, sized once by SizePopInfoRoom: the prior of one immigrant
// hypothesis per generation, and the log likelihoods and weights of the hypotheses (k, g).
struct PopInfoRoom {
  ModelArray<double> prior_g, loglik, weight;
};
// Sizes the room for the current MAXPOPS and GENSBACK; false when it cannot be had.
bool SizePopInfoRoom(PopInfoRoom& room);

// room (when given) is sized by SizePopInfoRoom; without it the update takes one of its own.
void UpdateQWithPops(CopiesView Genotype, double* Q, const double* P, int iter,
                     const IndRecord* Individuals, double* PopInfoProbs,
                     PopInfoRoom* room = nullptr);
