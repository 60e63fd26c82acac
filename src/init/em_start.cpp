#include "init/em_start.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "base/floors.h"
#include "base/model.h"
#include "base/params.h"
#include "base/thread_pool.h"
#include "numeric/keyed_stream.h"

namespace {

// The keys of the streams of the EM starts and of the origins drawn from the best one: far
// from the iteration numbers that the marginal ancestry move keys its streams by.
constexpr uint64_t kEmStartKey = 0x454d000000000001ull;
constexpr uint64_t kEmOriginKey = 0x454d000000000002ull;

// The parameters as simplices again after an extrapolation: the ancestry and the frequencies
// of the loci in play.
void Project(const int* NumAlleles, double* Q, double* P, const EmRoom& room, int64_t every) {
  for (int64_t i = 0; i < NUMINDS; ++i) EmToSimplex(Q + QIndex(i, 0), MAXPOPS);
  for (int64_t l = 0; l < NUMLOCI; ++l)
    if (EmLocusInPlay(room, every, l))
      for (int64_t k = 0; k < MAXPOPS; ++k) EmToSimplex(P + PIndex(l, k, 0), NumAlleles[l]);
}

// The ranges [begin, end) of the parameters (Q then P) that steps on the loci of every
// `every`-th block change: all of Q and the frequencies of the blocks in play.
std::vector<std::pair<int64_t, int64_t>> InPlay(const EmRoom& room, int64_t every, int64_t n) {
  const int64_t nq = static_cast<int64_t>(NUMINDS) * MAXPOPS;
  if (every <= 1) return {{0, n}};
  std::vector<std::pair<int64_t, int64_t>> ranges{{0, nq}};
  for (int64_t b = 0; b < room.blocks; b += every) {
    const int64_t l0 = b * room.block_loci;
    const int64_t l1 = std::min<int64_t>(l0 + room.block_loci, NUMLOCI);
    ranges.emplace_back(nq + PIndex(l0, 0, 0), nq + PIndex(l1, 0, 0));
  }
  return ranges;
}

// A start of its own for every cluster: K individuals drawn at random (distinct where there are
// enough), the frequencies of cluster k those of the copies of its individual with half a copy
// of every allele added, and every ancestry even. The first step then sorts the individuals
// by their likeness to the K, which a start of random frequencies takes many steps to do.
void StartFromCentres(CopiesView Genotype, const int* NumAlleles, KeyedStream& s, double* Q,
                      double* P) {
  std::vector<int64_t> centre(static_cast<size_t>(MAXPOPS));
  for (int64_t k = 0; k < MAXPOPS; ++k) {
    int64_t i = 0;
    for (int tries = 0; tries < 100; ++tries) {
      i = std::min<int64_t>(static_cast<int64_t>(KeyedUniform(s) * NUMINDS), NUMINDS - 1);
      if (NUMINDS < MAXPOPS || std::find(centre.begin(), centre.begin() + k, i) == centre.begin() + k)
        break;
    }
    centre[k] = i;
  }
  const int missing = MISSING;
  for (int64_t l = 0; l < NUMLOCI; ++l)
    for (int64_t k = 0; k < MAXPOPS; ++k) {
      double* p = P + PIndex(l, k, 0);
      for (int64_t a = 0; a < NumAlleles[l]; ++a) p[a] = 0.5;
      double total = 0.5 * NumAlleles[l];
      for (int64_t j = 0; j < LINES; ++j) {
        const int g = Genotype[GenoIndex(centre[k], j, l)];
        if (g == missing || g < 0 || g >= NumAlleles[l]) continue;
        p[g] += 1.0;
        total += 1.0;
      }
      for (int64_t a = 0; a < NumAlleles[l]; ++a) p[a] /= total;
    }
  for (int64_t x = 0; x < static_cast<int64_t>(NUMINDS) * MAXPOPS; ++x) Q[x] = 1.0 / MAXPOPS;
}

}  // namespace

