// Recoding of allele values to indices 0, 1, ... in order of first appearance.
//
// Both passes visit each locus's entries individual by individual, copy by copy. Genotype is
// stored locus-innermost, so one locus alone would be read with a stride of a whole row; the
// loci are therefore taken in blocks of neighbours, which walks the rows contiguously while
// keeping, for each locus of the block, exactly the visiting order of a locus taken alone.
#include "input/alleles.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "run/message.h"
#include "run/model.h"
#include "run/params.h"

int MAXALLELES = 0;
int NOALPHA = 0;
int ORIGMISSING = 0;

namespace {

// Loci taken together: 16 ints are one cache line.
constexpr int64_t kLocusBlock = 16;
// Room per locus of a block for its distinct values; a locus with more is counted alone.
constexpr int64_t kBlockRoom = 64;

// Gives the position of value in list[0 .. count - 1], or count when it is not there.
inline int64_t FindValue(const int* list, int64_t count, int value) {
  int64_t a = 0;
  while (a < count && list[a] != value) ++a;
  return a;
}

// The number of distinct non-missing values at locus l, with work room for every entry.
int64_t CountLocus(const int* Genotype, int64_t l, int* work) {
  const int64_t entries = static_cast<int64_t>(NUMINDS) * LINES;
  int64_t count = 0;
  for (int64_t row = 0; row < entries; ++row) {
    const int value = Genotype[row * NUMLOCI + l];
    if (value == MISSING) continue;
    if (FindValue(work, count, value) == count) work[count++] = value;
  }
  return count;
}

}  // namespace

int FindMaxAlleles(const int* Genotype) {
  const int64_t entries = static_cast<int64_t>(NUMINDS) * LINES;
  std::vector<int> work;  // for a locus with more values than a block gives room for
  std::vector<int> lists(static_cast<size_t>(kLocusBlock * kBlockRoom));
  int64_t counts[kLocusBlock];
  bool full[kLocusBlock];

  int64_t largest = 0, smallest = entries, sum = 0;
  for (int64_t l0 = 0; l0 < NUMLOCI; l0 += kLocusBlock) {
    const int64_t width = std::min<int64_t>(kLocusBlock, NUMLOCI - l0);
    for (int64_t b = 0; b < width; ++b) {
      counts[b] = 0;
      full[b] = false;
    }
    for (int64_t row = 0; row < entries; ++row) {
      const int* values = Genotype + row * NUMLOCI + l0;
      for (int64_t b = 0; b < width; ++b) {
        const int value = values[b];
        if (value == MISSING || full[b]) continue;
        int* list = lists.data() + b * kBlockRoom;
        if (FindValue(list, counts[b], value) < counts[b]) continue;
        if (counts[b] == kBlockRoom)
          full[b] = true;
        else
          list[counts[b]++] = value;
      }
    }
    for (int64_t b = 0; b < width; ++b) {
      if (full[b] && work.empty()) work.resize(static_cast<size_t>(entries));
      const int64_t count = full[b] ? CountLocus(Genotype, l0 + b, work.data()) : counts[b];
      largest = std::max(largest, count);
      smallest = std::min(smallest, count);
      sum += count;
    }
  }

  const double average = NUMLOCI > 0 ? static_cast<double>(sum) / NUMLOCI : 0.0;
  Message("Number of alleles per locus: min=%2d; ave=%2.1f; max=%2d\n",
          static_cast<int>(smallest), average, static_cast<int>(largest));
  return static_cast<int>(largest);
}

void CountAlleles(int* Genotype, int* NumAlleles, int* Translation) {
  ORIGMISSING = MISSING;
  const int code = (MISSING >= 0 && MISSING < MAXALLELES) ? -9 : MISSING;
  const int64_t entries = static_cast<int64_t>(NUMINDS) * LINES;
  const int64_t room = MAXALLELES;
  int64_t counts[kLocusBlock];

  int64_t largest = 0;
  for (int64_t l0 = 0; l0 < NUMLOCI; l0 += kLocusBlock) {
    const int64_t width = std::min<int64_t>(kLocusBlock, NUMLOCI - l0);

    // First the allele values of the block, in order of first appearance; the data are not
    // changed yet, so that a locus with too many values can still be counted in full.
    for (int64_t b = 0; b < width; ++b) counts[b] = 0;
    for (int64_t row = 0; row < entries; ++row) {
      const int* values = Genotype + row * NUMLOCI + l0;
      for (int64_t b = 0; b < width; ++b) {
        const int value = values[b];
        if (value == MISSING) continue;
        int* list = Translation + EpsIndex(l0 + b, 0);
        if (FindValue(list, counts[b], value) < counts[b]) continue;
        if (counts[b] == room) {
          // More values than MAXALLELES gave room for: an internal inconsistency.
          std::vector<int> work(static_cast<size_t>(entries));
          largest = std::max(largest, CountLocus(Genotype, l0 + b, work.data()));
          Message("maxk = %d, MAXALLELES = %d\n", static_cast<int>(largest), MAXALLELES);
          Message("Program error in function CountAlleles\n");
          Kill();
        }
        list[counts[b]++] = value;
      }
    }
    for (int64_t b = 0; b < width; ++b) {
      NumAlleles[l0 + b] = static_cast<int>(counts[b]);
      largest = std::max(largest, counts[b]);
    }

    // Then every entry becomes its index, or the missing code.
    for (int64_t row = 0; row < entries; ++row) {
      int* values = Genotype + row * NUMLOCI + l0;
      for (int64_t b = 0; b < width; ++b) {
        if (values[b] == MISSING)
          values[b] = code;
        else
          values[b] = static_cast<int>(
              FindValue(Translation + EpsIndex(l0 + b, 0), counts[b], values[b]));
      }
    }
  }
  MISSING = code;
}
