// Updates of the linkage model: the Metropolis independence update of each ancestry row, and
// the joint draw of each individual's origins by forward-backward sampling followed by a
// Metropolis update of the recombination rate (one per individual, or one shared).
#include "linkage/linkage_updates.h"

#include <cmath>
#include <new>
#include <vector>

#include "linkage/forward_backward.h"
#include "numeric/random.h"
#include "run/message.h"

namespace {

// ln 10 to the precision the rate scale has always used.
constexpr double kLn10 = 2.30259;

// Scratch shared by every individual of one update: the forward table, the ancestry vectors
// and the working space of Forward and Backward, obtained in one block.
struct LinkageScratch {
  std::vector<double> block;
  double* table = nullptr;
  double* forward = nullptr;
  double* backward = nullptr;
  double* vectors = nullptr;  // nvectors vectors of MAXPOPS doubles
  // The keep probabilities of the update, when the caller keeps none for the run.
  KeepProbs own_keep;
  KeepProbs* keep = nullptr;
};

void AllocateScratch(LinkageScratch& s, int nvectors, KeepProbs* keep, const char* warning) {
  s.keep = keep != nullptr ? keep : &s.own_keep;
  const int64_t K = MAXPOPS;
  const int64_t table = ForwardTableSize(), forward = ForwardScratchSize();
  const int64_t backward = BackwardScratchSize();
  bool ok = true;
  const int64_t size = table + forward + backward + CheckedProduct({nvectors, K}, ok);
  try {
    if (!ok || size < 0) throw std::bad_alloc();
    s.block.assign(static_cast<size_t>(size), 0.0);
  } catch (const std::bad_alloc&) {
    Message("%s", warning);
    Kill();
  } catch (const std::length_error&) {
    Message("%s", warning);
    Kill();
  }
  s.table = s.block.data();
  s.forward = s.table + table;
  s.backward = s.forward + forward;
  s.vectors = s.backward + backward;
}

}  // namespace

double ReflectLog10R(double y) {
  if (y < LOG10RMIN) y = 2.0 * LOG10RMIN - y;
  if (y > LOG10RMAX) y = 2.0 * LOG10RMAX - y;
  return y;
}

double ProposeRecombRate(double x, bool* inBounds) {
  const double y = ReflectLog10R(RNormal(std::log(x) / kLn10, LOG10RPROPSD));
  *inBounds = y >= LOG10RMIN && y <= LOG10RMAX;
  return std::exp(y * kLn10);
}

double UpdateZandR(int* Z, double* SiteProbs, const double* Q, const double* P,
                   const int* Genotype, double* R, const double* MapDistances, int iter,
                   const double* PhaseInfo, int* ZDraw, const int* PhaseModel, KeepProbs* keep) {
  LinkageScratch s;
  AllocateScratch(s, 1, keep, "WARNING: unable to allocate array space in UpdateZandR\n");
  double* q = s.vectors;
  const int64_t K = MAXPOPS;
  double total = 0.0;
  for (int i = 0; i < NUMINDS; ++i) {
    const double* row = Q + QIndex(i, 0);
    for (int64_t k = 0; k < K; ++k) q[k] = row[k];
    const double like = Forward(q, P, Genotype, R[i], i, s.table, MapDistances, PhaseInfo,
                                PhaseModel, s.forward, s.keep);
    Backward(Z, SiteProbs, q, R[i], i, MapDistances, s.table, iter, ZDraw, PhaseInfo, P,
             Genotype, PhaseModel, s.backward, s.keep);
    bool inBounds;
    const double proposed = ProposeRecombRate(R[i], &inBounds);
    if (!inBounds) {
      total += like;
      continue;
    }
    const double newlike = Forward(q, P, Genotype, proposed, i, s.table, MapDistances,
                                   PhaseInfo, PhaseModel, s.forward, s.keep);
    if (RandomReal(0.0, 1.0) < std::exp(newlike - like)) {
      R[i] = proposed;
      total += newlike;
    } else {
      total += like;
    }
  }
  return total;
}