double EmStep(CopiesView Genotype, const int* NumAlleles, const double* Q, const double* P,
              double* Q_next, double* P_next, double* acc) {
  const int64_t K = MAXPOPS;
  const int64_t A = MAXALLELES;
  const int missing = MISSING;
  std::fill(acc, acc + NUMLOCI * K * A, 0.0);
  double like = 0.0;
  std::vector<double> w(static_cast<size_t>(K)), q_acc(static_cast<size_t>(K));
  for (int64_t i = 0; i < NUMINDS; ++i) {
    const double* q = Q + QIndex(i, 0);
    std::fill(q_acc.begin(), q_acc.end(), 0.0);
    int64_t seen = 0;
    double product = 1.0;
    for (int64_t j = 0; j < LINES; ++j) {
      const CopiesView g = Genotype + GenoIndex(i, j, 0);
      for (int64_t l = 0; l < NUMLOCI; ++l) {
        const int a = g[l];
        if (a == missing) continue;
        const double* p = P + PIndex(l, 0, a);
        double s = 0.0;
        for (int64_t k = 0; k < K; ++k) {
          w[k] = q[k] * p[k * A];
          s += w[k];
        }
        if (product < kLikeFloor) {
          like += std::log(product);
          product = 1.0;
        }
        product *= s;
        const double inv = 1.0 / s;
        double* pa = acc + PIndex(l, 0, a);
        for (int64_t k = 0; k < K; ++k) {
          const double r = w[k] * inv;
          q_acc[k] += r;
          pa[k * A] += r;
        }
        ++seen;
      }
    }
    like += std::log(product);
    double* qn = Q_next + QIndex(i, 0);
    for (int64_t k = 0; k < K; ++k)
      qn[k] = seen > 0 ? q_acc[k] / static_cast<double>(seen) : q[k];
    EmToSimplex(qn, K);
  }
  for (int64_t l = 0; l < NUMLOCI; ++l)
    for (int64_t k = 0; k < K; ++k)
      EmFrequencies(acc + PIndex(l, k, 0), NumAlleles[l], P + PIndex(l, k, 0),
                    P_next + PIndex(l, k, 0));
  return like;
}

double EmLikelihood(CopiesView Genotype, const double* Q, const double* P) {
  const int missing = MISSING;
  double like = 0.0;
  for (int64_t i = 0; i < NUMINDS; ++i) {
    const double* q = Q + QIndex(i, 0);
    double product = 1.0;
    for (int64_t j = 0; j < LINES; ++j) {
      const CopiesView g = Genotype + GenoIndex(i, j, 0);
      for (int64_t l = 0; l < NUMLOCI; ++l) {
        if (g[l] == missing) continue;
        const double* p = P + PIndex(l, 0, g[l]);
        double s = 0.0;
        for (int64_t k = 0; k < MAXPOPS; ++k) s += q[k] * p[k * MAXALLELES];
        if (product < kLikeFloor) {
          like += std::log(product);
          product = 1.0;
        }
        product *= s;
      }
    }
    like += std::log(product);
  }
  return like;
}

