/*
 * Builds small linkage cases and works out their exact answers by brute force, as a yardstick for
 * the forward and backward passes. A case is first turned into arrays, which also sets the global
 * parameters that the index and size functions depend on. Enumeration then lists each hidden
 * configuration with its joint probability, its entries placed in the order in which the backward
 * pass draws them. That shared order lets a replay from the same seed be compared draw by draw,
 * while marginals and a chi-square statistic serve comparisons over many draws.
 */
#include "linkage/linkage_cases.h"

#include <cmath>
#include <random>

#include "base/model.h"
#include "linkage/forward_backward.h"
#include "numeric/random.h"

namespace {

// Probability that the origin is carried over from locus l-1 to l. A negative distance marks an
// unlinked locus and gives 0, so the origin there is drawn afresh; distance 0 gives 1.
double Keep(const LinkageCase& c, int l) {
  return c.dist[l] < 0 ? 0.0 : std::exp(-c.r * c.dist[l]);
}

// Prior probability of one chromosome's origin path.
double PathPrior(const LinkageCase& c, const std::vector<int>& z) {
  double p = c.q[z[0]];
  for (int l = 1; l < c.L; ++l) {
    const double e = Keep(c, l);
    // A redraw from q can land on the same origin, so staying has two routes. With e = 0.6 and q =
    // 0.3 for that origin, staying has probability 0.6 + 0.4 * 0.3 = 0.72.
    p *= (z[l] == z[l - 1] ? e : 0.0) + (1.0 - e) * c.q[z[l]];
  }
  return p;
}

double Freq(const LinkageCase& c, const LinkageData& d, int l, int k, int line) {
  const int g = c.geno[line * c.L + l];
  // A missing copy (negative in the case) says nothing about its origin, so it contributes a
  // factor of 1.
  if (g < 0) return 1.0;
  return d.P[(static_cast<size_t>(l) * c.K + k) * c.alleles + g];
}

// Calls fn for every vector of n digits in base b (the last digit fastest).
template <class Fn>
void ForEachDigits(int n, int b, Fn fn) {
  std::vector<int> v(n, 0);
  while (true) {
    fn(v);
    // Counts up like an odometer: a digit reaching b goes back to 0 and carries to the left, and a
    // carry past the first digit ends the loop. With n = 0, fn runs once on an empty vector, which
    // the Markov enumeration needs when there is a single locus.
    int i = n - 1;
    while (i >= 0 && ++v[i] == b) v[i--] = 0;
    if (i < 0) return;
  }
}

}  // namespace

LinkageData SetUpCase(const LinkageCase& c) {
  // The presets come first because they would overwrite the case's settings. All parameters must
  // be in place before the GenoIndex, PhaseIndex and size calls below, which receive no dimensions
  // as arguments.
  PresetValues();
  NUMINDS = 2;
  NUMLOCI = c.L;
  MAXPOPS = c.K;
  LINES = c.lines;
  MAXALLELES = c.alleles;
  PHASED = c.variant == Variant::Phased ? 1 : 0;
  MARKOVPHASE = c.variant == Variant::MarkovPhase ? 1 : 0;
  MISSING = -9;
  BURNIN = 0;
  SITEBYSITE = 1;
  POSTERIOR = 1;

  LinkageData d;
  const int K = c.K, L = c.L, A = c.alleles;
  // The fixed seed per case makes P identical at each setup, so results from separate setups of
  // one case can be compared.
  std::mt19937 gen(c.pseed);
  std::uniform_real_distribution<double> unif(0.05, 1.0);
  d.P.assign(static_cast<size_t>(L) * K * A, 0.0);
  for (int l = 0; l < L; ++l)
    for (int k = 0; k < K; ++k) {
      double s = 0.0;
      double* p = &d.P[(static_cast<size_t>(l) * K + k) * A];
      for (int a = 0; a < A; ++a) s += (p[a] = unif(gen));
      // Frequencies at a locus sum to c.scale instead of 1, so a tiny scale shrinks the likelihood
      // without changing the posterior.
      for (int a = 0; a < A; ++a) p[a] = p[a] / s * c.scale;
    }
  d.q = c.q;
  d.dist = c.dist;
  d.geno.assign(static_cast<size_t>(2) * c.lines * L, 0);
  for (int j = 0; j < c.lines; ++j)
    for (int l = 0; l < L; ++l) {
      const int g = c.geno[j * L + l];
      d.geno[GenoIndex(0, j, l)] = (l + j) % A;  // other individual's data
      d.geno[GenoIndex(LinkageData::kInd, j, l)] = g < 0 ? MISSING : g;
    }
  d.phase.assign(static_cast<size_t>(2) * L, 0.3);
  if (!c.phase.empty())
    for (int l = 0; l < L; ++l) d.phase[PhaseIndex(LinkageData::kInd, l)] = c.phase[l];
  // 1 selects independent phase and 0 Markov phase, one entry per individual. For phased data the
  // vector stays empty, and the run helpers then pass a null pointer.
  if (!PHASED) d.phaseModel = {1 - MARKOVPHASE, 1 - MARKOVPHASE};
  // -5 is no valid origin, so a test can tell whether the other individual's entries were written.
  d.Z.assign(d.geno.size(), -5);
  d.ZDraw.assign(d.geno.size(), -5);
  const int64_t siteSize = PHASED ? int64_t{2} * c.lines * L * K : int64_t{2} * K * L * K;
  d.siteProbs.assign(static_cast<size_t>(siteSize), 0.0);
  d.table.assign(static_cast<size_t>(ForwardTableSize()), 0.0);
  d.fscratch.assign(static_cast<size_t>(ForwardScratchSize()), 0.0);
  d.bscratch.assign(static_cast<size_t>(BackwardScratchSize()), 0.0);
  return d;
}

