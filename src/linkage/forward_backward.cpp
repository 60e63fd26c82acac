// Forward-backward pass over linked loci.
//
// Along each chromosome the origin is a hidden Markov chain over the clusters: between locus
// l - 1 and locus l it keeps its state with probability e_l = exp(-r * MapDistances[l]) (0 for
// a negative distance, which marks an unlinked locus) and otherwise redraws it from q. Phased
// lines are independent chains over MAXPOPS states; an unphased diploid is one chain over the
// ordered pairs of the two chromosomes' origins, MAXPOPS^2 states, whose transitions are summed
// through the row sums, column sums and total of the previous locus so that one locus costs
// O(MAXPOPS^2).
//
// Long products are kept finite by rescaling: whenever the probabilities of a locus sum below
// 1e-50 they are divided by 1e-50 and the log likelihood takes log(1e-50) for it.
#include "linkage/forward_backward.h"

#include <cmath>
#include <exception>
#include <new>
#include <vector>

#include "base/floors.h"
#include "base/message.h"
#include "numeric/helpers.h"

namespace {

const double kLogFloor = std::log(kProductFloor);

// Probability that the origin is kept from locus l - 1 to locus l.
inline double NoSwitch(double r, double distance) {
  return distance >= 0 ? std::exp(-r * distance) : 0.0;
}

inline bool IsAllele(int g) { return g >= 0 && g < MAXALLELES; }

// Frequencies of allele g at locus l, one per cluster at stride *stride; a missing genotype
// reads the constant 1 at stride 0, so that the callers' loops carry no branch.
inline const double* AlleleColumn(const double* P, int64_t l, int g, int64_t* stride) {
  static const double kOne = 1.0;
  if (!IsAllele(g)) {
    *stride = 0;
    return &kOne;
  }
  *stride = MAXALLELES;
  return P + PIndex(l, 0, g);
}

// Fills p[k] = frequency of allele g in cluster k at locus l (1 for a missing genotype).
inline void FillAlleleProbs(const double* P, int64_t l, int g, double* p) {
  int64_t stride;
  const double* col = AlleleColumn(P, l, g, &stride);
  for (int64_t k = 0; k < MAXPOPS; ++k) p[k] = col[k * stride];
}

// Working space for one call when the caller passes none.
double* OwnScratch(std::vector<double>& own, double* scratch, int64_t size, const char* warning) {
  if (scratch) return scratch;
  try {
    own.assign(static_cast<size_t>(size), 0.0);
  } catch (const std::bad_alloc&) {
    Message("%s", warning);
    Kill();
  } catch (const std::length_error&) {
    Message("%s", warning);
    Kill();
  }
  return own.data();
}

// Index drawn over n weights; a draw that no partial sum reaches (weights that do not add up
// to their total, e.g. not a number) keeps the last index so that Z stays a cluster.
inline int Pick(int n, double total, const double* weights) {
  int chosen = PickAnOption(n, total, weights);
  return chosen < n ? chosen : n - 1;
}

bool Collecting(const double* SiteProbs, int iter) {
  return SiteProbs != nullptr && SITEBYSITE != 0 && iter >= BURNIN;
}

// Variant of an unphased individual: 1 independent phase, 0 Markov phase.
inline int UnphasedModel(const int* PhaseModel, int i) {
  if (PhaseModel) return PhaseModel[i];
  return MARKOVPHASE == 0 ? 1 : 0;
}

double ForwardPhased(const double* q, const double* P, CopiesView Genotype, int i,
                     double* ForwardProbs, const double* keep) {
  const int64_t K = MAXPOPS, L = NUMLOCI, J = LINES;
  double s = 0.0;
  for (int64_t j = 0; j < J; ++j) {
    const CopiesView geno = Genotype + GenoIndex(i, j, 0);
    int64_t stride;
    const double* p = AlleleColumn(P, 0, geno[0], &stride);
    double* cur = ForwardProbs + j * K;
    for (int64_t k = 0; k < K; ++k) cur[k] = q[k] * p[k * stride];
    for (int64_t l = 1; l < L; ++l) {
      const double* prev = ForwardProbs + ((l - 1) * J + j) * K;
      cur = ForwardProbs + (l * J + j) * K;
      const double e = keep[l];
      const double back = 1.0 - e;
      double S = 0.0;
      for (int64_t k = 0; k < K; ++k) S += prev[k];
      p = AlleleColumn(P, l, geno[l], &stride);
      double sum = 0.0;
      for (int64_t k = 0; k < K; ++k) {
        cur[k] = (e * prev[k] + back * q[k] * S) * p[k * stride];
        sum += cur[k];
      }
      if (sum < kProductFloor) {
        s += kLogFloor;
        for (int64_t k = 0; k < K; ++k) cur[k] /= kProductFloor;
      }
    }
    const double* last = ForwardProbs + ((L - 1) * J + j) * K;
    double total = 0.0;
    for (int64_t k = 0; k < K; ++k) total += last[k];
    s += std::log(total);
  }
  return s;
}

double ForwardUnphased(const double* q, const double* P, CopiesView Genotype, int i,
                       double* ForwardProbs, const double* keep, const double* PhaseInfo,
                       int independent, double* scratch) {
  const int64_t K = MAXPOPS, L = NUMLOCI;
  double* Row = scratch;
  double* Col = scratch + K;
  double* p0 = scratch + 2 * K;  // frequencies of the allele listed on line 0, per cluster
  double* p1 = scratch + 3 * K;  // and of the allele listed on line 1
  const CopiesView geno0 = Genotype + GenoIndex(i, 0, 0);
  const CopiesView geno1 = Genotype + GenoIndex(i, 1, 0);
  const double* phase = PhaseInfo + PhaseIndex(i, 0);
  double s = 0.0;

  FillAlleleProbs(P, 0, geno0[0], p0);
  FillAlleleProbs(P, 0, geno1[0], p1);
  const double phi0 = phase[0];
  for (int64_t a = 0; a < K; ++a) {
    double* cur = ForwardProbs + a * K;
    for (int64_t b = 0; b < K; ++b) {
      if (independent)
        cur[b] = q[a] * q[b] * (phi0 * p0[a] * p1[b] + (1.0 - phi0) * p0[b] * p1[a]);
      else
        cur[b] = q[a] * q[b] * p0[a] * p1[b];
    }
  }

  for (int64_t l = 1; l < L; ++l) {
    const double* prev = ForwardProbs + (l - 1) * K * K;
    double* cur = ForwardProbs + l * K * K;
    for (int64_t b = 0; b < K; ++b) Col[b] = 0.0;
    double S = 0.0;
    for (int64_t a = 0; a < K; ++a) {
      double row = 0.0;
      for (int64_t b = 0; b < K; ++b) {
        const double f = prev[a * K + b];
        row += f;
        Col[b] += f;
        S += f;
      }
      Row[a] = row;
    }
    const double e = keep[l];
    const double ee = e * e, eb = e * (1.0 - e), bb = (1.0 - e) * (1.0 - e);
    const double phi = phase[l];
    FillAlleleProbs(P, l, geno0[l], p0);
    FillAlleleProbs(P, l, geno1[l], p1);
    double sum = 0.0;
    if (independent) {
      for (int64_t a = 0; a < K; ++a) {
        for (int64_t b = 0; b < K; ++b) {
          const double trans = ee * prev[a * K + b] + eb * (q[b] * Row[a] + q[a] * Col[b]) +
                               bb * q[a] * q[b] * S;
          cur[a * K + b] = trans * (phi * p0[a] * p1[b] + (1.0 - phi) * p0[b] * p1[a]);
          sum += cur[a * K + b];
        }
      }
    } else {
      // The listed phase continues (weight phi) or is swapped (weight 1 - phi) relative to
      // the previous locus.
      for (int64_t a = 0; a < K; ++a) {
        for (int64_t b = 0; b < K; ++b) {
          const double trans =
              ee * (phi * prev[a * K + b] + (1.0 - phi) * prev[b * K + a]) +
              eb * (phi * (q[b] * Row[a] + q[a] * Col[b]) +
                    (1.0 - phi) * (q[a] * Row[b] + q[b] * Col[a])) +
              bb * q[a] * q[b] * S;
          cur[a * K + b] = trans * p0[a] * p1[b];
          sum += cur[a * K + b];
        }
      }
    }
    if (sum < kProductFloor) {
      s += kLogFloor;
      for (int64_t n = 0; n < K * K; ++n) cur[n] /= kProductFloor;
    }
  }
  const double* last = ForwardProbs + (L - 1) * K * K;
  double total = 0.0;
  for (int64_t n = 0; n < K * K; ++n) total += last[n];
  return s + std::log(total);
}

void BackwardPhased(CopiesRef Z, double* SiteProbs, const double* q, int i, const double* keep,
                    const double* ForwardProbs, int iter,
                    const double* P, CopiesView Genotype, double* w, double* v) {
  const int64_t K = MAXPOPS, L = NUMLOCI, J = LINES;
  const bool collect = Collecting(SiteProbs, iter);
  for (int64_t j = 0; j < J; ++j) {
    const CopiesView geno = Genotype + GenoIndex(i, j, 0);
    const CopiesRef z = Z + GenoIndex(i, j, 0);
    for (int64_t l = L - 1; l >= 0; --l) {
      const double* F = ForwardProbs + (l * J + j) * K;
      double total = 0.0;
      if (l == L - 1) {
        for (int64_t k = 0; k < K; ++k) {
          w[k] = F[k];
          total += w[k];
        }
      } else {
        // Chance of reaching the origin drawn at the next locus from each state here.
        const int next = z[l + 1];
        const double e = keep[l + 1];
        const double redraw = (1.0 - e) * q[next];
        for (int64_t k = 0; k < K; ++k) {
          w[k] = F[k] * (k == next ? e + redraw : redraw);
          total += w[k];
        }
      }
      if (collect) {
        double* site = SiteProbs + SiteIndexPhased(i, j, l, 0);
        if (POSTERIOR) {
          for (int64_t k = 0; k < K; ++k) site[k] += w[k] / total;
        } else {
          FillAlleleProbs(P, l, geno[l], v);
          double vtotal = 0.0;
          for (int64_t k = 0; k < K; ++k) vtotal += v[k];
          for (int64_t k = 0; k < K; ++k) site[k] += v[k] / vtotal;
        }
      }
      z[l] = Pick(static_cast<int>(K), total, w);
    }
  }
}

// Draws the pair states from the last locus to the first into z0 and z1 (the origins of the
// first and second chromosome, or of the copies on line 0 and line 1).
void BackwardPairs(double* SiteProbs, const double* q, int i, const double* keep,
                   const double* ForwardProbs, int iter,
                   const double* PhaseInfo, int independent, CopiesRef z0, CopiesRef z1, double* W,
                   double* to0, double* to1) {
  const int64_t K = MAXPOPS, L = NUMLOCI;
  const bool collect = Collecting(SiteProbs, iter);
  const double* phase = PhaseInfo + PhaseIndex(i, 0);
  for (int64_t l = L - 1; l >= 0; --l) {
    const double* F = ForwardProbs + l * K * K;
    double total = 0.0;
    if (l == L - 1) {
      for (int64_t n = 0; n < K * K; ++n) {
        W[n] = F[n];
        total += W[n];
      }
    } else {
      // to0[x], to1[x]: chance that a chromosome in state x here is in the state drawn at the
      // next locus for the first (line-0) and the second (line-1) slot.
      const int next0 = z0[l + 1], next1 = z1[l + 1];
      const double e = keep[l + 1];
      const double redraw0 = (1.0 - e) * q[next0], redraw1 = (1.0 - e) * q[next1];
      for (int64_t x = 0; x < K; ++x) {
        to0[x] = x == next0 ? e + redraw0 : redraw0;
        to1[x] = x == next1 ? e + redraw1 : redraw1;
      }
      if (independent) {
        for (int64_t a = 0; a < K; ++a) {
          for (int64_t b = 0; b < K; ++b) {
            W[a * K + b] = F[a * K + b] * to0[a] * to1[b];
            total += W[a * K + b];
          }
        }
      } else {
        const double phi = phase[l + 1];
        for (int64_t a = 0; a < K; ++a) {
          for (int64_t b = 0; b < K; ++b) {
            W[a * K + b] =
                F[a * K + b] * (phi * to0[a] * to1[b] + (1.0 - phi) * to1[a] * to0[b]);
            total += W[a * K + b];
          }
        }
      }
    }
    if (collect) {
      for (int64_t b = 0; b < K; ++b) {
        double* site = SiteProbs + SiteIndexUnphased(i, b, l, 0);
        for (int64_t a = 0; a < K; ++a) site[a] += W[a * K + b] / total;
      }
    }
    const int n = Pick(static_cast<int>(K * K), total, W);
    z0[l] = n / static_cast<int>(K);
    z1[l] = n % static_cast<int>(K);
  }
}

// Independent-phase model: which listed allele lies on which drawn chromosome, locus by locus.
void ChoosePhases(CopiesRef Z, CopiesView ZDraw, int i, const double* PhaseInfo, const double* P,
                  CopiesView Genotype, double* w) {
  const int64_t L = NUMLOCI;
  const CopiesView draw0 = ZDraw + GenoIndex(i, 0, 0);
  const CopiesView draw1 = ZDraw + GenoIndex(i, 1, 0);
  const CopiesView geno0 = Genotype + GenoIndex(i, 0, 0);
  const CopiesView geno1 = Genotype + GenoIndex(i, 1, 0);
  const CopiesRef out0 = Z + GenoIndex(i, 0, 0);
  const CopiesRef out1 = Z + GenoIndex(i, 1, 0);
  const double* phase = PhaseInfo + PhaseIndex(i, 0);
  for (int64_t l = 0; l < L; ++l) {
    const int a = draw0[l], b = draw1[l];
    const int g0 = geno0[l], g1 = geno1[l];
    const double pa0 = IsAllele(g0) ? P[PIndex(l, a, g0)] : 1.0;
    const double pa1 = IsAllele(g1) ? P[PIndex(l, a, g1)] : 1.0;
    const double pb0 = IsAllele(g0) ? P[PIndex(l, b, g0)] : 1.0;
    const double pb1 = IsAllele(g1) ? P[PIndex(l, b, g1)] : 1.0;
    w[0] = phase[l] * pa0 * pb1;
    w[1] = (1.0 - phase[l]) * pa1 * pb0;
    if (Pick(2, w[0] + w[1], w) == 0) {
      out0[l] = a;
      out1[l] = b;
    } else {
      out0[l] = b;
      out1[l] = a;
    }
  }
}

}  // namespace

