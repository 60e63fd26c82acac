// Ancestry update of the models without linkage: the no-admixture draw of one cluster per
// individual, the Gibbs draw of Q from the origin counts, and the Metropolis independence step
// that proposes Q from its prior and accepts by the likelihood with origins summed out.
#include "sampler/ancestry.h"

#include <cmath>
#include <cstdint>

#include "numeric/floors.h"
#include "numeric/helpers.h"
#include "numeric/random.h"
#include "run/message.h"
#include "run/model.h"
#include "run/params.h"
#include "sampler/freqs.h"
#include "sampler/popinfo.h"

namespace {

// Individuals whose ancestry is set from their population prior are left to UpdateQWithPops.
inline bool SkippedForPopInfo(const IndRecord* Individuals, int64_t i) {
  return USEPOPINFO && Individuals[i].popflag != 0;
}

}  // namespace

void UpdateQ(const int* Genotype, double* Q, const double* P, const int* Z, const double* Alpha,
             int iter, const IndRecord* Individuals, double* PopInfoProbs) {
  if (USEPOPINFO) UpdateQWithPops(Genotype, Q, P, iter, Individuals, PopInfoProbs);
  if (NOADMIX) {
    // The no-admixture model starts with admixture updates up to ADMBURNIN.
    if (iter > ADMBURNIN || iter > BURNIN)
      UpdateQNoAdmix(Genotype, Q, P, Individuals);
    else
      UpdateQAdmixture(Q, Z, Alpha, Individuals);
  } else {
    if (METROFREQ > 0 && iter % METROFREQ == 0)
      UpdateQMetro(Genotype, Q, P, Alpha, iter, Individuals);
    else
      UpdateQAdmixture(Q, Z, Alpha, Individuals);
  }
}

void UpdateQNoAdmix(const int* Genotype, double* Q, const double* P,
                    const IndRecord* Individuals) {
  // Log weights, and the running products and log sums of the K cluster likelihoods, which
  // are built side by side so that each copy is read once and the frequencies of one allele
  // are visited together. Each cluster's product sees the same factors in the same order as
  // it would on its own.
  ModelArray<double> weights, products, logsums;
  if (!AllocateArray(weights, MAXPOPS) || !AllocateArray(products, MAXPOPS) ||
      !AllocateArray(logsums, MAXPOPS)) {
    Message("WARNING: unable to allocate array space in UpdateQNoAdmix\n");
    Kill();
  }
  double* w = weights.data();
  double* r = products.data();
  double* s = logsums.data();
  const int missing = MISSING;
  const int64_t K = MAXPOPS;
  const int64_t L = NUMLOCI;
  const int64_t cluster_stride = MAXALLELES;

  for (int64_t i = 0; i < NUMINDS; ++i) {
    if (SkippedForPopInfo(Individuals, i)) continue;
    for (int64_t k = 0; k < K; ++k) {
      r[k] = 1.0;
      s[k] = 0.0;
    }
    const int* geno_i = Genotype + GenoIndex(i, 0, 0);
    for (int64_t j = 0; j < LINES; ++j) {
      const int* geno = geno_i + j * L;
      for (int64_t l = 0; l < L; ++l) {
        const int g = geno[l];
        if (g == missing) continue;
        const double* p = P + PIndex(l, 0, g);
        for (int64_t k = 0; k < K; ++k) {
          r[k] *= p[k * cluster_stride];
          if (r[k] < kLikeFloor) {
            s[k] += std::log(r[k]);
            r[k] = 1.0;
          }
        }
      }
    }
    for (int64_t k = 0; k < K; ++k) w[k] = s[k] + std::log(r[k]);
    double largest = w[0];
    for (int64_t k = 1; k < K; ++k)
      if (w[k] > largest) largest = w[k];
    double total = 0.0;
    for (int64_t k = 0; k < K; ++k) {
      w[k] = std::exp(w[k] - largest);
      total += w[k];
    }
    double* q = Q + QIndex(i, 0);
    for (int64_t k = 0; k < K; ++k) q[k] = 0.0;
    q[PickAnOption(MAXPOPS, total, w)] = 1.0;
  }
}