// Gives the unnormalised joint probability of data and configuration; the total is the likelihood.
// Rate, q, distances and phases are read from c but P from d, so a test that changes distances
// must change them in both places to keep this in step with the forward pass.
Enumeration Enumerate(const LinkageCase& c, const LinkageData& d) {
  const int K = c.K, L = c.L;
  Enumeration e;
  if (c.variant == Variant::Phased) {
    e.categories.assign(static_cast<size_t>(c.lines) * L, K);
    ForEachDigits(c.lines * L, K, [&](const std::vector<int>& v) {
      double p = 1.0;
      for (int j = 0; j < c.lines; ++j) {
        std::vector<int> z(L);
        for (int l = 0; l < L; ++l) z[l] = v[j * L + (L - 1 - l)];
        p *= PathPrior(c, z);
        for (int l = 0; l < L; ++l) p *= Freq(c, d, l, z[l], j);
      }
      e.configs.push_back(v);
      e.probs.push_back(p);
    });
  } else if (c.variant == Variant::IndependentPhase) {
    // x, y: origin paths of the two chromosomes; h[l] = 0 when the copy on line 0 lies on the
    // first chromosome (probability phase[l]), independently at each locus.
    e.categories.assign(static_cast<size_t>(L), K * K);
    // The phase choices follow the pairs as L further two-way draws, stored from the first locus
    // to the last.
    e.categories.insert(e.categories.end(), L, 2);
    ForEachDigits(2 * L, K, [&](const std::vector<int>& xy) {
      std::vector<int> x(xy.begin(), xy.begin() + L), y(xy.begin() + L, xy.end());
      const double prior = PathPrior(c, x) * PathPrior(c, y);
      ForEachDigits(L, 2, [&](const std::vector<int>& h) {
        double p = prior;
        for (int l = 0; l < L; ++l) {
          if (h[l] == 0)
            p *= c.phase[l] * Freq(c, d, l, x[l], 0) * Freq(c, d, l, y[l], 1);
          else
            p *= (1.0 - c.phase[l]) * Freq(c, d, l, y[l], 0) * Freq(c, d, l, x[l], 1);
        }
        std::vector<int> v(2 * L);
        // A pair is one category, x * K + y: with K = 3, origins 2 and 1 give 7, and division and
        // remainder by K recover them.
        for (int l = 0; l < L; ++l) v[L - 1 - l] = x[l] * K + y[l];
        for (int l = 0; l < L; ++l) v[L + l] = h[l];
        e.configs.push_back(v);
        e.probs.push_back(p);
      });
    });
  } else {
    // h[l] = 0 when the copy listed on line 0 lies on the first chromosome; the listed phase
    // continues from locus l-1 to l with probability phase[l]. By the symmetry of the two
    // chromosomes h[0] = 0 loses nothing. Configurations are the pairs of listed copies.
    e.categories.assign(static_cast<size_t>(L), K * K);
    // Different paths and flips can yield the same listed pairs, for instance all flip vectors
    // when x equals y, so their probabilities are summed per configuration.
    std::map<std::vector<int>, double> mass;
    ForEachDigits(2 * L, K, [&](const std::vector<int>& xy) {
      std::vector<int> x(xy.begin(), xy.begin() + L), y(xy.begin() + L, xy.end());
      const double prior = PathPrior(c, x) * PathPrior(c, y);
      ForEachDigits(L - 1, 2, [&](const std::vector<int>& flips) {
        double p = prior;
        int h = 0;
        std::vector<int> v(L);
        for (int l = 0; l < L; ++l) {
          if (l > 0) {
            const int flip = flips[l - 1];
            p *= flip ? 1.0 - c.phase[l] : c.phase[l];
            // Flips accumulate: flips 1, 0 give h = 0, 1, 1, so the exchange lasts until the next
            // flip. phase[0] is not used here.
            h ^= flip;
          }
          const int line0 = h == 0 ? x[l] : y[l], line1 = h == 0 ? y[l] : x[l];
          p *= Freq(c, d, l, line0, 0) * Freq(c, d, l, line1, 1);
          v[L - 1 - l] = line0 * K + line1;
        }
        mass[v] += p;
      });
    });
    for (const auto& [v, p] : mass) {
      e.configs.push_back(v);
      e.probs.push_back(p);
    }
  }
  for (double p : e.probs) e.total += p;
  return e;
}

