// Origin update: each observed allele copy draws its cluster from Q[i][k] * P[l][k][allele];
// a copy whose genotype is missing keeps no origin.
#include "sampler/origins.h"

#include <cstdint>

#include "numeric/helpers.h"
#include "run/message.h"
#include "run/model.h"
#include "run/params.h"

void UpdateZ(int* Z, const double* Q, const double* P, const int* Genotype) {
  ModelArray<double> weights;
  if (!AllocateArray(weights, MAXPOPS)) {
    Message("WARNING: unable to allocate array space in UpdateZ\n");
    Kill();
  }
  double* w = weights.data();
  const int missing = MISSING;
  const int64_t K = MAXPOPS;
  const int64_t L = NUMLOCI;
  // Stride between the frequencies of one allele in successive clusters.
  const int64_t cluster_stride = MAXALLELES;

  for (int64_t i = 0; i < NUMINDS; ++i) {
    const double* q = Q + QIndex(i, 0);
    for (int64_t j = 0; j < LINES; ++j) {
      const int64_t base = GenoIndex(i, j, 0);
      const int* geno = Genotype + base;
      int* z = Z + base;
      for (int64_t l = 0; l < L; ++l) {
        const int g = geno[l];
        if (g == missing) {
          z[l] = ORIGIN_MISSING;
          continue;
        }
        const double* p = P + PIndex(l, 0, g);
        double total = 0.0;
        for (int64_t k = 0; k < K; ++k) {
          w[k] = q[k] * p[k * cluster_stride];
          total += w[k];
        }
        z[l] = PickAnOption(MAXPOPS, total, w);
      }
    }
  }
}
