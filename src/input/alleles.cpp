// Recoding of allele values to indices 0, 1, ... in order of first appearance.
//
// Both passes visit each locus's entries individual by individual, copy by copy. Genotype is
// stored locus-innermost, so one locus alone would be read with a stride of a whole row; the
// loci are therefore taken in blocks of neighbours, which walks the rows contiguously while
// keeping, for each locus of the block, exactly the visiting order of a locus taken alone.
// The list of a locus's distinct values is searched from its start, as the order of first
// appearance requires; a direct table over the values near the first one met answers most
// look-ups without a search, so that the cost per entry does not grow with the allele count.
#include "input/alleles.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/message.h"
#include "base/model.h"
#include "base/params.h"
#include "base/thread_pool.h"

int MAXALLELES = 0;
int NOALPHA = 0;
int ORIGMISSING = 0;

namespace {

// Loci taken together: 2 KB of each row. The rows of a block lie a whole row apart in
// Genotype, so a wider block reads more of each row per visit (64 loci took a third longer on
// 100,000 SNPs); the direct tables of the block stay at 128 KB.
constexpr int64_t kLocusBlock = 512;
// Room per locus of a block for its distinct values while counting; a locus with more is
// counted alone.
constexpr int64_t kBlockRoom = 64;
// Values from (first value met - kWindow / 2) on, kWindow of them, have a direct slot.
constexpr int64_t kWindow = 64;

// Gives the position of value in list[0 .. count - 1], or count when it is not there.
inline int64_t FindValue(const int* list, int64_t count, int value) {
  int64_t a = 0;
  while (a < count && list[a] != value) ++a;
  return a;
}

// The distinct values of the loci of one block: for each locus, a list in order of first
// appearance (held by the caller) and a direct table, slot = index + 1, 0 when not seen.
struct BlockValues {
  std::vector<int> slots;  // kLocusBlock * kWindow
  int64_t base[kLocusBlock];
};

// Gives the index of value in the list of locus b of the block, appending it when new.
// Gives -1 when the value is new and the list already holds room values.
inline int64_t FindOrAdd(BlockValues& t, int64_t b, int* list, int64_t& count, int64_t room,
                         int value) {
  if (count == 0) t.base[b] = static_cast<int64_t>(value) - kWindow / 2;
  const int64_t s = static_cast<int64_t>(value) - t.base[b];
  if (s >= 0 && s < kWindow) {
    int& slot = t.slots[b * kWindow + s];
    if (slot != 0) return slot - 1;
    if (count == room) return -1;
    list[count] = value;
    slot = static_cast<int>(++count);
    return count - 1;
  }
  const int64_t a = FindValue(list, count, value);
  if (a < count) return a;
  if (count == room) return -1;
  list[count++] = value;
  return a;
}

// The index of a value already in the list of locus b of the block (the recoding pass, after
// the values of the block have all been listed).
inline int LookupListed(const BlockValues& t, int64_t b, const int* list, int64_t count,
                        int value) {
  const uint64_t s = static_cast<uint64_t>(static_cast<int64_t>(value) - t.base[b]);
  if (s < static_cast<uint64_t>(kWindow)) return t.slots[b * kWindow + s] - 1;
  return static_cast<int>(FindValue(list, count, value));
}

// Empties the table of locus b after its block.
inline void ClearSlots(BlockValues& t, int64_t b, const int* list, int64_t count) {
  for (int64_t a = 0; a < count; ++a) {
    const int64_t s = static_cast<int64_t>(list[a]) - t.base[b];
    if (s >= 0 && s < kWindow) t.slots[b * kWindow + s] = 0;
  }
}

// The number of distinct non-missing values at locus l, with work room for every entry.
template <class T>
int64_t CountLocus(const T* Genotype, int64_t l, int* work) {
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

namespace {

// What one thread of the counting found over its loci.
struct CountSummary {
  int64_t largest = 0;
  int64_t smallest = 0;
  int64_t sum = 0;
};

// Counts the distinct values of the loci of blocks [b0, b1) into summary.
template <class T>
void CountBlocks(const T* Genotype, int64_t b0, int64_t b1, CountSummary& summary) {
  const int64_t entries = static_cast<int64_t>(NUMINDS) * LINES;
  std::vector<int> work;  // for a locus with more values than a block gives room for
  std::vector<int> lists(static_cast<size_t>(kLocusBlock * kBlockRoom));
  BlockValues table;
  table.slots.assign(static_cast<size_t>(kLocusBlock * kWindow), 0);
  int64_t counts[kLocusBlock];
  bool full[kLocusBlock];

  const int missing = MISSING;
  const int64_t loci = NUMLOCI;
  for (int64_t block = b0; block < b1; ++block) {
    const int64_t l0 = block * kLocusBlock;
    const int64_t width = std::min<int64_t>(kLocusBlock, NUMLOCI - l0);
    for (int64_t b = 0; b < width; ++b) {
      counts[b] = 0;
      full[b] = false;
    }
    for (int64_t row = 0; row < entries; ++row) {
      const T* values = Genotype + row * loci + l0;
      for (int64_t b = 0; b < width; ++b) {
        const int value = values[b];
        if (value == missing || full[b]) continue;
        if (FindOrAdd(table, b, lists.data() + b * kBlockRoom, counts[b], kBlockRoom, value) < 0)
          full[b] = true;
      }
    }
    for (int64_t b = 0; b < width; ++b) {
      ClearSlots(table, b, lists.data() + b * kBlockRoom, counts[b]);
      if (full[b] && work.empty()) work.resize(static_cast<size_t>(entries));
      const int64_t count = full[b] ? CountLocus(Genotype, l0 + b, work.data()) : counts[b];
      summary.largest = std::max(summary.largest, count);
      summary.smallest = std::min(summary.smallest, count);
      summary.sum += count;
    }
  }
}

// Recodes the loci of block `block`: Translation and NumAlleles of its loci, then every entry
// its index or code. Gives the largest count of the block, or -1 - l when locus l holds more
// values than MAXALLELES (the block is then left as it was, apart from Translation's first
// MAXALLELES values of its loci).
template <class T>
int64_t RecodeBlock(T* Genotype, int* NumAlleles, int* Translation, int64_t block, int code,
                    BlockValues& table) {
  const int64_t entries = static_cast<int64_t>(NUMINDS) * LINES;
  const int64_t room = MAXALLELES;
  const int64_t l0 = block * kLocusBlock;
  const int64_t width = std::min<int64_t>(kLocusBlock, NUMLOCI - l0);
  int64_t counts[kLocusBlock];

  // First the allele values of the block, in order of first appearance, into Translation;
  // the data are not changed yet, so that a locus with too many values can still be counted
  // in full.
  // The keys held in locals: the writes through the arrays would have them read again at
  // every entry.
  const int missing = MISSING;
  const int64_t loci = NUMLOCI;
  int* lists = Translation + EpsIndex(l0, 0);  // the list of locus l0 + b at lists + b * room
  for (int64_t b = 0; b < width; ++b) counts[b] = 0;
  for (int64_t row = 0; row < entries; ++row) {
    const T* values = Genotype + row * loci + l0;
    for (int64_t b = 0; b < width; ++b) {
      const int value = values[b];
      if (value == missing) continue;
      int* list = lists + b * room;
      if (FindOrAdd(table, b, list, counts[b], room, value) < 0) {
        for (int64_t c = 0; c < width; ++c)
          ClearSlots(table, c, Translation + EpsIndex(l0 + c, 0), counts[c]);
        return -1 - (l0 + b);
      }
    }
  }
  int64_t largest = 0;
  for (int64_t b = 0; b < width; ++b) {
    NumAlleles[l0 + b] = static_cast<int>(counts[b]);
    largest = std::max(largest, counts[b]);
  }

  // Then every entry becomes its index, or the missing code.
  for (int64_t row = 0; row < entries; ++row) {
    T* values = Genotype + row * loci + l0;
    for (int64_t b = 0; b < width; ++b) {
      const int value = values[b];
      values[b] = static_cast<T>(
          value == missing ? code : LookupListed(table, b, lists + b * room, counts[b], value));
    }
  }
  for (int64_t b = 0; b < width; ++b)
    ClearSlots(table, b, Translation + EpsIndex(l0 + b, 0), counts[b]);
  return largest;
}

}  // namespace

// The blocks of loci are independent, so they are counted and recoded on the pool's threads;
// the counts combine by minimum, maximum and sum of integers, which no order changes.
int FindMaxAlleles(CopiesView Genotype, ThreadPool* pool) {
  const int64_t entries = static_cast<int64_t>(NUMINDS) * LINES;
  const int64_t blocks = (static_cast<int64_t>(NUMLOCI) + kLocusBlock - 1) / kLocusBlock;
  std::vector<CountSummary> parts(static_cast<size_t>(PoolThreads(pool)));
  for (CountSummary& part : parts) part.smallest = entries;
  ParallelFor(pool, blocks, [&](int64_t b0, int64_t b1, int thread) {
    WithCopies(Genotype, [&](const auto* g) {
      CountBlocks(g, b0, b1, parts[static_cast<size_t>(thread)]);
    });
  });
  int64_t largest = 0, smallest = entries, sum = 0;
  for (const CountSummary& part : parts) {
    largest = std::max(largest, part.largest);
    smallest = std::min(smallest, part.smallest);
    sum += part.sum;
  }

  const double average = NUMLOCI > 0 ? static_cast<double>(sum) / NUMLOCI : 0.0;
  Message("Number of alleles per locus: min=%2d; ave=%2.1f; max=%2d\n",
          static_cast<int>(smallest), average, static_cast<int>(largest));
  return static_cast<int>(largest);
}

void CountAlleles(CopiesRef Genotype, int* NumAlleles, int* Translation, ThreadPool* pool) {
  ORIGMISSING = MISSING;
  const int code = (MISSING >= 0 && MISSING < MAXALLELES) ? -9 : MISSING;
  const int64_t blocks = (static_cast<int64_t>(NUMLOCI) + kLocusBlock - 1) / kLocusBlock;
  // Per block its largest count, or where it found too many values.
  std::vector<int64_t> found(static_cast<size_t>(blocks), 0);
  ParallelFor(pool, blocks, [&](int64_t b0, int64_t b1, int) {
    BlockValues table;
    table.slots.assign(static_cast<size_t>(kLocusBlock * kWindow), 0);
    for (int64_t block = b0; block < b1; ++block) {
      found[static_cast<size_t>(block)] = WithCopies(Genotype, [&](auto* g) {
        return RecodeBlock(g, NumAlleles, Translation, block, code, table);
      });
      if (found[static_cast<size_t>(block)] < 0) break;
    }
  });

  // The first block in locus order with more values than MAXALLELES gave room for, an
  // internal inconsistency, is reported with the largest count up to it.
  int64_t largest = 0;
  for (int64_t block = 0; block < blocks; ++block) {
    const int64_t f = found[static_cast<size_t>(block)];
    if (f >= 0) {
      largest = std::max(largest, f);
      continue;
    }
    std::vector<int> work(static_cast<size_t>(static_cast<int64_t>(NUMINDS) * LINES));
    const int64_t count = WithCopies(CopiesView(Genotype), [&](const auto* g) {
      return CountLocus(g, -1 - f, work.data());
    });
    largest = std::max(largest, count);
    Message("maxk = %d, MAXALLELES = %d\n", static_cast<int>(largest), MAXALLELES);
    Message("Program error in function CountAlleles\n");
    Kill();
  }
  MISSING = code;
}
