// Origin update: each observed allele copy draws its cluster from Q[i][k] * P[l][k][allele];
// a copy whose genotype is missing keeps no origin.
//
// In its plain form, for every line of every individual and every locus l with an observed
// allele g: total = sum over k of Q[i][k] * P[l][k][g], and Z takes the first cluster whose
// partial sum reaches total * u for a uniform u; the likelihood given Q and P is the product of
// the totals. The kernels (sampler/kernels.h) do exactly this, the vector ones two to eight lines at once.
#include "sampler/origins.h"

#include <cmath>
#include <cstdint>

#include "base/message.h"
#include "base/model.h"
#include "base/params.h"
#include "sampler/kernels.h"

namespace {

double UpdateOrigins(int* Z, const double* Q, const double* P, const int* Genotype, bool like) {
  // partial: the running sums of one copy's cluster weights; uniforms: the draws of the G
  // lines of a group of the vector kernels (KernelGroupLines); totals: the copies'
  // probabilities of two groups, for the likelihood; stash: the products of one group that
  // fell below the floor.
  ModelArray<double> partial_sums, uniforms, totals, stash;
  bool size_ok = true;
  const int64_t group = KernelGroupLines();
  const int64_t group_lines = CheckedProduct({NUMLOCI, group}, size_ok);
  const int64_t two_groups = CheckedProduct({NUMLOCI, 2 * group}, size_ok);
  if (!size_ok || !AllocateArray(partial_sums, MAXPOPS) ||
      !AllocateArray(uniforms, group_lines) || !AllocateArray(totals, like ? two_groups : 0) ||
      !AllocateArray(stash, like ? group_lines : 0)) {
    Message("WARNING: unable to allocate array space in UpdateZ\n");
    Kill();
  }
  const int64_t num_lines = static_cast<int64_t>(NUMINDS) * LINES;
  LikeFold fold;
  const int64_t paired = DrawOriginGroups(Z, Q, P, Genotype, 0, num_lines, uniforms.data(),
                                          totals.data(), stash.data(), like, fold);
  DrawOriginLines(Z, Q, P, Genotype, paired, num_lines, uniforms.data(), partial_sums.data(),
                  like, fold);
  return fold.logs + std::log(fold.product);
}

}  // namespace

void UpdateZ(int* Z, const double* Q, const double* P, const int* Genotype) {
  UpdateOrigins(Z, Q, P, Genotype, false);
}

double UpdateZAndLike(int* Z, const double* Q, const double* P, const int* Genotype) {
  return UpdateOrigins(Z, Q, P, Genotype, true);
}
