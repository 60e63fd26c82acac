// The location prior (key LOCPRIOR; the model and every update in docs/location_prior.md):
// the ancestry of each individual follows a prior of its sampling location, centred on the
// global one with a closeness r learned from the data.
//
// No admixture: each location's cluster probabilities eta_l ~ Dirichlet(r gamma), integrated
// out, with gamma ~ Dirichlet(1, ..., 1). Admixture: eta_l ~ Dirichlet(r m) and the
// individuals of l have Q ~ Dirichlet(A eta_l), A the sum of Alpha, m = Alpha / A (the
// uniform vector with one shared Alpha), or with LOCGAMMA a global gamma as above. In both,
// ln r is uniform on [ln kLocationRMin, ln kLocationRMax]. The updates draw in order on the calling thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "base/model.h"
#include "numeric/random.h"
#include "sampler/ancestry.h"

// The range of r, uniform in ln r.
constexpr double kLocationRMin = 1e-3;
constexpr double kLocationRMax = 1e4;
// Moves of r per iteration, and of each simplex (gamma, each eta_l) per iteration: MAXPOPS.
constexpr int kLocationRMoves = 5;

struct LocationState {
  int locations = 0;
  std::vector<int> labels;   // the written label of each location, increasing
  std::vector<int> of;       // location of individual i, -1 when its population sets its Q
  std::vector<int> members;  // individuals counted at each location
  double log_r = 0.0;
  // Admixture: ln eta_l, [l][k] at l * MAXPOPS + k. No admixture, and admixture with
  // LOCGAMMA: ln gamma, [k]. No admixture: the counts n_lk of the individuals of each
  // location in each cluster, [l][k].
  std::vector<double> log_eta, log_gamma;
  std::vector<int> counts;
  // Sums over the iterations after the burn-in: r, ln r, eta_l (no admixture: its
  // conditional mean given the clusters), alpha_l = A eta_l (admixture), gamma.
  int64_t draws = 0;
  double r_sum = 0.0, log_r_sum = 0.0;
  std::vector<double> eta_sum, alpha_sum, gamma_sum;
  // Proposals and acceptances of the moves of r, for the tests.
  int64_t r_proposed = 0, r_accepted = 0;
  // What the updates work in, sized by StartLocationPrior: per individual and cluster [i][k]
  // the parameters A eta of its location (admixture) or its log likelihoods (no admixture);
  // per location and cluster [l][k] the sums of ln Q; per cluster ln m, a trial Alpha and the
  // weights of a draw.
  std::vector<double> per_individual, log_q, log_m, trial, weights;
};

// Whether iteration iter uses the location prior: always under admixture, in the
// no-admixture phase (after ADMBURNIN) under NOADMIX.
bool LocationPriorActive(int iter);

// The locations of the individuals (their distinct labels in increasing order), r = 1, gamma
// uniform, each eta_l at the centre; the sums zeroed and the working arrays sized.
void StartLocationPrior(LocationState& s, const IndRecord* Individuals, const double* Alpha);

// The ancestry update of an iteration with the location prior: the population-information
// update first under USEPOPINFO, then under NOADMIX the cluster of each counted individual
// drawn in order from its conditional given the others, otherwise the ordinary Gibbs or
// Metropolis update with the parameters of each individual's location.
// The work that draws nothing runs on pool when one is given; room as for UpdateQ.
void UpdateQLocation(CopiesView Genotype, double* Q, const double* P, CopiesView Z,
                     const double* Alpha, int iter, const IndRecord* Individuals,
                     double* PopInfoProbs, LocationState& s, const int* line_counts = nullptr,
                     ThreadPool* pool = nullptr, AncestryRoom* room = nullptr,
                     bool q_given = false);

// The Alpha update of the admixture model with the location prior: the ordinary proposals,
// accepted by the densities of Q given the locations' parameters and of each eta_l.
void UpdateAlphaLocation(const double* Q, double* Alpha, LocationState& s);

// The moves of the location model's own parameters: each eta_l, gamma (LOCGAMMA) and r under
// admixture, gamma and r without.
void UpdateLocationPrior(const double* Q, const double* Alpha, LocationState& s);

// Adds the current values to the sums.
void CollectLocationSums(const double* Q, const double* Alpha, LocationState& s);

// The pieces, for the tests.
// One Metropolis pair move on the point of the K-simplex whose components' logarithms are
// log_x, for the target whose log density (up to a constant) log_target gives from such
// logarithms, current being its value at log_x (updated on acceptance). Gives whether the
// move was accepted.
template <class Target>
bool SimplexPairMove(double* log_x, int K, Target&& log_target, double& current);
// ln Gamma(c) from ln c, exact to double precision also where c underflows.
double LnGammaOfLog(double log_c);
// Log density of Dirichlet(exp(log_c) * m) at the point with log components log_x, m given
// by its logarithms log_m (dimension MAXPOPS).
double LogDirichletOfLogs(double log_c, const double* log_m, const double* log_x);
// The no-admixture clusters' log probability given gamma and r with eta integrated out,
// from the counts [l][k].
double CollapsedLogProb(const LocationState& s, const double* log_gamma, double log_r);

// Pair-move step widths on the log ratio of the two components.
inline constexpr double kPairSteps[3] = {0.1, 0.5, 2.5};

template <class Target>
bool SimplexPairMove(double* log_x, int K, Target&& log_target, double& current) {
  if (K < 2) return false;
  const int a = RandomInteger(0, K - 1);
  const int b = (a + 1 + RandomInteger(0, K - 2)) % K;
  const double step = kPairSteps[RandomInteger(0, 2)];
  const double la = log_x[a], lb = log_x[b];
  // ln t, t = x_a + x_b, and the log ratio y = ln(x_a / x_b).
  const double hi = la > lb ? la : lb;
  const double log_t = hi + std::log1p(std::exp(-(la > lb ? la - lb : lb - la)));
  const double y = RNormal(la - lb, step);
  // ln sigmoid(y) and ln sigmoid(-y), formed without overflow.
  const double soft = std::log1p(std::exp(-(y > 0 ? y : -y)));
  const double log_sig = (y > 0 ? 0.0 : y) - soft;
  const double log_sig_neg = (y > 0 ? -y : 0.0) - soft;
  log_x[a] = log_t + log_sig;
  log_x[b] = log_t + log_sig_neg;
  const double proposed = log_target(static_cast<const double*>(log_x));
  // The Jacobian of the step in y: x'_a x'_b / (x_a x_b).
  const double d = proposed - current + (log_x[a] + log_x[b] - la - lb);
  if (rnd() < std::exp(d)) {
    current = proposed;
    return true;
  }
  log_x[a] = la;
  log_x[b] = lb;
  return false;
}
