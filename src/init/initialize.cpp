// Starting values of the chain: Dirichlet parameters, recombination rates, origins, zeroed
// running sums, the schedule of intermediate results files and the phase probabilities.
#include "init/initialize.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/message.h"
#include "base/thread_pool.h"
#include "init/priors.h"
#include "input/alleles.h"
#include "numeric/jump.h"
#include "numeric/random.h"

void Initialization(CopiesRef Genotype, IndRecord* Individuals, int* Translation, int* NumAlleles,
                    CopiesRef Z, double* Epsilon, double* EpsilonSum, double* Fst, double* PSum,
                    double* QSum, double* SiteProbs, double* FstSum, int* AncestDistCounts,
                    double* PopInfoProbs, double* Alpha, double* AlphaSum, double* RSum,
                    double* RSqSum, double* LikeSum, double* LikeSqSum, int* IntermedSaveFreq,
                    double* R, double* Lambda, double* LambdaSum, double* PhaseInfo,
                    ThreadPool* pool) {
  NOALPHA = 0;
  for (int64_t k = 0; k < MAXPOPS; ++k) {
    Alpha[k] = ALPHA;
    AlphaSum[k] = 0.0;
    Lambda[k] = LAMBDA;
    LambdaSum[k] = 0.0;
  }
  *LikeSum = 0.0;
  *LikeSqSum = 0.0;

  // NUMREPS / (INTERMEDSAVE + 1), rounded up.
  if (INTERMEDSAVE <= 0) {
    *IntermedSaveFreq = 0;
  } else {
    const int64_t parts = static_cast<int64_t>(INTERMEDSAVE) + 1;
    int64_t q = NUMREPS / parts;
    if (q * parts < NUMREPS) ++q;
    *IntermedSaveFreq = static_cast<int>(q);
  }

  InitializeR(R, RSum, RSqSum);
  // From here on Genotype holds allele indices and MISSING its recoded value.
  CountAlleles(Genotype, NumAlleles, Translation, pool);

  if (STARTATPOPINFO)
    InitFromGeogPop(Genotype, Individuals, Z, 1);
  else
    InitializeZ(Genotype, Individuals, Z, pool);

  InitFreqPriors(Epsilon, Fst, Genotype, NumAlleles, pool);
  InitializeSums(PSum, QSum, SiteProbs, FstSum, NumAlleles, AncestDistCounts, PopInfoProbs,
                 EpsilonSum);

  // Under population information the chain always starts from the populations, whatever the
  // first start was; this second start is silent.
  if (USEPOPINFO) {
    CheckPopPriors(Individuals);
    InitFromGeogPop(Genotype, Individuals, Z, 0);
  }

  // Unphased linkage data without phase information: both phases equally likely.
  if (LINKAGE && !PHASED && !PHASEINFO && PhaseInfo) {
    const int64_t n = static_cast<int64_t>(NUMINDS) * NUMLOCI;
    for (int64_t x = 0; x < n; ++x) PhaseInfo[x] = 0.5;
  }
}

// Every individual starts with the same rate: 10^LOG10RSTART when it lies strictly inside the
// bounds, otherwise about 10 to the midpoint of the bounds (the factor 1.15129 is kept as it
// stands, a rounded half of ln 10).
void InitializeR(double* R, double* RSum, double* RSqSum) {
  double start;
  if (LOG10RMIN < LOG10RSTART && LOG10RSTART < LOG10RMAX)
    start = std::exp(LOG10RSTART * 2.302585092994046);
  else
    start = std::exp((LOG10RMIN + LOG10RMAX) * 1.15129);
  for (int64_t i = 0; i < NUMINDS; ++i) {
    R[i] = start;
    RSum[i] = 0.0;
    RSqSum[i] = 0.0;
  }
}

// One uniform cluster per non-missing copy, in the order individual, line, locus. The draws of
// a line come as one block: RandomInteger(0, MAXPOPS - 1) is the uniform times MAXPOPS,
// truncated, and the block gives exactly its uniforms. On the pool's threads each range of
// lines starts the one stream at the number of draws before it (the copies seen in the lines
// before), so the origins are the same on any number of threads, and the source is left
// where the draws in order leave it.
void InitializeZ(CopiesView Genotype, const IndRecord* Individuals, CopiesRef Z, ThreadPool* pool) {
  (void)Individuals;
  const int missing = MISSING;
  const int64_t L = NUMLOCI;
  const int64_t lines = static_cast<int64_t>(NUMINDS) * LINES;
  const double width = static_cast<double>(MAXPOPS);
  // The draws of lines [from, to) from state, which the first of them follows.
  // The draws of lines [from, to) from state, which the first of them follows. A line is
  // taken in segments of loci whose uniforms stay in the cache: one block of draws per
  // segment, for its observed copies, gives the same uniforms as one block for the line.
  constexpr int64_t kSegment = 4096;
  auto draw = [&](int64_t from, int64_t to, RandomState& state, bool own_stream) {
    std::vector<double> uniforms(static_cast<size_t>(std::min(L, kSegment)));
    for (int64_t row = from; row < to; ++row) {
      for (int64_t l0 = 0; l0 < L; l0 += kSegment) {
        const int64_t n = std::min(kSegment, L - l0);
        const CopiesView g = Genotype + row * L + l0;
        const CopiesRef z = Z + row * L + l0;
        int64_t observed = 0;
        for (int64_t l = 0; l < n; ++l) observed += (g[l] != missing);
        if (own_stream)
          UniformBlockFrom(state, uniforms.data(), observed);
        else
          UniformBlock(uniforms.data(), observed);
        const double* u = uniforms.data();
        for (int64_t l = 0; l < n; ++l)
          z[l] = (g[l] == missing) ? ORIGIN_MISSING : static_cast<int>(*u++ * width);
      }
    }
  };
  if (PoolThreads(pool) == 1 || ForcedRandomPending()) {
    RandomState unused{};
    draw(0, lines, unused, false);
    return;
  }
  // Draws before each line: the copies seen in the lines before it.
  std::vector<int64_t> before(static_cast<size_t>(lines) + 1, 0);
  ParallelFor(pool, lines, [&](int64_t from, int64_t to, int) {
    for (int64_t row = from; row < to; ++row) {
      const CopiesView g = Genotype + row * L;
      int64_t observed = 0;
      for (int64_t l = 0; l < L; ++l) observed += (g[l] != missing);
      before[static_cast<size_t>(row) + 1] = observed;
    }
  });
  for (int64_t row = 0; row < lines; ++row) before[row + 1] += before[row];
  const RandomState start = CurrentRandomState();
  ParallelFor(pool, lines, [&](int64_t from, int64_t to, int) {
    if (from == to) return;
    RandomState state = start;
    JumpRandomState(state, static_cast<uint64_t>(before[static_cast<size_t>(from)]));
    draw(from, to, state, true);
  });
  RandomState after = start;
  JumpRandomState(after, static_cast<uint64_t>(before[static_cast<size_t>(lines)]));
  SetRandomState(after);
}