const double* KeepProbabilities(KeepProbs& cache, double r, const double* MapDistances,
                                const char* warning) {
  const int64_t L = NUMLOCI;
  for (int n : {cache.last, 1 - cache.last}) {
    const KeepProbs::Entry& e = cache.entries[n];
    if (e.filled && e.map == MapDistances && static_cast<int64_t>(e.keep.size()) == L &&
        e.rate == r) {
      cache.last = n;
      return e.keep.data();
    }
  }
  const int n = 1 - cache.last;
  KeepProbs::Entry& e = cache.entries[n];
  try {
    e.keep.resize(static_cast<size_t>(L));
  } catch (const std::exception&) {
    Message("%s", warning);
    Kill();
  }
  for (int64_t l = 0; l < L; ++l) e.keep[l] = NoSwitch(r, MapDistances[l]);
  e.map = MapDistances;
  e.rate = r;
  e.filled = true;
  cache.last = n;
  return e.keep.data();
}

double Forward(const double* q, const double* P, CopiesView Genotype, double r, int i,
               double* ForwardProbs, const double* MapDistances, const double* PhaseInfo,
               const int* PhaseModel, double* scratch, KeepProbs* keep) {
  if (NUMLOCI <= 0 || MAXPOPS <= 0) return 0.0;
  const char* warning = "WARNING: unable to allocate array space in Forward\n";
  KeepProbs own_keep;
  const double* e = KeepProbabilities(keep ? *keep : own_keep, r, MapDistances, warning);
  if (PHASED) return ForwardPhased(q, P, Genotype, i, ForwardProbs, e);
  std::vector<double> own;
  double* work = OwnScratch(own, scratch, ForwardScratchSize(), warning);
  return ForwardUnphased(q, P, Genotype, i, ForwardProbs, e, PhaseInfo,
                         UnphasedModel(PhaseModel, i), work);
}

