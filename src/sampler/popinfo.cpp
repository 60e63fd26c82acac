// Ancestry of the individuals that carry a population prior: each comes from its labelled
// cluster h unless it, or its ancestor g generations back, is an immigrant from a cluster
// k != h. One hypothesis (k, g) is drawn from its posterior and sets the row of Q.
#include "sampler/popinfo.h"

#include <cmath>
#include <cstdint>

#include "base/floors.h"
#include "base/message.h"
#include "base/model.h"
#include "base/params.h"
#include "numeric/random.h"

namespace {

// Turns the log likelihoods into prior-weighted posterior weights (relative to the largest log
// likelihood among the hypotheses that qualify) and returns their total, summed with
// generations outer and clusters inner. only_possible restricts the largest to hypotheses of
// positive prior.
double WeighHypotheses(const double* loglik, double* weight, const double* immigrant_prior,
                       int64_t h, bool only_possible) {
  const int64_t K = MAXPOPS;
  const int64_t G1 = static_cast<int64_t>(GENSBACK) + 1;
  double largest = -INFINITY;
  bool found = false;
  auto prior = [&](int64_t k, int64_t g) {
    return (k == h) ? (g == 0 ? 1.0 - MIGRPRIOR : 0.0) : immigrant_prior[g];
  };
  for (int64_t g = 0; g < G1; ++g) {
    for (int64_t k = 0; k < K; ++k) {
      if (only_possible && !(prior(k, g) > 0.0)) continue;
      const double v = loglik[k * G1 + g];
      if (!found || v > largest) largest = v;
      found = true;
    }
  }
  // A hypothesis of prior 0 weighs 0 even when its likelihood lies above the reference.
  for (int64_t g = 0; g < G1; ++g) {
    for (int64_t k = 0; k < K; ++k) {
      const double w = prior(k, g);
      weight[k * G1 + g] = (w == 0.0) ? 0.0 : std::exp(loglik[k * G1 + g] - largest) * w;
    }
  }
  double total = 0.0;
  for (int64_t g = 0; g < G1; ++g)
    for (int64_t k = 0; k < K; ++k) total += weight[k * G1 + g];
  return total;
}

}  // namespace

bool SizePopInfoRoom(PopInfoRoom& room) {
  bool size_ok = true;
  const int64_t G1 = static_cast<int64_t>(GENSBACK) + 1;
  const int64_t table_size = CheckedProduct({MAXPOPS, G1}, size_ok);
  return size_ok && AllocateArray(room.prior_g, G1) && AllocateArray(room.loglik, table_size) &&
         AllocateArray(room.weight, table_size);
}