// Copies start in the cluster named by their individual's population; an individual whose
// population is outside 1 .. MAXPOPS starts at random and is counted once for the warning
// (an individual with every genotype missing draws nothing and is not counted).
void InitFromGeogPop(CopiesView Genotype, const IndRecord* Individuals, CopiesRef Z, int verbose) {
  if (POPDATA == 0) {
    InitializeZ(Genotype, Individuals, Z);
    if (verbose) Message("Starting from a random configuration because POP=0\n");
    return;
  }
  int at_random = 0;
  for (int64_t i = 0; i < NUMINDS; ++i) {
    const int pop = Individuals[i].pop;
    const bool in_range = pop >= 1 && pop <= MAXPOPS;
    bool drawn = false;
    for (int64_t j = 0; j < LINES; ++j)
      for (int64_t l = 0; l < NUMLOCI; ++l) {
        const int64_t x = GenoIndex(i, j, l);
        if (Genotype[x] == MISSING) {
          Z[x] = ORIGIN_MISSING;
        } else if (in_range) {
          Z[x] = pop - 1;
        } else {
          Z[x] = RandomInteger(0, MAXPOPS - 1);
          drawn = true;
        }
      }
    if (drawn) ++at_random;
  }
  if (verbose) {
    Message("USING GIVEN POPULATION INFO TO SET INITIAL CONDITION\n");
    if (at_random > 0) {
      Message("WARNING: unable to initialize %d individuals to the predefined\n", at_random);
      Message("populations because their population names were not in the range\n");
      Message("{1..%d}.  These individuals were initialized at random.\n", MAXPOPS);
    }
  }
}

// Zeroes every running sum the run uses. Arrays the parameters do not call for are absent.
void InitializeSums(double* PSum, double* QSum, double* SiteProbs, double* FstSum,
                    const int* NumAlleles, int* AncestDistCounts, double* PopInfoProbs,
                    double* EpsilonSum) {
  for (int64_t l = 0; l < NUMLOCI; ++l)
    for (int64_t k = 0; k < MAXPOPS; ++k)
      for (int64_t a = 0; a < NumAlleles[l]; ++a) PSum[PIndex(l, k, a)] = 0.0;
  const int64_t qsize = static_cast<int64_t>(NUMINDS) * MAXPOPS;
  for (int64_t x = 0; x < qsize; ++x) QSum[x] = 0.0;
  if (SITEBYSITE && SiteProbs) {
    const int64_t per_locus = (LINKAGE && !PHASED) ? static_cast<int64_t>(MAXPOPS) * MAXPOPS
                                                   : static_cast<int64_t>(LINES) * MAXPOPS;
    const int64_t n = static_cast<int64_t>(NUMINDS) * NUMLOCI * per_locus;
    for (int64_t x = 0; x < n; ++x) SiteProbs[x] = 0.0;
  }
  if (ANCESTDIST && AncestDistCounts) {
    const int64_t n = static_cast<int64_t>(NUMINDS) * MAXPOPS * NUMBOXES;
    for (int64_t x = 0; x < n; ++x) AncestDistCounts[x] = 0;
  }
  if (USEPOPINFO && PopInfoProbs) {
    const int64_t generations = static_cast<int64_t>(GENSBACK) + 1;
    const int64_t n = static_cast<int64_t>(NUMINDS) * MAXPOPS * generations;
    for (int64_t x = 0; x < n; ++x) PopInfoProbs[x] = 0.0;
  }
  if (FREQSCORR) {
    if (EpsilonSum)
      for (int64_t l = 0; l < NUMLOCI; ++l)
        for (int64_t a = 0; a < NumAlleles[l]; ++a) EpsilonSum[EpsIndex(l, a)] = 0.0;
    for (int64_t k = 0; k < MAXPOPS; ++k) FstSum[k] = 0.0;
  }
}