// Rearranges a configuration from draw order into array order, line by line from the first locus.
// The result must keep the layout of OutcomeFromArrays, since the two are compared directly.
std::vector<int> OutcomeOf(const LinkageCase& c, const std::vector<int>& v) {
  const int K = c.K, L = c.L;
  std::vector<int> out;
  if (c.variant == Variant::Phased) {
    for (int j = 0; j < c.lines; ++j)
      for (int l = 0; l < L; ++l) out.push_back(v[j * L + (L - 1 - l)]);
    return out;
  }
  std::vector<int> z0(L), z1(L), d0(L), d1(L);
  for (int l = 0; l < L; ++l) {
    const int a = v[L - 1 - l] / K, b = v[L - 1 - l] % K;
    if (c.variant == Variant::IndependentPhase) {
      d0[l] = a;
      d1[l] = b;
      const bool swapped = v[L + l] == 1;
      z0[l] = swapped ? b : a;
      z1[l] = swapped ? a : b;
    } else {
      z0[l] = a;
      z1[l] = b;
    }
  }
  out = z0;
  out.insert(out.end(), z1.begin(), z1.end());
  if (c.variant == Variant::IndependentPhase) {
    out.insert(out.end(), d0.begin(), d0.end());
    out.insert(out.end(), d1.begin(), d1.end());
  }
  return out;
}

std::vector<int> OutcomeFromArrays(const LinkageCase& c, const LinkageData& d) {
  std::vector<int> out;
  for (int j = 0; j < c.lines; ++j)
    for (int l = 0; l < c.L; ++l) out.push_back(d.Z[GenoIndex(LinkageData::kInd, j, l)]);
  if (c.variant == Variant::IndependentPhase)
    for (int j = 0; j < 2; ++j)
      for (int l = 0; l < c.L; ++l) out.push_back(d.ZDraw[GenoIndex(LinkageData::kInd, j, l)]);
  return out;
}