void UpdateQAdmixture(double* Q, const int* Z, const double* Alpha,
                      const IndRecord* Individuals) {
  ModelArray<int> counts;
  ModelArray<double> parameters;
  if (!AllocateArray(counts, MAXPOPS) || !AllocateArray(parameters, MAXPOPS)) {
    Message("WARNING: unable to allocate array space in UpdateQAdmixture\n");
    Kill();
  }
  int* cnt = counts.data();
  double* par = parameters.data();
  for (int64_t i = 0; i < NUMINDS; ++i) {
    if (SkippedForPopInfo(Individuals, i)) continue;
    GetNumLociPop(cnt, Z, static_cast<int>(i));
    for (int k = 0; k < MAXPOPS; ++k) par[k] = Alpha[k] + cnt[k];
    RDirichlet(par, MAXPOPS, Q + QIndex(i, 0));
  }
}

void UpdateQMetro(const int* Genotype, double* Q, const double* P, const double* Alpha, int iter,
                  const IndRecord* Individuals) {
  ModelArray<double> prior, current, proposal;
  if (!AllocateArray(prior, MAXPOPS) || !AllocateArray(current, MAXPOPS) ||
      !AllocateArray(proposal, MAXPOPS)) {
    Message("WARNING: error in assigning memory in function UpdateQMetro\n");
    Kill();
  }
  for (int k = 0; k < MAXPOPS; ++k) prior[k] = Alpha[k];
  const int64_t K = MAXPOPS;

  int accepted = 0;
  for (int64_t i = 0; i < NUMINDS; ++i) {
    if (SkippedForPopInfo(Individuals, i)) continue;
    RDirichlet(prior.data(), MAXPOPS, proposal.data());
    double* q = Q + QIndex(i, 0);
    // The very first iteration starts from the uniform vector.
    if (iter == 0)
      for (int64_t k = 0; k < K; ++k) q[k] = 1.0 / MAXPOPS;
    for (int64_t k = 0; k < K; ++k) current[k] = q[k];
    const double d = CalcLikeInd(Genotype, proposal.data(), P, static_cast<int>(i)) -
                     CalcLikeInd(Genotype, current.data(), P, static_cast<int>(i));
    if (RandomReal(0.0, 1.0) < std::exp(d)) {
      for (int64_t k = 0; k < K; ++k) q[k] = proposal[k];
      ++accepted;
    }
  }

  // Reported at the first Metropolis update at or after each multiple of UPDATEFREQ (which is
  // positive once the parameters are settled).
  if (REPORTHITRATE && UPDATEFREQ > 0 && (iter - METROFREQ) / UPDATEFREQ < iter / UPDATEFREQ)
    Message("Acceptance rate in UpdateQMetro %1.3f\n",
            static_cast<double>(accepted) / static_cast<double>(NUMINDS));
}

double CalcLikeInd(const int* Genotype, const double* q, const double* P, int i) {
  const double floor = kProductFloor;
  const int missing = MISSING;
  const int64_t K = MAXPOPS;
  const int64_t L = NUMLOCI;
  const int64_t cluster_stride = MAXALLELES;
  double r = 1.0;
  double s = 0.0;
  for (int64_t j = 0; j < LINES; ++j) {
    const int* geno = Genotype + GenoIndex(i, j, 0);
    for (int64_t l = 0; l < L; ++l) {
      const int g = geno[l];
      if (g == missing) continue;
      const double* p = P + PIndex(l, 0, g);
      double m = 0.0;
      for (int64_t k = 0; k < K; ++k) m += q[k] * p[k * cluster_stride];
      r *= (m > floor) ? m : floor;
      if (r < floor) {
        if (r == 0.0) Message("Error in CalcLikeInd\n");
        s += std::log(r);
        r = 1.0;
      }
    }
  }
  return s + std::log(r);
}
