// Origin update: each observed allele copy draws its cluster from Q[i][k] * P[l][k][allele];
// a copy whose genotype is missing keeps no origin.
#include "sampler/origins.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "numeric/random.h"
#include "run/message.h"
#include "run/model.h"
#include "run/params.h"

namespace {

// The running product of the likelihood is folded into its log sum below this value, as in
// CalcLike.
constexpr double kLikeFloor = 1e-100;

// The running product and log sum of the likelihood of the copies seen so far.
struct LikeFold {
  double product = 1.0;
  double logs = 0.0;
};

// The origins of one line of one individual. KC is the number of clusters when it is known
// at compile time (the loops over clusters then unroll), 0 otherwise; kLike adds each copy's
// probability q . p to the likelihood fold, in the same order as CalcLike.
template <int KC, bool kLike>
void DrawLine(int* z, const int* geno, const double* q, const double* P, const double* u,
              double* partial, LikeFold& fold) {
  const int missing = MISSING;
  const int64_t K = KC > 0 ? KC : MAXPOPS;
  const int64_t L = NUMLOCI;
  // Stride between the frequencies of one allele in successive clusters.
  const int64_t cluster_stride = MAXALLELES;
  const int64_t locus_stride = K * cluster_stride;
  // With K known at compile time the partial sums live in registers.
  double local[KC > 0 ? KC : 1];
  double* sums = KC > 0 ? local : partial;
  const double* p_locus = P;
  for (int64_t l = 0; l < L; ++l, p_locus += locus_stride) {
    const int g = geno[l];
    if (g == missing) {
      z[l] = ORIGIN_MISSING;
      continue;
    }
    // The weights q[k] * p[k] are summed from cluster 0 up, and the origin is the first
    // cluster whose partial sum reaches total * u: the draw of PickAnOption, with the uniform
    // taken from the line's block.
    const double* p = p_locus + g;
    double total = 0.0;
#pragma GCC unroll 8
    for (int64_t k = 0; k < K; ++k) {
      total += q[k] * p[k * cluster_stride];
      sums[k] = total;
    }
    const double x = total * *u++;
    int64_t origin = K;
    if (K <= 64) {
      // The clusters whose partial sum reaches x as bits; the lowest is the origin. No branch
      // on the draw itself, whose outcome the processor cannot foresee.
      uint64_t reached = 0;
#pragma GCC unroll 8
      for (int64_t k = 0; k < K; ++k) reached |= static_cast<uint64_t>(x <= sums[k]) << k;
      if (reached != 0) origin = std::countr_zero(reached);
    } else {
      for (int64_t k = 0; k < K; ++k) {
        if (x <= sums[k]) {
          origin = k;
          break;
        }
      }
    }
    if (origin == K) {
      // Not reached by weights that add up to total; the last positive weight, as
      // PickAnOption gives it.
      origin = K - 1;
      for (int64_t k = 0; k < K; ++k)
        if (q[k] * p[k * cluster_stride] > 0.0) origin = k;
    }
    z[l] = static_cast<int>(origin);
    if (kLike) {
      // The clusters with q[k] = 0 add exactly 0 to total, so total is CalcLike's sum.
      fold.product *= total;
      if (fold.product < kLikeFloor || std::isnan(fold.product)) {
        fold.logs += std::log(fold.product);
        fold.product = 1.0;
      }
    }
  }
}

template <bool kLike>
double UpdateOrigins(int* Z, const double* Q, const double* P, const int* Genotype) {
  // partial: the running sums of one copy's cluster weights; uniforms: one line's draws.
  ModelArray<double> partial_sums, uniforms;
  if (!AllocateArray(partial_sums, MAXPOPS) || !AllocateArray(uniforms, NUMLOCI)) {
    Message("WARNING: unable to allocate array space in UpdateZ\n");
    Kill();
  }
  double* partial = partial_sums.data();
  double* u = uniforms.data();
  const int missing = MISSING;
  const int64_t L = NUMLOCI;
  LikeFold fold;
  for (int64_t i = 0; i < NUMINDS; ++i) {
    const double* q = Q + QIndex(i, 0);
    for (int64_t j = 0; j < LINES; ++j) {
      const int64_t base = GenoIndex(i, j, 0);
      const int* geno = Genotype + base;
      int* z = Z + base;
      // Every observed copy takes one draw, in locus order: the line's draws come as a block.
      int64_t observed = 0;
      for (int64_t l = 0; l < L; ++l) observed += (geno[l] != missing);
      UniformBlock(u, observed);
      switch (MAXPOPS) {
        case 2: DrawLine<2, kLike>(z, geno, q, P, u, partial, fold); break;
        case 3: DrawLine<3, kLike>(z, geno, q, P, u, partial, fold); break;
        case 4: DrawLine<4, kLike>(z, geno, q, P, u, partial, fold); break;
        case 5: DrawLine<5, kLike>(z, geno, q, P, u, partial, fold); break;
        case 6: DrawLine<6, kLike>(z, geno, q, P, u, partial, fold); break;
        case 8: DrawLine<8, kLike>(z, geno, q, P, u, partial, fold); break;
        default: DrawLine<0, kLike>(z, geno, q, P, u, partial, fold); break;
      }
    }
  }
  return fold.logs + std::log(fold.product);
}

}  // namespace

void UpdateZ(int* Z, const double* Q, const double* P, const int* Genotype) {
  UpdateOrigins<false>(Z, Q, P, Genotype);
}

double UpdateZAndLike(int* Z, const double* Q, const double* P, const int* Genotype) {
  return UpdateOrigins<true>(Z, Q, P, Genotype);
}