// Samples a configuration one position at a time, with one RandomReal call for each. The generator
// must be seeded as it was for the backward pass being checked.
std::vector<int> ReplayDraws(const Enumeration& e) {
  const size_t n = e.categories.size();
  std::vector<int> chosen;
  std::vector<size_t> alive(e.configs.size());
  for (size_t m = 0; m < alive.size(); ++m) alive[m] = m;
  for (size_t s = 0; s < n; ++s) {
    std::vector<double> w(e.categories[s], 0.0);
    double total = 0.0;
    for (size_t m : alive) w[e.configs[m][s]] += e.probs[m];
    for (double x : w) total += x;
    // Scaling by the total avoids normalising the weights. With weights 0.2, 0.5, 0.3 and x = 0.6,
    // the running sums 0.2 and 0.7 pick category 1.
    const double x = RandomReal(0.0, 1.0) * total;
    double cum = 0.0;
    // The last category is the fallback in case rounding leaves x above the final running sum.
    int pick = static_cast<int>(w.size()) - 1;
    for (size_t v = 0; v < w.size(); ++v) {
      cum += w[v];
      if (x <= cum) {
        pick = static_cast<int>(v);
        break;
      }
    }
    chosen.push_back(pick);
    std::vector<size_t> next;
    for (size_t m : alive)
      if (e.configs[m][s] == pick) next.push_back(m);
    // Keeping just the configurations that agree with the pick makes the next weights conditional
    // on all draws so far.
    alive.swap(next);
  }
  return chosen;
}

// Posterior probabilities at locus l, indexed j * K + k for phased data and by the pair code a * K
// + b otherwise. SiteEntries in the tests lists its values in the same order.
std::vector<double> Marginal(const LinkageCase& c, const Enumeration& e, int l) {
  const int K = c.K, L = c.L;
  std::vector<double> m;
  if (c.variant == Variant::Phased) {
    m.assign(static_cast<size_t>(c.lines) * K, 0.0);
    for (size_t n = 0; n < e.configs.size(); ++n)
      for (int j = 0; j < c.lines; ++j) m[j * K + e.configs[n][j * L + (L - 1 - l)]] += e.probs[n];
  } else {
    m.assign(static_cast<size_t>(K) * K, 0.0);
    for (size_t n = 0; n < e.configs.size(); ++n) m[e.configs[n][L - 1 - l]] += e.probs[n];
  }
  for (double& x : m) x /= e.total;
  return m;
}

// Genotypes are listed line by line with -1 for missing, and a negative distance means unlinked.
// Tests look cases up by name, so a renamed case must be renamed there too.
std::vector<LinkageCase> AllCases() {
  std::vector<LinkageCase> cases;
  auto add = [&](LinkageCase c) { cases.push_back(c); };
  // Phased.
  add({"phased_one_locus", Variant::Phased, 3, 1, 2, 1.0, {0.2, 0.5, 0.3}, {0}, {0, 2}, {}});
  add({"phased_k2_mixed_distances", Variant::Phased, 2, 4, 2, 0.7, {0.35, 0.65},
       {0, 0.4, -1.0, 1.3}, {0, 1, 2, 1, 2, -1, 0, 0}, {}});
  add({"phased_k3_zero_distance_missing", Variant::Phased, 3, 3, 2, 2.0, {0.1, 0.6, 0.3},
       {0, 0.0, 0.25}, {2, -1, 1, 0, 0, -1}, {}});
  add({"phased_haploid_k3", Variant::Phased, 3, 4, 1, 0.3, {0.5, 0.2, 0.3},
       {0, 1.0, 0.2, -0.5}, {1, 0, 2, 2}, {}});
  add({"phased_triploid", Variant::Phased, 2, 3, 3, 1.5, {0.45, 0.55}, {0, 0.3, 0.6},
       {0, 1, 2, 2, 2, 1, -1, 0, 1}, {}});
  add({"phased_all_missing", Variant::Phased, 3, 3, 2, 1.0, {0.2, 0.5, 0.3}, {0, 0.3, 0.6},
       {-1, -1, -1, -1, -1, -1}, {}});
  LinkageCase tiny{"phased_rescaled", Variant::Phased, 2, 4, 2, 0.8, {0.3, 0.7},
                   {0, 0.5, 0.1, 2.0}, {0, 1, 2, 0, 1, 1, 0, 2}, {}};
  // With four loci, each line's product of frequencies is at most 1e-72.
  tiny.scale = 1e-18;
  add(tiny);
  // Unphased, independent phase.
  add({"indep_one_locus", Variant::IndependentPhase, 3, 1, 2, 1.0, {0.2, 0.5, 0.3}, {0},
       {0, 2}, {0.8}});
  add({"indep_k2_mixed", Variant::IndependentPhase, 2, 4, 2, 0.9, {0.3, 0.7},
       {0, 0.5, -1.0, 0.0}, {0, 1, 2, 1, 2, -1, 0, 0}, {0.5, 0.9, 0.2, 0.5}});
  add({"indep_k3", Variant::IndependentPhase, 3, 3, 2, 1.7, {0.15, 0.5, 0.35},
       {0, 0.2, 0.9}, {1, 2, 0, 0, -1, 2}, {0.7, 0.5, 0.1}});
  LinkageCase itiny{"indep_rescaled", Variant::IndependentPhase, 2, 4, 2, 0.6, {0.4, 0.6},
                    {0, 0.3, 0.1, 1.0}, {0, 1, 2, 0, 1, 1, 0, 2}, {0.5, 0.6, 0.5, 0.4}};
  itiny.scale = 1e-13;
  add(itiny);
  // Unphased, Markov phase.
  add({"markov_one_locus", Variant::MarkovPhase, 3, 1, 2, 1.0, {0.2, 0.5, 0.3}, {0},
       {0, 2}, {0.8}});
  add({"markov_k2_mixed", Variant::MarkovPhase, 2, 4, 2, 0.9, {0.3, 0.7},
       {0, 0.5, -1.0, 0.0}, {0, 1, 2, 1, 2, -1, 0, 0}, {0.5, 0.9, 0.2, 0.6}});
  add({"markov_k3", Variant::MarkovPhase, 3, 3, 2, 1.7, {0.15, 0.5, 0.35}, {0, 0.2, 0.9},
       {1, 2, 0, 0, -1, 2}, {0.3, 0.8, 0.1}});
  LinkageCase mtiny{"markov_rescaled", Variant::MarkovPhase, 2, 4, 2, 0.6, {0.4, 0.6},
                    {0, 0.3, 0.1, 1.0}, {0, 1, 2, 0, 1, 1, 0, 2}, {0.5, 0.7, 0.95, 0.4}};
  mtiny.scale = 1e-13;
  add(mtiny);
  return cases;
}

