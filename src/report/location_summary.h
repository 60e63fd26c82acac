// The location prior's section of the results file: the mean of r and of ln r, and each
// location's mean ancestry and parameters.
#pragma once
#include <cstdint>
#include <cstdio>

// The sums the section is written from, over draws iterations: r and ln r; per location
// (labels, individuals counted) and cluster, [l][k], eta_l and, under admixture, alpha_l
// (null otherwise); under no admixture the global cluster probabilities gamma (null
// otherwise).
struct LocationReport {
  int locations = 0;
  const int* labels = nullptr;
  const int* members = nullptr;
  int64_t draws = 0;
  double r_sum = 0.0, log_r_sum = 0.0;
  const double* eta_sum = nullptr;
  const double* alpha_sum = nullptr;
  const double* gamma_sum = nullptr;
};

void PrintLocationPrior(FILE* file, const LocationReport& report);
