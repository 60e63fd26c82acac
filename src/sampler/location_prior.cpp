// The location prior's updates (docs/location_prior.md gives the model and the derivation of
// every acceptance ratio).
#include "sampler/location_prior.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/floors.h"
#include "base/message.h"
#include "base/model.h"
#include "base/params.h"
#include "base/thread_pool.h"
#include "numeric/helpers.h"
#include "numeric/random.h"
#include "sampler/alpha.h"
#include "sampler/ancestry.h"
#include "sampler/popinfo.h"

namespace {

// ln Gamma(exp(log_c) + n) for a whole n >= 0.
inline double LnGammaPlus(double log_c, int n) {
  if (n == 0) return LnGammaOfLog(log_c);
  return mylgamma(std::exp(log_c) + n);
}

// The cluster of an individual under the no-admixture model: the one of its indicator row
// (the largest share, the first of equal ones, for a row left by the admixture phase).
inline int ClusterOf(const double* q) {
  int best = 0;
  for (int k = 1; k < MAXPOPS; ++k)
    if (q[k] > q[best]) best = k;
  return best;
}

void CountClusters(const double* Q, LocationState& s) {
  const int64_t K = MAXPOPS;
  std::fill(s.counts.begin(), s.counts.end(), 0);
  for (int64_t i = 0; i < NUMINDS; ++i)
    if (s.of[i] >= 0) ++s.counts[s.of[i] * K + ClusterOf(Q + QIndex(i, 0))];
}

// Per location and cluster the sum over its counted individuals of ln max(Q_ik, 1e-50),
// [l][k], the part of the Dirichlet densities of Q that the parameters multiply.
void LogQSums(const double* Q, LocationState& s) {
  const int64_t K = MAXPOPS;
  std::vector<double>& sums = s.log_q;
  std::fill(sums.begin(), sums.end(), 0.0);
  for (int64_t i = 0; i < NUMINDS; ++i) {
    if (s.of[i] < 0) continue;
    const double* q = Q + QIndex(i, 0);
    double* t = sums.data() + s.of[i] * K;
    for (int64_t k = 0; k < K; ++k) t[k] += std::log(q[k] > kProductFloor ? q[k] : kProductFloor);
  }
}

// Log density of the counted Q rows of location l under Dirichlet(A eta_l), from ln A, the
// logarithms of eta_l and the location's sums of ln Q.
double LogQGivenEta(double log_a, const double* log_eta, const double* log_q_sum, int n) {
  if (n == 0) return 0.0;
  double norm = LnGammaOfLog(log_a);
  double power = 0.0;
  for (int k = 0; k < MAXPOPS; ++k) {
    norm -= LnGammaOfLog(log_a + log_eta[k]);
    power += (std::exp(log_a + log_eta[k]) - 1.0) * log_q_sum[k];
  }
  return n * norm + power;
}

// Whether the admixture model's centre is the free global gamma (LOCGAMMA, one shared Alpha)
// rather than Alpha / A.
inline bool FreeCentre() { return LOCGAMMA && !POPALPHAS; }

// ln A and the logarithms of the admixture model's centre m: Alpha / A (with one shared Alpha
// the uniform vector), or with LOCGAMMA the global centre gamma of the state.
double LogCentre(const double* Alpha, const LocationState& s, double* log_m) {
  double total = 0.0;
  for (int k = 0; k < MAXPOPS; ++k) total += Alpha[k];
  const double log_a = std::log(total);
  const double log_even = -std::log(static_cast<double>(MAXPOPS));
  for (int k = 0; k < MAXPOPS; ++k)
    log_m[k] = FreeCentre() ? s.log_gamma[k] : POPALPHAS ? std::log(Alpha[k]) - log_a : log_even;
  return log_a;
}

// The admixture model's log density of every eta_l given r and the centre m.
double LogEtaGivenR(const LocationState& s, double log_r, const double* log_m) {
  double total = 0.0;
  for (int64_t l = 0; l < s.locations; ++l)
    total += LogDirichletOfLogs(log_r, log_m, s.log_eta.data() + l * MAXPOPS);
  return total;
}

// The moves of ln r for a target given as a function of ln r: a normal step of a width drawn
// from three, refused outside the prior's range, accepted by the target ratio alone (the
// prior is uniform in ln r and the step symmetric).
template <class Target>
void MoveR(LocationState& s, Target&& log_target) {
  static const double kSteps[3] = {0.2, 1.0, 4.0};
  const double lo = std::log(kLocationRMin), hi = std::log(kLocationRMax);
  double current = log_target(s.log_r);
  for (int m = 0; m < kLocationRMoves; ++m) {
    const double step = kSteps[RandomInteger(0, 2)];
    const double proposed = RNormal(s.log_r, step);
    ++s.r_proposed;
    if (!(proposed >= lo && proposed <= hi)) continue;
    const double value = log_target(proposed);
    if (rnd() < std::exp(value - current)) {
      s.log_r = proposed;
      current = value;
      ++s.r_accepted;
    }
  }
}

}  // namespace

