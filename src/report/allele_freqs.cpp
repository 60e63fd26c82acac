// Allele-frequency listing: posterior mean frequencies of every allele in every cluster,
// locus by locus, followed by the markers that the data file declares non-polymorphic.
#include "report/allele_freqs.h"

#include <cstdint>
#include <vector>

#include "base/message.h"
#include "base/model.h"
#include "base/params.h"

// Writes allele frequencies as text, one block per locus, with the single-allele markers numbered
// on after the others. PrintP divides accumulated sums by the iterations past the burn-in and sets
// missing copies against all copies of the locus. Both listings take names through PrintGeneName,
// which reads slot m of a block of MARKERLEN-wide slots. A name that fills its slot has no closing
// null, so the length is bounded and passed as the precision; an empty slot prints XXX.
void PrintGeneName(FILE* file, int m, const char* names) {
  const char* name = names + static_cast<int64_t>(m) * MARKERLEN;
  int length = 0;
  while (length < MARKERLEN && name[length] != '\0') ++length;
  if (length == 0)
    FMessage(file, "XXX ");
  else
    FMessage(file, "%.*s ", length, name);
}

// Walks one locus across every copy of every individual, so the result lies between 0 and NUMINDS
// * LINES.
int MissingLoc(CopiesView Genotype, int l) {
  int count = 0;
  for (int64_t i = 0; i < NUMINDS; ++i)
    for (int64_t j = 0; j < LINES; ++j)
      if (Genotype[GenoIndex(i, j, l)] == MISSING) ++count;
  return count;
}

void PrintP(FILE* file, int rep, CopiesView Genotype, const double* PSum, const int* Translation,
            const int* NumAlleles, const double* EpsilonSum, const char* MarkerNames) {
  // The divisor of the frequency sums, so rep must be past BURNIN: with rep 3000 and BURNIN 1000 a
  // sum of 500 prints as 0.250.
  const double n = static_cast<double>(rep) - BURNIN;
  const double copies = static_cast<double>(LINES) * NUMINDS;

  FMessage(file, "\n\nEstimated Allele Frequencies in each population\n");
  if (FREQSCORR) FMessage(file, "First column gives estimated ancestral frequencies\n");
  FMessage(file, "\n\n");

  // The missing copies of every locus (MissingLoc of each), from one pass over Genotype in
  // the order it is stored rather than one strided walk per locus.
  std::vector<int> missing(static_cast<size_t>(NUMLOCI > 0 ? NUMLOCI : 0), 0);
  const int64_t rows = static_cast<int64_t>(NUMINDS) * LINES;
  for (int64_t row = 0; row < rows; ++row) {
    // One row holds one copy's NUMLOCI genotypes; the 64-bit row index keeps the offset from
    // overflowing on large data.
    const CopiesView g = Genotype + row * NUMLOCI;
    for (int64_t l = 0; l < NUMLOCI; ++l) missing[l] += g[l] == MISSING;
  }

  for (int64_t l = 0; l < NUMLOCI; ++l) {
    FMessage(file, "Locus %d : ", static_cast<int>(l + 1));
    if (MARKERNAMES) PrintGeneName(file, static_cast<int>(l), MarkerNames);
    FMessage(file, "\n");
    FMessage(file, "%d alleles\n", NumAlleles[l]);
    // With 100 diploid individuals there are 200 copies, so 3 missing ones print as 1.5%.
    FMessage(file, "%2.1f%c missing data\n", missing[l] * 100.0 / copies, '%');
    for (int64_t a = 0; a < NumAlleles[l]; ++a) {
      // Alleles are stored under indices from 0; Translation, laid out like EpsilonSum, gives the
      // number to print.
      FMessage(file, "%4d   ", Translation[EpsIndex(l, a)]);
      if (FREQSCORR) FMessage(file, "(%1.3f) ", EpsilonSum[EpsIndex(l, a)] / n);
      for (int64_t k = 0; k < MAXPOPS; ++k) FMessage(file, "%1.3f ", PSum[PIndex(l, k, a)] / n);
      FMessage(file, "\n");
    }
    FMessage(file, "\n");
  }
}

void PrintNonpolymorphicP(FILE* file, const int* NonpolyAlleles, const char* NonpolyNames) {
  FMessage(file, "\n\n here are the non polymorphic markers, helpfully in the same format \n");
  if (FREQSCORR)
    FMessage(file, "as before, first column gives estimated ancestral frequencies\n");
  FMessage(file, "\n\n");

  for (int m = 0; m < NONPOLYMORPHICMARKERS; ++m) {
    // Numbering goes on from the last polymorphic locus: with NUMLOCI 10 the first marker here is
    // Locus 11.
    FMessage(file, "Locus %d : ", NUMLOCI + m + 1);
    if (MARKERNAMES) PrintGeneName(file, m, NonpolyNames);
    FMessage(file, "\n");
    FMessage(file, "1 allele\n");
    FMessage(file, "0.0%c missing data\n", '%');
    FMessage(file, "%4d   ", NonpolyAlleles[m]);
    // A lone allele has frequency 1 in every cluster, so constants stand where PrintP would print
    // means.
    if (FREQSCORR) FMessage(file, "1.0 ");
    for (int k = 0; k < MAXPOPS; ++k) FMessage(file, "1.0 ");
    FMessage(file, "\n");
    FMessage(file, "\n");
  }
}