void UpdateQWithPops(CopiesView Genotype, double* Q, const double* P, int iter,
                     const IndRecord* Individuals, double* PopInfoProbs, PopInfoRoom* room) {
  const int64_t K = MAXPOPS;
  const int64_t G1 = static_cast<int64_t>(GENSBACK) + 1;
  PopInfoRoom own_room;
  if (room == nullptr) {
    if (!SizePopInfoRoom(own_room)) {
      Message("Warning!! Error in assigning memory in UpdateQWithPops\n");
      Kill();
    }
    room = &own_room;
  }
  ModelArray<double>& prior_g = room->prior_g;
  ModelArray<double>& loglik = room->loglik;
  ModelArray<double>& weight = room->weight;

  // Prior of one immigrant hypothesis (k, g), k != h: the K - 1 clusters times G + 1
  // generations share MIGRPRIOR, each generation in proportion to 2^g.
  double power_sum = 0.0;
  for (int64_t g = 0; g < G1; ++g) power_sum += std::pow(2.0, static_cast<double>(g));
  for (int64_t g = 0; g < G1; ++g)
    prior_g[g] = (K > 1) ? MIGRPRIOR * std::pow(2.0, static_cast<double>(g)) /
                               (static_cast<double>(K - 1) * power_sum)
                         : 0.0;

  const double floor = kProductFloor;
  const int missing = MISSING;
  const int64_t L = NUMLOCI;

  for (int64_t i = 0; i < NUMINDS; ++i) {
    if (Individuals[i].popflag == 0) continue;
    const int64_t h = Individuals[i].pop - 1;
    const CopiesView geno0 = Genotype + GenoIndex(i, 0, 0);
    const CopiesView geno1 = (LINES > 1) ? Genotype + GenoIndex(i, 1, 0) : CopiesView();

    for (int64_t g = 0; g < G1; ++g) {
      // Probability that one of the two copies at a locus descends from the immigrant.
      const double rg = (g >= 1) ? std::pow(0.5, static_cast<double>(g - 1)) : 0.0;
      for (int64_t k = 0; k < K; ++k) {
        double prod = 1.0;
        double s = 0.0;
        for (int64_t l = 0; l < L; ++l) {
          const int a0 = geno0[l];
          const int a1 = !geno1.IsNull() ? geno1[l] : missing;
          const double* pk = P + PIndex(l, k, 0);
          const double* ph = P + PIndex(l, h, 0);
          double e;
          if (a0 != missing && a1 != missing) {
            if (g == 0)
              e = pk[a0] * pk[a1];
            else
              e = (1.0 - rg) * ph[a0] * ph[a1] + (rg / 2.0) * (pk[a0] * ph[a1] + ph[a0] * pk[a1]);
          } else if (a0 != missing || a1 != missing) {
            const int a = (a0 != missing) ? a0 : a1;
            e = (g == 0) ? pk[a] : rg * pk[a] + (1.0 - rg) * ph[a];
          } else {
            e = 1.0;
          }
          if (!(e > floor)) e = floor;
          prod *= e;
          if (prod < floor) {
            s += std::log(prod);
            prod = 1.0;
          }
        }
        loglik[k * G1 + g] = s + std::log(prod);
      }
    }

    double total = WeighHypotheses(loglik.data(), weight.data(), prior_g.data(), h, false);
    if (!(total > 0.0 && std::isfinite(total))) {
      // Every hypothesis of positive prior fell far below the most likely one (possible only
      // when that one has prior 0): weigh relative to the most likely possible hypothesis.
      total = WeighHypotheses(loglik.data(), weight.data(), prior_g.data(), h, true);
      if (!(total > 0.0 && std::isfinite(total))) {
        // No hypothesis has positive prior: keep the labelled cluster.
        for (int64_t c = 0; c < K * G1; ++c) weight[c] = 0.0;
        weight[h * G1] = 1.0;
        total = 1.0;
      }
    }

    if (iter >= BURNIN) {
      double* probs = PopInfoProbs + PopInfoIndex(i, 0, 0);
      for (int64_t g = 0; g < G1; ++g)
        for (int64_t k = 0; k < K; ++k) probs[k * G1 + g] += weight[k * G1 + g] / total;
    }

    const double u = RandomReal(0.0, total);
    int64_t chosen_k = h, chosen_g = 0;
    bool chosen = false;
    double cumulative = 0.0;
    for (int64_t g = 0; g < G1 && !chosen; ++g) {
      for (int64_t k = 0; k < K; ++k) {
        const double v = weight[k * G1 + g];
        cumulative += v;
        if (v > 0.0) {
          // The last hypothesis of positive weight stands in should rounding leave the
          // cumulative sum short of u.
          chosen_k = k;
          chosen_g = g;
        }
        if (cumulative > u) {
          chosen = true;
          break;
        }
      }
    }

    double* q = Q + QIndex(i, 0);
    for (int64_t k = 0; k < K; ++k) q[k] = 0.0;
    const double share = std::pow(0.5, static_cast<double>(chosen_g));
    q[chosen_k] = share;
    q[h] = q[h] + (1.0 - share);
  }
}
