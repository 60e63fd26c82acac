// The genotype columns of the data file read ahead, on the threads, before the reader walks
// the file.
//
// The genotypes of one data row are a run of tokens at a place in the file that the keys
// fix: its first token's number follows from the columns before it. Ahead of the reader the
// file is cut into chunks; the tokens that begin in each chunk are counted (in parallel), which
// numbers every token, and then every token of a run is parsed where it stands and stored in
// Genotype (in parallel again). A run whose tokens are all plain integer tokens that the
// reader keeps whole is marked clean, with the offsets of its first and last bytes; the reader
// then checks that it stands at that first token and jumps to the end of the run. A run with
// any other token, or one the file ends in, is read token by token as always, so that every
// message comes from the reader itself, in file order.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/model.h"
#include "base/thread_pool.h"

// Where the genotypes read go: a byte per copy (bytes) while every value read fits one,
// widened into ints (ints) at the first value that does not, so that such data cost what
// ints cost; or an int array of the caller's (fixed), which stays as it is. The arrays keep
// the state, so copies of a store all see the same layout.
struct GenotypeStore {
  ModelArray<int8_t>* bytes = nullptr;
  ModelArray<int>* ints = nullptr;
  int* fixed = nullptr;
  GenotypeStore(int* p) : fixed(p) {}
  GenotypeStore(ModelArray<int8_t>& b, ModelArray<int>& i) : bytes(&b), ints(&i) {}
  // Whether the values are in the byte layout.
  bool Narrow() const { return bytes != nullptr && !bytes->empty(); }
  int* Ints() const { return fixed != nullptr ? fixed : ints->data(); }
  CopiesView View() const {
    return Narrow() ? CopiesView(bytes->data()) : CopiesView(static_cast<const int*>(Ints()));
  }
  CopiesRef Ref() const { return Narrow() ? CopiesRef(bytes->data()) : CopiesRef(Ints()); }
  // The values widened into ints (on pool, when given), the byte array freed; nothing to do
  // in the int layout. A failed allocation prints the memory message and ends the run
  // (Kill).
  void Widen(ThreadPool* pool = nullptr) const;
  // Stores value v at n, widening first when v does not fit the byte layout.
  void Put(int64_t n, int v) const {
    if (Narrow()) {
      if (FitsCopyByte(v)) {
        (*bytes)[static_cast<size_t>(n)] = static_cast<int8_t>(v);
        return;
      }
      Widen();
    }
    Ints()[n] = v;
  }
};

// The token numbers of the file layout the keys describe, counted from 0.
struct RunLayout {
  int64_t header = 0;  // tokens before the first individual: marker names, map distances
  int64_t prefix = 0;  // tokens of a data row before its genotypes
  int64_t per_row = 0;  // tokens of a data row
  int64_t rows = 0;     // data rows per individual
  int64_t per_ind = 0;  // tokens of an individual: its data rows and its phase row
  int64_t geno = 0;     // genotype tokens of a data row
  int64_t runs = 0;     // data rows of the file

  // The number of the first genotype token of data row q (row q % rows of individual
  // q / rows).
  int64_t RunStart(int64_t q) const {
    return header + (q / rows) * per_ind + (q % rows) * per_row + prefix;
  }
};

// The layout of the current keys.
RunLayout CurrentRunLayout();

// What the reading ahead found, run by run, for the runs that the file can reach (a run
// beyond them is not clean).
struct GenotypeRuns {
  RunLayout layout;
  int64_t met = 0;
  // Offset of the first byte of the run's first token, and the offset after the last byte of
  // its last token; -1 where the token was not met.
  std::vector<int64_t> first;
  std::vector<int64_t> last_end;
  // Set when some token of the run is not a plain integer token of at most 9 characters.
  std::unique_ptr<std::atomic<uint8_t>[]> bad;

  bool Clean(int64_t q) const {
    return q < met && first[q] >= 0 && last_end[q] >= 0 &&
           bad[q].load(std::memory_order_relaxed) == 0;
  }
};

// Bytes per chunk of the reading ahead; 0 turns it off (a test sets a few bytes, so that
// tokens and runs cross the chunks' ends everywhere).
extern int64_t DataChunkBytes;
// The fewest genotypes per data row for which the file is read ahead: with fewer, the tables
// of the runs would weigh much beside the genotypes, and there is little to pass over.
extern int64_t DataRunTokensMin;

// Reads the genotype runs of stream (a regular file, read from its start without moving the
// stream) into Genotype, on pool (when given), in the store's layout: a chunk that meets a
// value which does not fit a byte widens the store and is read again into the ints. Gives
// false, with runs empty, when the file cannot be read so (no regular file, a read error, the
// reading ahead turned off).
bool ReadGenotypeRuns(FILE* stream, GenotypeStore Genotype, GenotypeRuns& runs,
                      ThreadPool* pool = nullptr);