double LnGammaOfLog(double log_c) {
  // Below about 1e-300 ln Gamma(c) = -ln c - 0.577 c + ..., -ln c to double precision.
  if (log_c < -690.0) return -log_c;
  return mylgamma(std::exp(log_c));
}

double LogDirichletOfLogs(double log_c, const double* log_m, const double* log_x) {
  double s = LnGammaOfLog(log_c);
  for (int k = 0; k < MAXPOPS; ++k) {
    s -= LnGammaOfLog(log_c + log_m[k]);
    s += (std::exp(log_c + log_m[k]) - 1.0) * log_x[k];
  }
  return s;
}

double CollapsedLogProb(const LocationState& s, const double* log_gamma, double log_r) {
  const int64_t K = MAXPOPS;
  double total = 0.0;
  const double lg_r = LnGammaOfLog(log_r);
  for (int64_t l = 0; l < s.locations; ++l) {
    const int* n = s.counts.data() + l * K;
    int members = 0;
    for (int64_t k = 0; k < K; ++k) members += n[k];
    total += lg_r - LnGammaPlus(log_r, members);
    for (int64_t k = 0; k < K; ++k)
      if (n[k] > 0) total += LnGammaPlus(log_r + log_gamma[k], n[k]) - LnGammaOfLog(log_r + log_gamma[k]);
  }
  return total;
}

bool LocationPriorActive(int iter) {
  if (!LOCPRIOR) return false;
  return !NOADMIX || iter > ADMBURNIN || iter > BURNIN;
}

void StartLocationPrior(LocationState& s, const IndRecord* Individuals, const double* Alpha) {
  const int64_t K = MAXPOPS;
  s = LocationState{};
  for (int64_t i = 0; i < NUMINDS; ++i) s.labels.push_back(Individuals[i].location);
  std::sort(s.labels.begin(), s.labels.end());
  s.labels.erase(std::unique(s.labels.begin(), s.labels.end()), s.labels.end());
  s.locations = static_cast<int>(s.labels.size());
  s.of.assign(static_cast<size_t>(NUMINDS), -1);
  s.members.assign(static_cast<size_t>(s.locations), 0);
  for (int64_t i = 0; i < NUMINDS; ++i) {
    if (USEPOPINFO && Individuals[i].popflag != 0) continue;
    const int l = static_cast<int>(
        std::lower_bound(s.labels.begin(), s.labels.end(), Individuals[i].location) -
        s.labels.begin());
    s.of[i] = l;
    ++s.members[l];
  }
  const size_t lk = static_cast<size_t>(s.locations * K);
  s.log_r = 0.0;
  s.log_gamma.assign(static_cast<size_t>(K), -std::log(static_cast<double>(K)));
  std::vector<double> log_m(static_cast<size_t>(K));
  LogCentre(Alpha, s, log_m.data());
  s.log_eta.resize(lk);
  for (int64_t l = 0; l < s.locations; ++l)
    for (int64_t k = 0; k < K; ++k) s.log_eta[l * K + k] = log_m[k];
  s.counts.assign(lk, 0);
  s.eta_sum.assign(lk, 0.0);
  s.alpha_sum.assign(lk, 0.0);
  s.gamma_sum.assign(static_cast<size_t>(K), 0.0);
  s.per_individual.assign(static_cast<size_t>(NUMINDS * K), 0.0);
  s.log_q.assign(lk, 0.0);
  s.log_m.assign(static_cast<size_t>(K), 0.0);
  s.trial.assign(static_cast<size_t>(K), 0.0);
  s.weights.assign(static_cast<size_t>(K), 0.0);
}

