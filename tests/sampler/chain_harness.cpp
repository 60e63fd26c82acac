#include "chain_harness.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>

#include "init/initialize.h"
#include "input/alleles.h"
#include "report/sums.h"
#include "run/params.h"
#include "sampler/alpha.h"
#include "sampler/ancestry.h"
#include "sampler/freqs.h"
#include "sampler/freqscorr.h"
#include "sampler/lambda.h"
#include "sampler/origins.h"
#include "support/support.h"

namespace {

template <class T>
void Size(ModelArray<T>& array, std::initializer_list<int64_t> dims) {
  bool ok = true;
  const int64_t n = CheckedProduct(dims, ok);
  if (!ok || !AllocateArray(array, n)) {
    std::fprintf(stderr, "chain harness: cannot allocate %lld elements\n",
                 static_cast<long long>(n));
    std::abort();
  }
}

}  // namespace

void AllocateData(Chain& c) {
  Size(c.MapDistances, {NUMLOCI});
  Size(c.PhaseInfo, {NUMINDS, NUMLOCI});
  if (LINES == 2 && PHASED == 0) {
    Size(c.PhaseModel, {NUMINDS});
    for (int& model : c.PhaseModel) model = (MARKOVPHASE == 0) ? 1 : 0;
  }
  Size(c.Lambda, {MAXPOPS});
  Size(c.LambdaSum, {MAXPOPS});
  Size(c.Genotype, {NUMINDS, LINES, NUMLOCI});
  Size(c.Individuals, {NUMINDS});
}

void AllocateModel(Chain& c) {
  Size(c.Translation, {NUMLOCI, MAXALLELES});
  Size(c.NumAlleles, {NUMLOCI});
  Size(c.Z, {NUMINDS, LINES, NUMLOCI});
  Size(c.ZDraw, {NUMINDS, LINES, NUMLOCI});
  Size(c.Q, {NUMINDS, MAXPOPS});
  Size(c.P, {NUMLOCI, MAXPOPS, MAXALLELES});
  Size(c.R, {NUMINDS});
  Size(c.RSum, {NUMINDS});
  Size(c.RSqSum, {NUMINDS});
  Size(c.Epsilon, {NUMLOCI, MAXALLELES});
  if (FREQSCORR) Size(c.EpsilonSum, {NUMLOCI, MAXALLELES});
  Size(c.Fst, {MAXPOPS});
  Size(c.PSum, {NUMLOCI, MAXPOPS, MAXALLELES});
  Size(c.QSum, {NUMINDS, MAXPOPS});
  Size(c.FstSum, {MAXPOPS});
  Size(c.Alpha, {MAXPOPS});
  Size(c.AlphaSum, {MAXPOPS});
  if (ANCESTDIST) Size(c.AncestDistCounts, {NUMINDS, MAXPOPS, NUMBOXES});
  if (USEPOPINFO) Size(c.PopInfoProbs, {NUMINDS, MAXPOPS, GENSBACK + 1});
}

void MakeModel(Chain& c, int numinds, int lines, int numloci, int maxpops, int maxalleles) {
  NUMINDS = numinds;
  LINES = lines;
  NUMLOCI = numloci;
  MAXPOPS = maxpops;
  MAXALLELES = maxalleles;
  AllocateData(c);
  AllocateModel(c);
  for (int& n : c.NumAlleles) n = maxalleles;
}

void LoadSimulated(Chain& c, const SimData& sim, bool labels) {
  NUMINDS = sim.options.numinds;
  NUMLOCI = sim.options.numloci;
  LINES = sim.options.ploidy;
  MISSING = sim.options.missing_value;
  AllocateData(c);
  std::copy(sim.genotype.begin(), sim.genotype.end(), c.Genotype.begin());
  for (int i = 0; i < NUMINDS; ++i) {
    const std::string label = "ind" + std::to_string(i + 1);
    std::snprintf(c.Individuals[i].label, LABELLEN, "%.11s", label.c_str());
    c.Individuals[i].pop = labels ? sim.pop[i] : 0;
    c.Individuals[i].popflag = labels ? 1 : 0;
  }
  if (labels) {
    POPDATA = 1;
    POPFLAG = 1;
  }
}

void InitializeChain(Chain& c) {
  MAXALLELES = FindMaxAlleles(c.Genotype.data());
  AllocateModel(c);
  // The start-up messages (allele counts, starting configuration) are not wanted here.
  CaptureMessages([&] {
    Initialization(c.Genotype.data(), c.Individuals.data(), c.Translation.data(),
                   c.NumAlleles.data(), c.Z.data(), c.Epsilon.data(), c.EpsilonSum.data(),
                   c.Fst.data(), c.PSum.data(), c.QSum.data(), c.SiteProbs.data(),
                   c.FstSum.data(), c.AncestDistCounts.data(), c.PopInfoProbs.data(),
                   c.Alpha.data(), c.AlphaSum.data(), c.RSum.data(), c.RSqSum.data(),
                   &c.LikeSum, &c.LikeSqSum, &c.IntermedSaveFreq, c.R.data(), c.Lambda.data(),
                   c.LambdaSum.data(), c.PhaseInfo.data());
  });
}

