// Allele-frequency divergence between clusters (Kullback-Leibler distance averaged over loci)
// and the site-by-site block of the linkage model.
#include "report/divergence.h"

#include <cmath>
#include <cstdint>

#include "base/message.h"
#include "base/params.h"
#include "report/allele_freqs.h"
#include "report/digits.h"

// Compares clusters by their allele frequencies and prints the distances, and prints cluster
// probabilities site by site. KLDiv averages p ln(p/q) sums over the loci; Pv may hold sums over
// reps iterations, and reps divides only the outer factor because it cancels inside the logarithm.
// Both frequencies must be above zero and NUMLOCI nonzero. PrintKLD calls it for each pair of
// clusters, in a compact or a matrix layout.
double KLDiv(int a, int b, const double* Pv, const int* NumAlleles, int reps) {
  double sum = 0.0;
  for (int64_t l = 0; l < NUMLOCI; ++l) {
    const double* pa = Pv + PIndex(l, a, 0);
    const double* pb = Pv + PIndex(l, b, 0);
    for (int64_t x = 0; x < NumAlleles[l]; ++x) sum += (pa[x] / reps) * std::log(pa[x] / pb[x]);
  }
  return sum / NUMLOCI;
}

// Format 0 adds values to an open row without ending it; other formats print the full matrix. A
// single iteration's frequencies go with reps 1.
void PrintKLD(FILE* file, const double* Pv, const int* NumAlleles, int reps, int format) {
  if (format == 0) {
    // Compact form inside a progress row: the symmetric value of every pair, in the order of
    // the " D%d,%d " labels of the progress header.
    for (int a = 0; a < MAXPOPS - 1; ++a) {
      for (int b = a + 1; b < MAXPOPS; ++b) {
        // KLDiv depends on the order of its arguments, so both directions are averaged. At one
        // locus, frequencies 0.5, 0.5 against 0.25, 0.75 give 0.144 one way and 0.131 the other,
        // printed as 0.137.
        const double d = (KLDiv(a, b, Pv, NumAlleles, reps) + KLDiv(b, a, Pv, NumAlleles, reps)) / 2;
        FMessage(file, "%1.3f ", d);
        if (a > 0) {
          const int pad = IntLog10(a) + IntLog10(b) - 2;
          for (int s = 0; s < pad; ++s) FMessage(file, " ");
        }
      }
    }
    return;
  }

  FMessage(file, "\nAllele-freq. divergence among pops (Kullback-Leibler distance)");
  if (reps > 1) FMessage(file, ",\ncomputed using point estimates of P");
  FMessage(file, ".\n\n");
  FMessage(file, "     ");
  for (int k = 1; k <= MAXPOPS; ++k) FMessage(file, "%2d    ", k);
  FMessage(file, "\n");
  // Row a, column b holds KLDiv(a, b), so mirrored cells may differ.
  for (int a = 0; a < MAXPOPS; ++a) {
    FMessage(file, "%2d  ", a + 1);
    for (int b = 0; b < MAXPOPS; ++b) {
      if (b == a)
        FMessage(file, "  -   ");
      else
        FMessage(file, "%2.2f  ", KLDiv(a, b, Pv, NumAlleles, reps));
    }
    FMessage(file, "\n");
  }
}

void PrintSiteBySite(FILE* file, const double* SiteProbs, int rep, const char* MarkerNames,
                     const IndRecord* Individuals) {
  const double n = static_cast<double>(rep) - BURNIN;
  const bool per_line = PHASED || !LINKAGE;

  FMessage(file, "\n\n");
  FMessage(file, "Here are the site by site outputs for each individual.\n");
  FMessage(file, "See user guide for details \n");
  for (int64_t i = 0; i < NUMINDS; ++i) {
    for (int64_t l = 0; l < NUMLOCI; ++l) {
      FMessage(file, "%4ld %4ld ", static_cast<long>(i + 1), static_cast<long>(l + 1));
      if (MARKERNAMES) PrintGeneName(file, static_cast<int>(l), MarkerNames);
      if (LABEL) FMessage(file, "%8s ", Individuals[i].label);
      if (per_line) {
        for (int64_t j = 0; j < LINES; ++j)
          for (int64_t k = 0; k < MAXPOPS; ++k)
            FMessage(file, "%.2E ", SiteProbs[SiteIndexPhased(i, j, l, k)] / n);
      } else {
        // The first copy's cluster varies slowest.
        for (int64_t k1 = 0; k1 < MAXPOPS; ++k1)
          for (int64_t k2 = 0; k2 < MAXPOPS; ++k2)
            FMessage(file, "%.2E ", SiteProbs[SiteIndexUnphased(i, k2, l, k1)] / n);
      }
      FMessage(file, "\n");
    }
    FMessage(file, "\n");
  }
}