bool SizeEmWork(EmWork& work, CopiesView Genotype, ThreadPool* pool) {
  const size_t n = static_cast<size_t>(static_cast<int64_t>(NUMINDS) * MAXPOPS +
                                       static_cast<int64_t>(NUMLOCI) * MAXPOPS * MAXALLELES);
  if (!SizeEmRoom(work.room, Genotype, PoolThreads(pool))) return false;
  try {
    work.theta1.assign(n, 0.0);
    work.theta2.assign(n, 0.0);
    work.extrapolated.assign(n, 0.0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void StartEmFit(CopiesView Genotype, const int* NumAlleles, uint64_t seed, int start,
                EmFit& fit) {
  const int64_t nq = static_cast<int64_t>(NUMINDS) * MAXPOPS;
  const int64_t np = static_cast<int64_t>(NUMLOCI) * MAXPOPS * MAXALLELES;
  fit.theta.assign(static_cast<size_t>(nq + np), 0.0);
  fit.start = start;
  fit.steps = 0;
  fit.settled = false;
  fit.like = -HUGE_VAL;
  KeyedStream stream = StartKeyedStream(seed, kEmStartKey, static_cast<uint64_t>(start));
  StartFromCentres(Genotype, NumAlleles, stream, fit.theta.data(), fit.theta.data() + nq);
  fit.every = 1;
  for (int64_t i = 0; i < NUMINDS; ++i) EmToSimplex(fit.theta.data() + QIndex(i, 0), MAXPOPS);
  double* P = fit.theta.data() + nq;
  for (int64_t l = 0; l < NUMLOCI; ++l)
    for (int64_t k = 0; k < MAXPOPS; ++k) EmToSimplex(P + PIndex(l, k, 0), NumAlleles[l]);
}

void ContinueEmFit(CopiesView Genotype, const int* NumAlleles, int steps, double tolerance,
                   EmFit& fit, EmWork& work, ThreadPool* pool, std::vector<double>* trace) {
  const int64_t nq = static_cast<int64_t>(NUMINDS) * MAXPOPS;
  const int64_t n = static_cast<int64_t>(fit.theta.size());
  // The parameters as one vector, Q then P, for the extrapolation: the start theta0, two steps
  // theta1 and theta2 on from it, and the extrapolated point.
  std::vector<double>& theta0 = fit.theta;
  std::vector<double>& theta1 = work.theta1;
  std::vector<double>& theta2 = work.theta2;
  std::vector<double>& extrapolated = work.extrapolated;
  const int64_t every = fit.every;
  auto step = [&](const std::vector<double>& from, std::vector<double>& to) {
    return EmStepOnThreads(Genotype, NumAlleles, from.data(), from.data() + nq, to.data(),
                           to.data() + nq, work.room, pool, every);
  };
  if (fit.settled) return;
  const std::vector<std::pair<int64_t, int64_t>> ranges = InPlay(work.room, every, n);
  double last = -HUGE_VAL;  // ln L at the start of the previous cycle
  bool known = false;       // whether fit.like is ln L at theta0
  while (fit.steps < steps && !fit.settled) {
    if (steps - fit.steps < 3) {  // too few steps left for a cycle: plain steps
      step(theta0, theta1);
      theta0.swap(theta1);
      known = false;
      ++fit.steps;
      continue;
    }
    const double like0 = step(theta0, theta1);
    fit.like = like0;
    known = true;
    if (trace != nullptr) trace->push_back(like0);
    if (tolerance > 0.0 && like0 - last < tolerance) {
      fit.settled = true;  // theta0 stays, its ln L known; the step just taken is not kept
      break;
    }
    last = like0;
    step(theta1, theta2);
    // SQUAREM (the third scheme): r = theta1 - theta0, v = theta2 - 2 theta1 + theta0, the
    // step length alpha = -|r| / |v|, at most -1 (alpha = -1 gives theta2 itself).
    double rr = 0.0, vv = 0.0;
    for (const auto& [begin, end] : ranges)
      for (int64_t x = begin; x < end; ++x) {
        const double r = theta1[x] - theta0[x];
        const double v = theta2[x] - 2.0 * theta1[x] + theta0[x];
        rr += r * r;
        vv += v * v;
      }
    const double alpha = vv > 0.0 ? std::min(-1.0, -std::sqrt(rr / vv)) : -1.0;
    for (const auto& [begin, end] : ranges)
      for (int64_t x = begin; x < end; ++x) {
        const double r = theta1[x] - theta0[x];
        const double v = theta2[x] - 2.0 * theta1[x] + theta0[x];
        extrapolated[x] = theta0[x] - 2.0 * alpha * r + alpha * alpha * v;
      }
    Project(NumAlleles, extrapolated.data(), extrapolated.data() + nq, work.room, every);
    // A step from the extrapolated point stabilises it; it is kept when the likelihood there
    // is not below the cycle's start, otherwise the cycle ends at theta2.
    const double like_extrapolated = step(extrapolated, theta1);
    if (like_extrapolated >= like0)
      theta0.swap(theta1);
    else
      theta0.swap(theta2);
    known = false;
    fit.steps += 3;
  }
  if (!known) fit.like = step(theta0, theta1);
}

void WidenEmFit(CopiesView Genotype, const int* NumAlleles, int steps, EmFit& fit,
                EmWork& work, ThreadPool* pool) {
  if (fit.every <= 1) return;
  const int64_t nq = static_cast<int64_t>(NUMINDS) * MAXPOPS;
  double* P = fit.theta.data() + nq;
  for (int64_t l = 0; l < NUMLOCI; ++l)
    if (!EmLocusInPlay(work.room, fit.every, l))
      for (int64_t k = 0; k < MAXPOPS; ++k)
        for (int64_t a = 0; a < NumAlleles[l]; ++a)
          P[PIndex(l, k, a)] = 1.0 / static_cast<double>(NumAlleles[l]);
  // theta1 takes the steps' ancestry, which is dropped: only the frequencies move.
  std::vector<double>& next = work.theta1;
  for (int s = 0; s < steps; ++s) {
    EmStepOnThreads(Genotype, NumAlleles, fit.theta.data(), P, next.data(), next.data() + nq,
                    work.room, pool);
    std::copy(next.begin() + nq, next.end(), fit.theta.begin() + nq);
  }
  fit.every = 1;
  fit.steps = 0;
  fit.settled = false;
  fit.like = -HUGE_VAL;
}

double FitEmStart(CopiesView Genotype, const int* NumAlleles, uint64_t seed, int start, int steps,
                  double* Q, double* P, ThreadPool* pool) {
  const int64_t nq = static_cast<int64_t>(NUMINDS) * MAXPOPS;
  EmWork work;
  if (!SizeEmWork(work, Genotype, pool)) throw std::bad_alloc();
  EmFit fit;
  StartEmFit(Genotype, NumAlleles, seed, start, fit);
  ContinueEmFit(Genotype, NumAlleles, steps, 0.0, fit, work, pool);
  std::copy(fit.theta.begin(), fit.theta.begin() + nq, Q);
  std::copy(fit.theta.begin() + nq, fit.theta.end(), P);
  return fit.like;
}

void DriftsFromFrequencies(const double* P, const double* Epsilon, const int* NumAlleles,
                           double* Fst) {
  double denominator = 0.0;
  for (int64_t l = 0; l < NUMLOCI; ++l) {
    double homozygosity = 0.0;
    for (int64_t a = 0; a < NumAlleles[l]; ++a)
      homozygosity += Epsilon[EpsIndex(l, a)] * Epsilon[EpsIndex(l, a)];
    if (NumAlleles[l] > 0) denominator += 1.0 - homozygosity;
  }
  double mean = 0.0;
  for (int64_t k = 0; k < MAXPOPS; ++k) {
    double numerator = 0.0;
    for (int64_t l = 0; l < NUMLOCI; ++l)
      for (int64_t a = 0; a < NumAlleles[l]; ++a) {
        const double d = P[PIndex(l, k, a)] - Epsilon[EpsIndex(l, a)];
        numerator += d * d;
      }
    const double f = denominator > 0.0 ? numerator / denominator : FPRIORMEAN;
    Fst[k] = std::clamp(f, 0.001, 0.9);
    mean += Fst[k] / MAXPOPS;
  }
  if (ONEFST)
    for (int64_t k = 0; k < MAXPOPS; ++k) Fst[k] = mean;
}

void AlphaFromAncestry(const double* Q, double* Alpha) {
  // Under Dirichlet(alpha_1 .. alpha_K), share k has mean m_k = alpha_k / A and variance
  // m_k (1 - m_k) / (A + 1), A the sum of the alphas: A from the sums over the clusters of both,
  // so that clusters of unequal size are allowed for, and alpha = A / K.
  double spread = 0.0, variance = 0.0;
  for (int64_t k = 0; k < MAXPOPS; ++k) {
    double sum = 0.0, sq = 0.0;
    for (int64_t i = 0; i < NUMINDS; ++i) {
      sum += Q[QIndex(i, k)];
      sq += Q[QIndex(i, k)] * Q[QIndex(i, k)];
    }
    const double mean = sum / NUMINDS;
    spread += mean * (1.0 - mean);
    variance += sq / NUMINDS - mean * mean;
  }
  double alpha = variance > 0.0 ? (spread / variance - 1.0) / MAXPOPS : 10.0;
  double most = 10.0;
  if (UNIFPRIORALPHA) most = std::min(most, 0.999 * ALPHAMAX);
  // The least start stays inside a uniform prior that ends below it.
  alpha = std::clamp(alpha, std::min(0.001, most), most);
  for (int64_t k = 0; k < MAXPOPS; ++k) Alpha[k] = alpha;
}

void DrawOriginsGiven(CopiesView Genotype, const double* Q, const double* P, uint64_t seed,
                      CopiesRef Z, ThreadPool* pool) {
  const int missing = MISSING;
  ParallelForPieces(pool, NUMINDS, 8, [&](int64_t begin, int64_t end, int) {
    std::vector<double> cumulative(static_cast<size_t>(MAXPOPS));
    for (int64_t i = begin; i < end; ++i) {
      KeyedStream stream = StartKeyedStream(seed, kEmOriginKey, static_cast<uint64_t>(i));
      const double* q = Q + QIndex(i, 0);
      for (int64_t j = 0; j < LINES; ++j)
        for (int64_t l = 0; l < NUMLOCI; ++l) {
          const int64_t x = GenoIndex(i, j, l);
          if (Genotype[x] == missing) {
            Z[x] = ORIGIN_MISSING;
            continue;
          }
          const double* p = P + PIndex(l, 0, Genotype[x]);
          double sum = 0.0;
          for (int64_t k = 0; k < MAXPOPS; ++k) {
            sum += q[k] * p[k * MAXALLELES];
            cumulative[k] = sum;
          }
          const double u = KeyedUniform(stream) * sum;
          int k = 0;
          while (k < MAXPOPS - 1 && u >= cumulative[k]) ++k;
          Z[x] = k;
        }
    }
  });
}

bool SharpenByAnchors(const int* NumAlleles, double* Q, double* P) {
  // M is inverted first; P is formed from the anchors' rows of Q before Q changes.
  const int64_t K = MAXPOPS;
  if (K < 2 || NUMINDS < K) return false;
  // The anchor of cluster k: the individual of the largest share in k (distinct ones).
  std::vector<int64_t> anchor(static_cast<size_t>(K), -1);
  for (int64_t k = 0; k < K; ++k) {
    double most = -1.0;
    for (int64_t i = 0; i < NUMINDS; ++i) {
      if (std::find(anchor.begin(), anchor.begin() + k, i) != anchor.begin() + k) continue;
      if (Q[QIndex(i, k)] > most) {
        most = Q[QIndex(i, k)];
        anchor[k] = i;
      }
    }
  }
  // M[k][j] = Q[anchor k][j]; its inverse by Gauss-Jordan elimination with partial pivoting.
  std::vector<double> m(static_cast<size_t>(K * K)), inv(static_cast<size_t>(K * K), 0.0);
  for (int64_t k = 0; k < K; ++k) {
    for (int64_t j = 0; j < K; ++j) m[k * K + j] = Q[QIndex(anchor[k], j)];
    inv[k * K + k] = 1.0;
  }
  for (int64_t col = 0; col < K; ++col) {
    int64_t pivot = col;
    for (int64_t r = col + 1; r < K; ++r)
      if (std::fabs(m[r * K + col]) > std::fabs(m[pivot * K + col])) pivot = r;
    if (std::fabs(m[pivot * K + col]) < 1e-6) return false;
    for (int64_t j = 0; j < K; ++j) {
      std::swap(m[col * K + j], m[pivot * K + j]);
      std::swap(inv[col * K + j], inv[pivot * K + j]);
    }
    const double d = m[col * K + col];
    for (int64_t j = 0; j < K; ++j) {
      m[col * K + j] /= d;
      inv[col * K + j] /= d;
    }
    for (int64_t r = 0; r < K; ++r) {
      if (r == col) continue;
      const double f = m[r * K + col];
      if (f == 0.0) continue;
      for (int64_t j = 0; j < K; ++j) {
        m[r * K + j] -= f * m[col * K + j];
        inv[r * K + j] -= f * inv[col * K + j];
      }
    }
  }
  // The frequencies of the anchors: P'[l][k] = sum_j M[k][j] P[l][j] (on the simplex).
  std::vector<double> row(static_cast<size_t>(K));
  for (int64_t l = 0; l < NUMLOCI; ++l)
    for (int64_t a = 0; a < NumAlleles[l]; ++a) {
      for (int64_t k = 0; k < K; ++k) {
        double s = 0.0;
        for (int64_t j = 0; j < K; ++j) s += Q[QIndex(anchor[k], j)] * P[PIndex(l, j, a)];
        row[k] = s;
      }
      for (int64_t k = 0; k < K; ++k) P[PIndex(l, k, a)] = row[k];
    }
  // The ancestry in terms of the anchors: Q' = Q M^-1, floored and made a simplex again.
  for (int64_t i = 0; i < NUMINDS; ++i) {
    double* q = Q + QIndex(i, 0);
    for (int64_t k = 0; k < K; ++k) {
      double s = 0.0;
      for (int64_t j = 0; j < K; ++j) s += q[j] * inv[j * K + k];
      row[k] = s;
    }
    for (int64_t k = 0; k < K; ++k) q[k] = row[k];
    EmToSimplex(q, K);
  }
  return true;
}