void RunIteration(Chain& c, int iter) {
  UpdateP(c.P.data(), c.Epsilon.data(), c.Fst.data(), c.NumAlleles.data(), c.Genotype.data(),
          c.Z.data(), c.Lambda.data(), c.Individuals.data());
  UpdateQ(c.Genotype.data(), c.Q.data(), c.P.data(), c.Z.data(), c.Alpha.data(), iter,
          c.Individuals.data(), c.PopInfoProbs.data());
  UpdateZ(c.Z.data(), c.Q.data(), c.P.data(), c.Genotype.data());
  if (INFERALPHA) UpdateAlpha(c.Q.data(), c.Alpha.data(), c.Individuals.data(), iter);
  if (INFERLAMBDA) {
    if (POPSPECIFICLAMBDA)
      UpdatePopLambda(c.P.data(), c.Lambda.data(), c.NumAlleles.data());
    else
      UpdateLambda(c.P.data(), c.Epsilon.data(), c.Lambda.data(), c.NumAlleles.data());
  }
  if (FREQSCORR) {
    UpdateEpsilon(c.P.data(), c.Epsilon.data(), c.Fst.data(), c.NumAlleles.data(), c.Lambda[0]);
    UpdateFst(c.Epsilon.data(), c.Fst.data(), c.P.data(), c.NumAlleles.data());
  }
  const int rep = iter + 1;
  if (rep > BURNIN)
    DataCollection(c.Genotype.data(), c.Q.data(), c.QSum.data(), c.P.data(), c.PSum.data(),
                   c.Fst.data(), c.FstSum.data(), c.NumAlleles.data(),
                   c.AncestDistCounts.data(), c.Alpha.data(), c.AlphaSum.data(), c.RSum.data(),
                   c.RSqSum.data(), &c.CurrentLike, &c.LikeSum, &c.LikeSqSum, c.R.data(),
                   c.Epsilon.data(), c.EpsilonSum.data(), c.LinkageLike, c.Lambda.data(),
                   c.LambdaSum.data());
  if (PRINTLIKES)
    PrintLike(c.CurrentLike, iter, c.Genotype.data(), c.Q.data(), c.P.data(), c.LinkageLike);
}

void RunChain(Chain& c, const std::function<void(int iter)>& after_iteration) {
  const int total = BURNIN + NUMREPS;
  for (int iter = 0; iter < total; ++iter) {
    RunIteration(c, iter);
    if (after_iteration) after_iteration(iter);
  }
}

double Mean(const std::vector<double>& values) {
  if (values.empty()) return 0.0;
  return std::accumulate(values.begin(), values.end(), 0.0) / values.size();
}

double Variance(const std::vector<double>& values) {
  if (values.size() < 2) return 0.0;
  const double m = Mean(values);
  double s = 0.0;
  for (double v : values) s += (v - m) * (v - m);
  return s / (values.size() - 1);
}

double BatchMeanSE(const std::vector<double>& series, int batches) {
  const size_t size = series.size() / batches;
  if (size == 0) return INFINITY;
  std::vector<double> means;
  for (int b = 0; b < batches; ++b) {
    double s = 0.0;
    for (size_t t = 0; t < size; ++t) s += series[b * size + t];
    means.push_back(s / size);
  }
  return std::sqrt(Variance(means) / batches);
}

double Integrate(const std::function<double(double)>& f, double lo, double hi, int n) {
  const double h = (hi - lo) / n;
  double s = 0.0;
  for (int t = 0; t < n; ++t) s += f(lo + (t + 0.5) * h);
  return s * h;
}

std::vector<int> BestLabelMatch(const std::vector<double>& truth, const double* estimate,
                                int numinds, int true_k, int model_k) {
  std::vector<int> perm(model_k);
  std::iota(perm.begin(), perm.end(), 0);
  std::vector<int> best = perm;
  double best_cost = INFINITY;
  do {
    double cost = 0.0;
    for (int i = 0; i < numinds; ++i)
      for (int k = 0; k < true_k; ++k)
        cost += std::fabs(truth[i * true_k + k] - estimate[i * model_k + perm[k]]);
    if (cost < best_cost) {
      best_cost = cost;
      best = perm;
    }
  } while (std::next_permutation(perm.begin(), perm.end()));
  best.resize(true_k);
  return best;
}
