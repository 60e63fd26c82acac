// Origin update: each observed allele copy draws its cluster from Q[i][k] * P[l][k][allele];
// a copy whose genotype is missing keeps no origin.
//
// In its plain form, for every line of every individual and every locus l with an observed
// allele g: total = sum over k of Q[i][k] * P[l][k][g], and Z takes the first cluster whose
// partial sum reaches total * u for a uniform u; the likelihood given Q and P is the product of
// the totals, whose log is formed line by line and the lines' values added in order. The
// kernels (sampler/kernels.h) do exactly this, the vector ones two to eight lines at once.
#include "sampler/origins.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/message.h"
#include "base/model.h"
#include "base/params.h"
#include "sampler/kernels.h"

namespace {

double UpdateOrigins(CopiesRef Z, const double* Q, const double* P, CopiesView Genotype,
                     bool like) {
  // partial: the running sums of one copy's cluster weights; uniforms: the draws of the G
  // lines of a group of the vector kernels (KernelGroupLines); line_like: the log likelihood
  // of each line, for their sum.
  ModelArray<double> partial_sums, uniforms, line_like;
  bool size_ok = true;
  const int64_t num_lines = static_cast<int64_t>(NUMINDS) * LINES;
  const int64_t group = std::max<int64_t>(KernelGroupLines(), 2);
  const int64_t group_lines = CheckedProduct({NUMLOCI, group}, size_ok);
  if (!size_ok || !AllocateArray(partial_sums, MAXPOPS) ||
      !AllocateArray(uniforms, group_lines) || !AllocateArray(line_like, like ? num_lines : 0)) {
    Message("WARNING: unable to allocate array space in UpdateZ\n");
    Kill();
  }
  double* lines = like ? line_like.data() : nullptr;
  const int64_t paired =
      DrawOriginGroups(Z, Q, P, Genotype, 0, num_lines, uniforms.data(), lines);
  DrawOriginLines(Z, Q, P, Genotype, paired, num_lines, uniforms.data(), partial_sums.data(),
                  lines);
  return like ? SumOfLines(lines, 0, num_lines) : 0.0;
}

}  // namespace

void UpdateZ(CopiesRef Z, const double* Q, const double* P, CopiesView Genotype) {
  UpdateOrigins(Z, Q, P, Genotype, false);
}

double UpdateZAndLike(CopiesRef Z, const double* Q, const double* P, CopiesView Genotype) {
  return UpdateOrigins(Z, Q, P, Genotype, true);
}
