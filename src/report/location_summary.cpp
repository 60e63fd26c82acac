// The location prior's section of the results file.
#include "report/location_summary.h"

#include <cstdint>

#include "base/message.h"
#include "base/params.h"

// Turns the sums of a LocationReport into means and writes them: r and ln r, then gamma where
// present, then a row per location. Without draws it writes nothing, which also keeps the divisor
// above zero. Null pointers, not the parameters, decide which optional parts appear.
void PrintLocationPrior(FILE* file, const LocationReport& report) {
  if (report.draws <= 0) return;
  const double n = static_cast<double>(report.draws);
  const int64_t K = MAXPOPS;
  FMessage(file, "\nLocation prior: %d locations\n", report.locations);
  FMessage(file, "Mean value of location r    = %1.4f\n", report.r_sum / n);
  FMessage(file, "Mean value of ln location r = %1.4f\n", report.log_r_sum / n);
  if (report.gamma_sum != nullptr) {
    FMessage(file, "Mean global cluster probabilities (gamma): ");
    for (int64_t k = 0; k < K; ++k) FMessage(file, " %1.3f", report.gamma_sum[k] / n);
    FMessage(file, "\n");
  }
  FMessage(file, "Location   Inds:  Mean ancestry of the location (eta)");
  if (report.alpha_sum != nullptr) FMessage(file, "  |  Dirichlet parameters (alpha)");
  FMessage(file, "\n");
  for (int64_t l = 0; l < report.locations; ++l) {
    FMessage(file, "%8d %6d: ", report.labels[l], report.members[l]);
    // The sums lie location by location, K values each: with K 3, location index 1 and cluster
    // index 2 read entry 5.
    for (int64_t k = 0; k < K; ++k) FMessage(file, " %1.3f", report.eta_sum[l * K + k] / n);
    if (report.alpha_sum != nullptr) {
      FMessage(file, "  |");
      for (int64_t k = 0; k < K; ++k) FMessage(file, " %1.4f", report.alpha_sum[l * K + k] / n);
    }
    FMessage(file, "\n");
  }
}