double UpdateZandSingleR(int* Z, double* SiteProbs, const double* Q, const double* P,
                         const int* Genotype, double* R, const double* MapDistances, int iter,
                         const double* PhaseInfo, int* ZDraw, const int* PhaseModel,
                         KeepProbs* keep) {
  LinkageScratch s;
  AllocateScratch(s, 1, keep, "WARNING: unable to allocate array space in UpdateZandSingleR\n");
  double* q = s.vectors;
  const int64_t K = MAXPOPS;
  bool inBounds;
  const double proposed = ProposeRecombRate(R[0], &inBounds);
  double sumCurrent = 0.0, sumProposed = 0.0;
  for (int i = 0; i < NUMINDS; ++i) {
    const double* row = Q + QIndex(i, 0);
    for (int64_t k = 0; k < K; ++k) q[k] = row[k];
    sumCurrent += Forward(q, P, Genotype, R[i], i, s.table, MapDistances, PhaseInfo,
                          PhaseModel, s.forward, s.keep);
    Backward(Z, SiteProbs, q, R[i], i, MapDistances, s.table, iter, ZDraw, PhaseInfo, P,
             Genotype, PhaseModel, s.backward, s.keep);
    if (inBounds)
      sumProposed += Forward(q, P, Genotype, proposed, i, s.table, MapDistances, PhaseInfo,
                             PhaseModel, s.forward, s.keep);
  }
  if (inBounds && RandomReal(0.0, 1.0) < std::exp(sumProposed - sumCurrent)) R[0] = proposed;
  for (int i = 1; i < NUMINDS; ++i) R[i] = R[0];
  // The likelihood of the origins just drawn, i.e. under the rate before the update.
  return sumCurrent;
}

void UpdateQMetroRecombine(const int* Genotype, double* Q, const double* P, const double* Alpha,
                           int iter, const IndRecord* Individuals, const double* MapDistances,
                           const double* R, const double* PhaseInfo, const int* PhaseModel,
                           KeepProbs* keep) {
  LinkageScratch s;
  AllocateScratch(s, 3, keep, "WARNING: error in assigning memory in function UpdateQMetro\n");
  const int64_t K = MAXPOPS;
  double* alpha = s.vectors;
  double* current = alpha + K;
  double* proposal = current + K;
  for (int64_t k = 0; k < K; ++k) alpha[k] = Alpha[k];
  int accepted = 0;
  for (int i = 0; i < NUMINDS; ++i) {
    double* row = Q + QIndex(i, 0);
    const IndRecord& ind = Individuals[i];
    // A flagged individual is held at its labelled population (a label out of range carries
    // no usable prior and is updated like any other individual).
    if (USEPOPINFO && ind.popflag != 0 && ind.pop >= 1 && ind.pop <= MAXPOPS) {
      for (int64_t k = 0; k < K; ++k) row[k] = (k == ind.pop - 1) ? 1.0 : 0.0;
      continue;
    }
    RDirichlet(alpha, MAXPOPS, proposal);
    if (iter == 0)
      for (int64_t k = 0; k < K; ++k) row[k] = 1.0 / MAXPOPS;
    for (int64_t k = 0; k < K; ++k) current[k] = row[k];
    const double newlike = Forward(proposal, P, Genotype, R[i], i, s.table, MapDistances,
                                   PhaseInfo, PhaseModel, s.forward, s.keep);
    const double like = Forward(current, P, Genotype, R[i], i, s.table, MapDistances, PhaseInfo,
                                PhaseModel, s.forward, s.keep);
    if (RandomReal(0.0, 1.0) < std::exp(newlike - like)) {
      for (int64_t k = 0; k < K; ++k) row[k] = proposal[k];
      ++accepted;
    }
  }
  // In 64 bits: METROFREQ may be any int.
  if (REPORTHITRATE && UPDATEFREQ > 0 && NUMINDS > 0 &&
      (static_cast<int64_t>(iter) - METROFREQ) / UPDATEFREQ < iter / UPDATEFREQ)
    Message("Acceptance rate in UpdateQMetro %1.3f\n",
            static_cast<double>(accepted) / NUMINDS);
}