void UpdateQLocation(CopiesView Genotype, double* Q, const double* P, CopiesView Z,
                     const double* Alpha, int iter, const IndRecord* Individuals,
                     double* PopInfoProbs, LocationState& s, const int* line_counts,
                     ThreadPool* pool, AncestryRoom* room, bool q_given) {
  if (USEPOPINFO)
    UpdateQWithPops(Genotype, Q, P, iter, Individuals, PopInfoProbs,
                    room != nullptr ? &room->popinfo : nullptr);
  const int64_t K = MAXPOPS;
  if (!NOADMIX) {
    // The Dirichlet parameters of each counted individual's location, A eta_l.
    const double log_a = LogCentre(Alpha, s, s.log_m.data());
    double* ind_alpha = s.per_individual.data();
    for (int64_t i = 0; i < NUMINDS; ++i) {
      if (s.of[i] < 0) continue;
      const double* log_eta = s.log_eta.data() + s.of[i] * K;
      for (int64_t k = 0; k < K; ++k) ind_alpha[i * K + k] = std::exp(log_a + log_eta[k]);
    }
    if (METROFREQ > 0 && iter % METROFREQ == 0)
      UpdateQMetro(Genotype, Q, P, Alpha, iter, Individuals, ind_alpha, pool, room, q_given);
    else
      UpdateQAdmixture(Q, Z, Alpha, Individuals, line_counts, ind_alpha, pool, room);
    return;
  }

  // No admixture: the log likelihoods of every counted individual in each cluster on the
  // chain's threads, then the clusters drawn in order, each given the others' at its location.
  double* like = s.per_individual.data();
  ParallelFor(pool, NUMINDS, [&](int64_t begin, int64_t end, int thread) {
    double* wide =
        room != nullptr ? room->products.data() + thread * room->products_stride : nullptr;
    for (int64_t i = begin; i < end; ++i)
      if (s.of[i] >= 0) NoAdmixLogLikelihoods(Genotype, P, i, like + i * K, wide);
  });
  CountClusters(Q, s);
  double* w = s.weights.data();
  for (int64_t i = 0; i < NUMINDS; ++i) {
    if (s.of[i] < 0) continue;
    double* q = Q + QIndex(i, 0);
    int* counts = s.counts.data() + s.of[i] * K;
    --counts[ClusterOf(q)];
    const double* ll = like + i * K;
    double largest = -HUGE_VAL;
    for (int64_t k = 0; k < K; ++k) {
      // ln of L_i(k) (r gamma_k + n_lk without i).
      const double log_rg = s.log_r + s.log_gamma[k];
      w[k] = ll[k] + (counts[k] > 0 ? std::log(std::exp(log_rg) + counts[k]) : log_rg);
      if (w[k] > largest) largest = w[k];
    }
    double total = 0.0;
    for (int64_t k = 0; k < K; ++k) {
      w[k] = std::exp(w[k] - largest);
      total += w[k];
    }
    const int chosen = PickAnOption(MAXPOPS, total, w);
    for (int64_t k = 0; k < K; ++k) q[k] = 0.0;
    q[chosen] = 1.0;
    ++counts[chosen];
  }
}

void UpdateAlphaLocation(const double* Q, double* Alpha, LocationState& s) {
  const int64_t K = MAXPOPS;
  LogQSums(Q, s);
  const std::vector<double>& log_q = s.log_q;
  std::vector<double>& log_m = s.log_m;
  std::vector<double>& trial = s.trial;
  // The log density of every counted Q and every eta_l given Alpha = a; with one shared
  // Alpha the centre (the uniform vector, or gamma) does not change with it, nor does the
  // density of eta, which is left out.
  auto target = [&](const double* a) {
    const double log_a = LogCentre(a, s, log_m.data());
    double total = 0.0;
    for (int64_t l = 0; l < s.locations; ++l) {
      const double* log_eta = s.log_eta.data() + l * K;
      total += LogQGivenEta(log_a, log_eta, log_q.data() + l * K, s.members[l]);
      if (POPALPHAS) total += LogDirichletOfLogs(s.log_r, log_m.data(), log_eta);
    }
    return total;
  };
  const int n = POPALPHAS ? MAXPOPS : 1;
  for (int k = 0; k < n; ++k) {
    const double proposed = RNormal(Alpha[k], ALPHAPROPSD);
    if (proposed <= 0.0) continue;
    if (UNIFPRIORALPHA && proposed >= ALPHAMAX) continue;
    for (int64_t c = 0; c < K; ++c) trial[c] = Alpha[c];
    if (POPALPHAS)
      trial[k] = proposed;
    else
      for (int64_t c = 0; c < K; ++c) trial[c] = proposed;
    double d = UNIFPRIORALPHA ? 0.0 : AlphaPriorDiff(proposed, Alpha[k]);
    d += target(trial.data()) - target(Alpha);
    if (rnd() < std::exp(d))
      for (int64_t c = 0; c < K; ++c) Alpha[c] = trial[c];
  }
}

