// Membership summary: how the sample's ancestry divides among the clusters, per predefined
// population (POPDATA) or for the whole sample. Only ratios within a row are printed, so the
// input may be the posterior sums or a single iteration's proportions.
#include "report/membership.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "base/message.h"
#include "base/params.h"

namespace {

// The seven-space filler that keeps the count column where it stands with three clusters.
void PrintFillers(FILE* file, int count) {
  for (int c = 0; c < count; ++c) FMessage(file, "       ");
}

// One row per population number from the smallest to the largest, skipping numbers without
// members. The individuals are visited grouped by population (a stable sort keeps data-file
// order within a group, so the sums are the same as in a walk over every number in the range),
// which keeps the cost independent of how far apart the population numbers are.
void PrintPopTable(FILE* file, const double* Qv, const IndRecord* Individuals,
                   std::vector<double>& v, std::vector<int64_t>& order) {
  FMessage(file, "\n--------------------------------------------\n");
  FMessage(file, "Proportion of membership of each pre-defined\n");
  FMessage(file, " population in each of the %d clusters\n\n", MAXPOPS);
  FMessage(file, "Given    Inferred Clusters");
  PrintFillers(file, MAXPOPS - 3);
  FMessage(file, "       Number of\n");
  FMessage(file, " Pop    ");
  for (int k = 1; k <= MAXPOPS; ++k) FMessage(file, "  %2d   ", k);
  PrintFillers(file, 3 - MAXPOPS);
  FMessage(file, "   Individuals\n\n");

  for (int64_t i = 0; i < NUMINDS; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [Individuals](int64_t x, int64_t y) {
    return Individuals[x].pop < Individuals[y].pop;
  });

  int64_t start = 0;
  while (start < NUMINDS) {
    const int p = Individuals[order[start]].pop;
    for (int64_t k = 0; k < MAXPOPS; ++k) v[k] = 0.0;
    int64_t end = start;
    for (; end < NUMINDS && Individuals[order[end]].pop == p; ++end) {
      const int64_t i = order[end];
      for (int64_t k = 0; k < MAXPOPS; ++k) v[k] += Qv[QIndex(i, k)];
    }
    const int members = static_cast<int>(end - start);
    start = end;
    double total = 0.0;
    for (int64_t k = 0; k < MAXPOPS; ++k) total += v[k];
    if (!(total > 0.0)) continue;
    FMessage(file, "%3d:     ", p);
    for (int64_t k = 0; k < MAXPOPS; ++k) FMessage(file, "%1.3f  ", v[k] / total);
    PrintFillers(file, 3 - MAXPOPS);
    FMessage(file, "    %3d\n", members);
  }
}

void PrintOverallTable(FILE* file, const double* Qv, std::vector<double>& v) {
  for (int64_t i = 0; i < NUMINDS; ++i)
    for (int64_t k = 0; k < MAXPOPS; ++k) v[k] += Qv[QIndex(i, k)];
  double total = 0.0;
  for (int64_t k = 0; k < MAXPOPS; ++k) total += v[k];

  FMessage(file, "\n--------------------------------------------\n");
  FMessage(file, "Overall proportion of membership of the\n");
  FMessage(file, "sample in each of the %d clusters\n\n", MAXPOPS);
  FMessage(file, "Inferred Clusters\n");
  for (int k = 1; k <= MAXPOPS; ++k) FMessage(file, " %2d    ", k);
  FMessage(file, "\n");
  for (int64_t k = 0; k < MAXPOPS; ++k) FMessage(file, "%1.3f  ", v[k] / total);
  FMessage(file, "\n\n");
}

}  // namespace

void PrintMembership(FILE* file, const double* Qv, const IndRecord* Individuals) {
  std::vector<double> v;
  std::vector<int64_t> order;
  try {
    v.assign(static_cast<size_t>(MAXPOPS > 0 ? MAXPOPS : 0), 0.0);
    if (POPDATA) order.assign(static_cast<size_t>(NUMINDS > 0 ? NUMINDS : 0), 0);
  } catch (const std::bad_alloc&) {
    FMessage(file, "Error assigning memory in function PrintMembership\n");
    return;
  }

  if (POPDATA)
    PrintPopTable(file, Qv, Individuals, v, order);
  else
    PrintOverallTable(file, Qv, v);

  FMessage(file, "--------------------------------------------\n");
}
