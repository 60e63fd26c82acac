// Ancestral-frequency start and the checks of prior population information.
#include "init/priors.h"

#include <cstdint>
#include <new>
#include <vector>

#include "run/message.h"

// Under the correlated-frequency model the ancestral frequencies start at the pooled allele
// frequencies of the sample (missing copies left out) and every drift at its prior mean;
// otherwise at the fixed values LAMBDA and 0.5.
void InitFreqPriors(double* Epsilon, double* Fst, const int* Genotype, const int* NumAlleles) {
  if (!FREQSCORR) {
    for (int64_t l = 0; l < NUMLOCI; ++l)
      for (int64_t a = 0; a < NumAlleles[l]; ++a) Epsilon[EpsIndex(l, a)] = LAMBDA;
    for (int64_t k = 0; k < MAXPOPS; ++k) Fst[k] = 0.5;
    return;
  }
  std::vector<int> count;
  try {
    count.assign(static_cast<size_t>(MAXALLELES > 0 ? MAXALLELES : 1), 0);
  } catch (const std::bad_alloc&) {
    Message("Error in assigning memory, InitFreqPriors\n");
    Kill();
  }
  for (int64_t l = 0; l < NUMLOCI; ++l) {
    for (int64_t a = 0; a < NumAlleles[l]; ++a) count[a] = 0;
    int64_t n = 0;
    for (int64_t i = 0; i < NUMINDS; ++i)
      for (int64_t j = 0; j < LINES; ++j) {
        const int g = Genotype[GenoIndex(i, j, l)];
        if (g == MISSING) continue;
        ++n;
        if (g >= 0 && g < NumAlleles[l])
          ++count[g];
        else
          Message("WARNING: expected allele value, InitFreqPriors: loc %d, allele %d\n",
                  static_cast<int>(l), g);
      }
    // A locus with no copy seen has no allele to give a frequency to.
    if (n > 0)
      for (int64_t a = 0; a < NumAlleles[l]; ++a)
        Epsilon[EpsIndex(l, a)] = static_cast<double>(count[a]) / static_cast<double>(n);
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
}
