// Ancestral-frequency start and the checks of prior population information.
#include "init/priors.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "base/message.h"
#include "base/thread_pool.h"

// Under the correlated-frequency model the ancestral frequencies start at the pooled allele
// frequencies of the sample (missing copies left out) and every drift at its prior mean;
// otherwise at the fixed values LAMBDA and 0.5.
void InitFreqPriors(double* Epsilon, double* Fst, CopiesView Genotype, const int* NumAlleles,
                    ThreadPool* pool) {
  if (!FREQSCORR) {
    for (int64_t l = 0; l < NUMLOCI; ++l)
      for (int64_t a = 0; a < NumAlleles[l]; ++a) Epsilon[EpsIndex(l, a)] = LAMBDA;
    for (int64_t k = 0; k < MAXPOPS; ++k) Fst[k] = 0.5;
    return;
  }
  // The loci are counted in blocks of neighbours, every row of Genotype read along the block,
  // so that the counts of the block stay in the cache: the counts of its loci and alleles in
  // the layout of Epsilon, and of the copies seen per locus. The blocks are independent and
  // are counted on the pool's threads.
  constexpr int64_t kBlock = 1024;
  const int64_t room = MAXALLELES > 0 ? MAXALLELES : 1;
  const int threads = PoolThreads(pool);
  std::vector<int> counts;
  std::vector<int64_t> seens;
  try {
    counts.assign(static_cast<size_t>(threads * kBlock * room), 0);
    seens.assign(static_cast<size_t>(threads * kBlock), 0);
  } catch (const std::bad_alloc&) {
    Message("Error in assigning memory, InitFreqPriors\n");
    Kill();
  }
  const int missing = MISSING;
  const int64_t L = NUMLOCI;
  const int64_t rows = static_cast<int64_t>(NUMINDS) * LINES;
  const int64_t blocks = (L + kBlock - 1) / kBlock;
  std::vector<uint8_t> unexpected_in(static_cast<size_t>(threads), 0);
  ParallelFor(pool, blocks, [&](int64_t b0, int64_t b1, int thread) {
    int* count = counts.data() + thread * kBlock * room;
    int64_t* seen = seens.data() + thread * kBlock;
    bool unexpected = false;
    for (int64_t block = b0; block < b1; ++block) {
      const int64_t l0 = block * kBlock;
      const int64_t width = std::min(kBlock, L - l0);
      std::fill(count, count + width * room, 0);
      std::fill(seen, seen + width, 0);
      const int* alleles = NumAlleles + l0;
      for (int64_t row = 0; row < rows; ++row) {
        const CopiesView g = Genotype + row * L + l0;
        for (int64_t b = 0; b < width; ++b) {
          if (g[b] == missing) continue;
          ++seen[b];
          if (g[b] >= 0 && g[b] < alleles[b])
            ++count[b * room + g[b]];
          else
            unexpected = true;
        }
      }
      for (int64_t b = 0; b < width; ++b) {
        // A locus with no copy seen has no allele to give a frequency to.
        if (seen[b] == 0) continue;
        for (int64_t a = 0; a < alleles[b]; ++a)
          Epsilon[EpsIndex(l0 + b, a)] =
              static_cast<double>(count[b * room + a]) / static_cast<double>(seen[b]);
      }
    }
    unexpected_in[static_cast<size_t>(thread)] = unexpected;
  });
  const bool unexpected =
      std::find(unexpected_in.begin(), unexpected_in.end(), 1) != unexpected_in.end();
  // A value that is not an allele index is reported locus by locus, copy by copy.
  if (unexpected)
    for (int64_t l = 0; l < L; ++l)
      for (int64_t x = 0; x < rows; ++x) {
        const int g = Genotype[x * L + l];
        if (g != missing && !(g >= 0 && g < NumAlleles[l]))
          Message("WARNING: expected allele value, InitFreqPriors: loc %d, allele %d\n",
                  static_cast<int>(l), g);
      }
  for (int64_t k = 0; k < MAXPOPS; ++k) Fst[k] = FPRIORMEAN;
}

// Decides which individuals carry a usable population prior; stops the run when the priors
// cannot be used at all, and switches the inference of Alpha off when no individual is left
// without a prior.
void CheckPopPriors(IndRecord* Individuals) {
  if (MIGRPRIOR < 0.0 || MIGRPRIOR > 1.0) {
    Message("MIGRPRIOR (which is currently set to %1.3f) must be in the range [0.0, 1.0]\n",
            MIGRPRIOR);
    Kill();
  }
  if (POPDATA == 0) {
    Message("Can't apply USEPOPINFO because no POPDATA in input data file\n");
    Kill();
  }
  // Without a flag column every individual's population counts as prior information.
  if (POPFLAG == 0)
    for (int64_t i = 0; i < NUMINDS; ++i) Individuals[i].popflag = 1;

  for (int64_t i = 0; i < NUMINDS; ++i) {
    IndRecord& ind = Individuals[i];
    if (ind.popflag && (ind.pop < 1 || ind.pop > MAXPOPS)) {
      Message("Warning: population prior for individual %d is %d, which is not\n",
              static_cast<int>(i + 1), ind.pop);
      Message("  in the range 1..%d.  Population prior for this individual will\n", MAXPOPS);
      Message("  be ignored\n");
      ind.popflag = 0;
    }
  }

  if (INFERALPHA && NOADMIX == 0) {
    int64_t without_prior = 0;
    for (int64_t i = 0; i < NUMINDS; ++i)
      if (Individuals[i].popflag == 0) ++without_prior;
    if (without_prior == 0) {
      INFERALPHA = 0;
      NOALPHA = 1;
    }
  }
  // Alpha is inferred after all: its settings must then be usable (the parameter checks left
  // them to this point).
  if (INFERALPHA && NOADMIX == 0 && CheckAlphaInference()) Kill();
}