void UpdateLocationPrior(const double* Q, const double* Alpha, LocationState& s) {
  const int64_t K = MAXPOPS;
  if (NOADMIX) {
    CountClusters(Q, s);
    double current = CollapsedLogProb(s, s.log_gamma.data(), s.log_r);
    auto gamma_target = [&](const double* log_gamma) {
      return CollapsedLogProb(s, log_gamma, s.log_r);
    };
    for (int64_t m = 0; m < K; ++m)
      SimplexPairMove(s.log_gamma.data(), MAXPOPS, gamma_target, current);
    MoveR(s, [&](double log_r) { return CollapsedLogProb(s, s.log_gamma.data(), log_r); });
    return;
  }
  LogQSums(Q, s);
  const std::vector<double>& log_q = s.log_q;
  std::vector<double>& log_m = s.log_m;
  const double log_a = LogCentre(Alpha, s, log_m.data());
  for (int64_t l = 0; l < s.locations; ++l) {
    double* log_eta = s.log_eta.data() + l * K;
    auto eta_target = [&](const double* x) {
      return LogQGivenEta(log_a, x, log_q.data() + l * K, s.members[l]) +
             LogDirichletOfLogs(s.log_r, log_m.data(), x);
    };
    double current = eta_target(log_eta);
    for (int64_t m = 0; m < K; ++m) SimplexPairMove(log_eta, MAXPOPS, eta_target, current);
  }
  if (FreeCentre()) {
    // The centre gamma given every eta_l and r (its prior is uniform on the simplex).
    auto gamma_target = [&](const double* log_gamma) {
      return LogEtaGivenR(s, s.log_r, log_gamma);
    };
    double current = gamma_target(s.log_gamma.data());
    for (int64_t m = 0; m < K; ++m)
      SimplexPairMove(s.log_gamma.data(), MAXPOPS, gamma_target, current);
    LogCentre(Alpha, s, log_m.data());
  }
  MoveR(s, [&](double log_r) { return LogEtaGivenR(s, log_r, log_m.data()); });
}

void CollectLocationSums(const double* Q, const double* Alpha, LocationState& s) {
  const int64_t K = MAXPOPS;
  const double r = std::exp(s.log_r);
  ++s.draws;
  s.r_sum += r;
  s.log_r_sum += s.log_r;
  if (NOADMIX) {
    CountClusters(Q, s);
    for (int64_t k = 0; k < K; ++k) s.gamma_sum[k] += std::exp(s.log_gamma[k]);
    for (int64_t l = 0; l < s.locations; ++l) {
      const int* n = s.counts.data() + l * K;
      int members = 0;
      for (int64_t k = 0; k < K; ++k) members += n[k];
      for (int64_t k = 0; k < K; ++k)
        s.eta_sum[l * K + k] += (r * std::exp(s.log_gamma[k]) + n[k]) / (r + members);
    }
    return;
  }
  double total = 0.0;
  for (int64_t k = 0; k < K; ++k) total += Alpha[k];
  if (FreeCentre())
    for (int64_t k = 0; k < K; ++k) s.gamma_sum[k] += std::exp(s.log_gamma[k]);
  for (int64_t c = 0; c < s.locations * K; ++c) {
    const double eta = std::exp(s.log_eta[c]);
    s.eta_sum[c] += eta;
    s.alpha_sum[c] += total * eta;
  }
}
