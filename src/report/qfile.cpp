// The ancestry file OUTFILE_q (one bare line per individual, for other programs to read), the
// file of the ancestry's standard deviations OUTFILE_qsd beside it, and
// the release of the model arrays when the run must stop because an allocation failed.
#include "report/qfile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/message.h"
#include "base/params.h"
#include "report/results.h"

namespace {

// Writes OUTFILE followed by suffix: one line per individual, its label (or number) and
// population as the ancestry file gives them, then cell(i, k) for every cluster.
template <class Cell>
int PrintIndividualRows(const char* suffix, const IndRecord* Individuals, Cell cell) {
  char name[TEXTLEN + 8];
  snprintf(name, sizeof name, "%s%s", OUTFILE, suffix);

  FILE* file = OpenOutputFile(name);
  if (!file) return 1;
  for (int64_t i = 0; i < NUMINDS; ++i) {
    if (LABEL)
      FMessage(file, "%12s ", Individuals[i].label);
    else
      FMessage(file, "%4d ", static_cast<int>(i + 1));
    if (POPDATA) FMessage(file, "%2d ", Individuals[i].pop);
    for (int64_t k = 0; k < MAXPOPS; ++k) FMessage(file, "%1.4f ", cell(i, k));
    FMessage(file, "\n");
  }
  return CloseOutputFile(file, name);
}

}  // namespace

int PrintQFile(int rep, const double* QSum, const IndRecord* Individuals) {
  const double n = static_cast<double>(rep) - BURNIN;
  return PrintIndividualRows("_q", Individuals,
                             [&](int64_t i, int64_t k) { return QSum[QIndex(i, k)] / n; });
}

int PrintQSpreadFile(int rep, const double* QSum, const double* QSqSum,
                     const IndRecord* Individuals) {
  const double n = static_cast<double>(rep) - BURNIN;
  return PrintIndividualRows("_qsd", Individuals, [&](int64_t i, int64_t k) {
    const double mean = QSum[QIndex(i, k)] / n;
    // Rounding can leave the difference a little below 0 where every draw was the same.
    return std::sqrt(std::max(QSqSum[QIndex(i, k)] / n - mean * mean, 0.0));
  });
}

namespace {

// Frees the array's storage when it has any (and the condition holds), otherwise reports it.
template <class T>
void Release(ModelArray<T>& array, bool allowed, const char* error, const char* trace) {
  // Swapping with an empty temporary moves the storage into the temporary, whose destruction at
  // the end of the statement frees it; the caller's array is left empty.
  if (allowed && array.data() != nullptr)
    ModelArray<T>().swap(array);
  else
    Message("%s", error);
  // Printed on both branches, so the last trace line shows how far the release got.
  Message("%s", trace);
}

}  // namespace

// An array with null data gets its free error line, which is expected here for arrays not yet
// allocated when memory ran out. The arrays come by reference, so the caller's own objects are
// emptied. The message numbers skip 17 and 20, so that gap in the output is no sign of a missed
// step.
void FreeAll(ModelArray<int>& Genotype, ModelArray<double>& MapDistances,
             ModelArray<char>& MarkerNames, ModelArray<IndRecord>& Individuals,
             ModelArray<int>& Translation, ModelArray<int>& NumAlleles, ModelArray<int>& Z,
             ModelArray<int>& ZDraw, ModelArray<double>& Q, ModelArray<double>& P,
             ModelArray<double>& Epsilon, ModelArray<double>& Fst, ModelArray<double>& PSum,
             ModelArray<double>& QSum, ModelArray<double>& SiteProbs,
             ModelArray<double>& FstSum, ModelArray<int>& AncestDistCounts,
             ModelArray<double>& PopInfoProbs, ModelArray<double>& R, ModelArray<double>& RSum,
             ModelArray<double>& RSqSum) {
  Message("got here 0!!!\n");
  Release(Genotype, true, "free error 1\n", "got here 1!!!\ngot here 2!!!\n");
  Release(MapDistances, true, "free error 3 \n", "got here 3!!!\n");
  Release(MarkerNames, true, "free error 4 \n", "got here 4!!!\n");
  Release(Individuals, true, "free error 5\n", "got here 5!!!\n");
  Release(Translation, true, "free error 6\n", "got here 6!!!\n");
  Release(NumAlleles, true, "free error 7\n", "got here 7!!!\n");
  Release(Z, true, "free error 8\n", "got here 8!!!\n");
  Release(R, true, "free error 9 \n", "got here 9!!!\n");
  Release(ZDraw, true, "free error 10\n", "got here 10!!!\n");
  Release(RSum, true, "free error 11 \n", "got here 11!!!\n");
  Release(Q, true, "free error 12\n", "got here 12!!!\n");
  Release(RSqSum, true, "free error 13 \n", "got here 13!!!\n");
  Release(P, true, "free error 14\n", "got here 14!!!\n");
  Release(Epsilon, true, "free error 15\n", "got here 15!!!\n");
  Release(Fst, true, "free error 16\n", "got here 16!!!\n");
  Release(PSum, true, "free error 18\n", "got here 18!!!\n");
  Release(QSum, true, "free error 19\n", "got here 19!!!\n");
  // These exist only under their parameter.
  Release(SiteProbs, SITEBYSITE != 0, "free error 21\n", "got here 21!!!\n");
  Release(FstSum, true, "free error 22\n", "got here 22!!!\n");
  // With their parameter off, these two are passed over without a message, whereas SiteProbs then
  // prints its error text.
  if (ANCESTDIST) Release(AncestDistCounts, true, "free error 23\n", "got here 23!!!\n");
  if (USEPOPINFO) Release(PopInfoProbs, true, "free error 24\n", "got here 24!!!\n");
  Message("got here right to the very end!!!\n");
}