// The rate comes from c, but q and the distances come from d, so changes made in place to d take
// effect on the next run.
double RunForward(const LinkageCase& c, LinkageData& d, bool withScratch) {
  return Forward(d.q.data(), d.P.data(), d.geno.data(), c.r, LinkageData::kInd, d.table.data(),
                 d.dist.data(), d.phase.data(),
                 d.phaseModel.empty() ? nullptr : d.phaseModel.data(),
                 withScratch ? d.fscratch.data() : nullptr);
}

// Reads the table left by RunForward, which must have run on the same data first. Site
// probabilities add up over repeated calls.
void RunBackward(const LinkageCase& c, LinkageData& d, int iter, bool withScratch) {
  Backward(d.Z.data(), d.siteProbs.data(), d.q.data(), c.r, LinkageData::kInd, d.dist.data(),
           d.table.data(), iter, d.ZDraw.data(), d.phase.data(), d.P.data(), d.geno.data(),
           d.phaseModel.empty() ? nullptr : d.phaseModel.data(),
           withScratch ? d.bscratch.data() : nullptr);
}

double ChiSquare(const std::map<std::vector<int>, double>& expected,
                 const std::map<std::vector<int>, int>& observed, int n, int* df) {
  double stat = 0.0, pooledExp = 0.0, pooledObs = 0.0;
  int cells = 0;
  for (const auto& [key, p] : expected) {
    const auto it = observed.find(key);
    const double obs = it == observed.end() ? 0.0 : it->second;
    const double exp = p * n;
    // Cells with an expected count below 5 are pooled, as the chi-square approximation is poor for
    // them. With n = 20000 that means a probability below 0.00025.
    if (exp < 5.0) {
      pooledExp += exp;
      pooledObs += obs;
      continue;
    }
    stat += (obs - exp) * (obs - exp) / exp;
    ++cells;
  }
  if (pooledExp > 0.0) {
    stat += (pooledObs - pooledExp) * (pooledObs - pooledExp) / pooledExp;
    ++cells;
  }
  *df = cells - 1;
  return stat;
}

// Wilson-Hilferty approximation of the chi-square quantile; df must be positive because it
// divides. For df = 10, v is 0.0222 and c about 1.686, giving a limit near 48.
double ChiSquareCritical(int df) {
  const double z = 4.753;  // standard normal upper quantile at 1e-6
  const double v = 2.0 / (9.0 * df);
  const double c = 1.0 - v + z * std::sqrt(v);
  return df * c * c * c;
}