int64_t BackwardDraws(int i, const int* PhaseModel) {
  if (NUMLOCI <= 0 || MAXPOPS <= 0) return 0;
  const int64_t L = NUMLOCI;
  if (PHASED) return L * LINES;
  return UnphasedModel(PhaseModel, i) ? 2 * L : L;
}

void Backward(CopiesRef Z, double* SiteProbs, const double* q, double r, int i,
              const double* MapDistances, const double* ForwardProbs, int iter, CopiesRef ZDraw,
              const double* PhaseInfo, const double* P, CopiesView Genotype,
              const int* PhaseModel, double* scratch, KeepProbs* keep) {
  if (NUMLOCI <= 0 || MAXPOPS <= 0) return;
  const char* warning = "WARNING: unable to allocate array space in Backwards\n";
  KeepProbs own_keep;
  const double* e = KeepProbabilities(keep ? *keep : own_keep, r, MapDistances, warning);
  std::vector<double> own;
  double* work = OwnScratch(own, scratch, BackwardScratchSize(), warning);
  const int64_t K = MAXPOPS;
  const int64_t weights = K + 1 < 2 ? 2 : K + 1;
  double* w = work;             // draw weights (the phase choice uses the first two)
  double* v = w + weights;      // likelihood-only weights
  double* W = v + weights;      // pair weights, a * K + b
  double* to0 = W + K * K;      // transition chances to the next locus's drawn states
  double* to1 = to0 + K;
  if (PHASED) {
    BackwardPhased(Z, SiteProbs, q, i, e, ForwardProbs, iter, P, Genotype, w, v);
  } else if (UnphasedModel(PhaseModel, i)) {
    BackwardPairs(SiteProbs, q, i, e, ForwardProbs, iter, PhaseInfo, 1,
                  ZDraw + GenoIndex(i, 0, 0), ZDraw + GenoIndex(i, 1, 0), W, to0, to1);
    ChoosePhases(Z, ZDraw, i, PhaseInfo, P, Genotype, w);
  } else {
    BackwardPairs(SiteProbs, q, i, e, ForwardProbs, iter, PhaseInfo, 0,
                  Z + GenoIndex(i, 0, 0), Z + GenoIndex(i, 1, 0), W, to0, to1);
  }
}
