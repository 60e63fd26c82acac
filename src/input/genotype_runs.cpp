// The genotype columns of the data file read ahead on the threads (see the header).
//
// A token begins at a byte that is no separator and follows a separator or the start of the
// file; it belongs to the chunk its first byte lies in, so every token is met by exactly one
// chunk whatever the chunks are. A chunk is read with the byte before it (to see whether a
// token runs into it from the chunk before) and kTail bytes after it (to see the end of a
// token kept whole that begins near its end); a separator after the bytes read stops every
// scan.
#include "input/genotype_runs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "base/message.h"
#include "base/model.h"
#include "base/params.h"
#include "base/thread_pool.h"
#include "input/token_reader.h"

int64_t DataChunkBytes = int64_t{1} << 20;
int64_t DataRunTokensMin = 64;

namespace {

// Characters of an integer token that the reader keeps whole.
constexpr int64_t kKept = 9;
// Bytes read past a chunk's end; more than a kept token and its separator.
constexpr int64_t kTail = 32;

enum ByteClass : uint8_t { kSeparator, kDigit, kMinus, kOther };

const std::array<uint8_t, 256> kClass = [] {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c)
    table[c] = IsSeparator(c)           ? kSeparator
               : (c >= '0' && c <= '9') ? kDigit
               : c == '-'               ? kMinus
                                        : kOther;
  return table;
}();

inline bool Sep(unsigned char c) { return kClass[c] == kSeparator; }

// Reads bytes [offset, offset + n) of the file; false on a read error or a file cut short.
bool ReadBytes(int fd, int64_t offset, int64_t n, char* out) {
  while (n > 0) {
    const ssize_t got = pread(fd, out, static_cast<size_t>(n), static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    offset += got;
    n -= got;
  }
  return true;
}

// The bytes of one chunk as read: buf[0] is the byte at offset lo, buf[n] a separator.
struct Window {
  std::vector<char> bytes;
  int64_t lo = 0;
  int64_t n = 0;
};

// Reads chunk [begin, end) of a file of size bytes with the byte before it and kTail after.
bool LoadChunk(int fd, int64_t size, int64_t begin, int64_t end, Window& w) {
  w.lo = begin > 0 ? begin - 1 : 0;
  const int64_t hi = std::min(size, end + kTail);
  w.n = hi - w.lo;
  if (static_cast<int64_t>(w.bytes.size()) < w.n + 1) w.bytes.resize(static_cast<size_t>(w.n + 1));
  if (!ReadBytes(fd, w.lo, w.n, w.bytes.data())) return false;
  w.bytes[static_cast<size_t>(w.n)] = '\n';
  return true;
}

// The tokens that begin in chunk [begin, end).
int64_t CountTokens(const Window& w, int64_t begin, int64_t end) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(w.bytes.data());
  int64_t from = begin - w.lo;
  const int64_t stop = end - w.lo;
  int64_t count = 0;
  if (begin == 0 && stop > 0) {
    count += !Sep(b[0]);
    from = 1;
  }
  for (int64_t p = from; p < stop; ++p)
    count += static_cast<int64_t>(IsSeparator(b[p - 1]) && !IsSeparator(b[p]));
  return count;
}

// The usual token, one to three digits and a separator, read without a loop over its
// characters: gives true with its length and value, false for any other token.
inline bool ShortToken(const unsigned char* s, int64_t& length, int& value) {
  const uint32_t d0 = static_cast<uint32_t>(s[0]) - '0';
  const uint32_t d1 = static_cast<uint32_t>(s[1]) - '0';
  if (d0 >= 10u) return false;
  if (d1 >= 10u) {
    length = 1;
    value = static_cast<int>(d0);
    return Sep(s[1]);
  }
  const uint32_t d2 = static_cast<uint32_t>(s[2]) - '0';
  if (d2 >= 10u) {
    length = 2;
    value = static_cast<int>(d0 * 10u + d1);
    return Sep(s[2]);
  }
  length = 3;
  value = static_cast<int>(d0 * 100u + d1 * 10u + d2);
  return Sep(s[3]);
}

// The first run whose tokens end after token t.
int64_t FirstRunAfter(const RunLayout& layout, int64_t t) {
  if (t < layout.header) return 0;
  const int64_t i = (t - layout.header) / layout.per_ind;
  const int64_t r = (t - layout.header) % layout.per_ind / layout.per_row;
  return r < layout.rows ? i * layout.rows + r : (i + 1) * layout.rows;
}

// Parses the tokens that begin in chunk [begin, end), the first of them token t0: every token
// of a run is stored in Genotype (T: int, or int8_t for the byte layout), and the run's offsets
// and flag are set where the chunk holds them. Gives the tokens that begin in the chunk. In the
// byte layout a value that does not fit is stored as 0 and sets misfit, unless its token is
// one that the reader reads again itself (the run is then not clean).
template <class T>
int64_t ParseChunk(const Window& w, int64_t begin, int64_t end, int64_t t0, T* Genotype,
                   GenotypeRuns& runs, bool& misfit) {
  const RunLayout& layout = runs.layout;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(w.bytes.data());
  const int64_t stop = end - w.lo;
  int64_t p = begin - w.lo;
  // A token that began in the chunk before is not this chunk's.
  if (begin > 0 && !Sep(b[p - 1]))
    while (!Sep(b[p])) ++p;

  const int64_t L = NUMLOCI;
  const int64_t copies = ONEROWPERIND ? LINES : 1;
  int64_t t = t0;
  int64_t q = FirstRunAfter(layout, t);
  int64_t start = q < runs.met ? layout.RunStart(q) : -1;
  for (;;) {
    while (p < stop && Sep(b[p])) ++p;
    if (p >= stop) break;
    if (q >= runs.met || t < start) {
      while (!Sep(b[p])) ++p;  // a token outside the runs
      ++t;
      continue;
    }
    // Tokens of run q, from its token c on: copy j of locus l, as the reader stores them.
    const int64_t i = q / layout.rows;
    T* dest = Genotype + (ONEROWPERIND ? GenoIndex(i, 0, 0) : GenoIndex(i, q % layout.rows, 0));
    int64_t c = t - start;
    int64_t j = c % copies, l = c / copies;
    bool bad = false;
    for (;;) {
      const unsigned char* s = b + p;
      int64_t k;
      int v;
      bool token_bad = false;
      if (!ShortToken(s, k, v)) {
        k = 0;
        const bool negative = s[0] == '-';
        k += negative;
        uint32_t value = 0;
        for (uint32_t digit; (digit = static_cast<uint32_t>(s[k]) - '0') < 10u; ++k)
          value = value * 10u + digit;
        if (!Sep(s[k])) {
          // After the leading number only digits and minus signs may follow.
          while (kClass[s[k]] == kDigit || kClass[s[k]] == kMinus) ++k;
          if (kClass[s[k]] != kSeparator) {
            token_bad = true;
            while (!Sep(s[k])) ++k;
          }
        }
        if (k > kKept) token_bad = true;
        bad |= token_bad;
        // In unsigned arithmetic: a token too long to keep may have wrapped the value.
        v = static_cast<int>(negative ? 0u - value : value);
      }
      if constexpr (sizeof(T) == 1) {
        if (!FitsCopyByte(v)) {
          misfit |= !token_bad;
          v = 0;
        }
      }
      dest[j * L + l] = static_cast<T>(v);
      if (c == 0) runs.first[q] = w.lo + p;
      p += k;
      ++t;
      ++c;
      if (++j == copies) {
        j = 0;
        ++l;
      }
      if (c == layout.geno) {
        runs.last_end[q] = w.lo + p;
        break;
      }
      while (p < stop && Sep(b[p])) ++p;
      if (p >= stop) break;
    }
    if (bad) runs.bad[q].store(1, std::memory_order_relaxed);
    if (c == layout.geno) {
      ++q;
      start = q < runs.met ? layout.RunStart(q) : -1;
    }
  }
  return t - t0;
}

}  // namespace

RunLayout CurrentRunLayout() {
  RunLayout layout;
  const int64_t L = NUMLOCI;
  layout.header = (MARKERNAMES ? L : 0) + (MAPDISTANCES ? L : 0);
  layout.prefix = (LABEL != 0) + (POPDATA != 0) + (POPFLAG != 0) +
                  std::max<int64_t>(EXTRACOLS, 0) + (PHENOTYPE != 0);
  layout.geno = ONEROWPERIND ? L * LINES : L;
  layout.rows = ONEROWPERIND ? 1 : LINES;
  layout.per_row = layout.prefix + layout.geno;
  layout.per_ind = layout.rows * layout.per_row + (PHASEINFO ? L : 0);
  layout.runs = static_cast<int64_t>(NUMINDS) * layout.rows;
  return layout;
}

void GenotypeStore::Widen(ThreadPool* pool) const {
  if (!Narrow()) return;
  const int64_t n = static_cast<int64_t>(bytes->size());
  if (!AllocateArray(*ints, n)) {
    Message("Error in assigning memory (not enough space?)\n");
    Kill();
  }
  const int8_t* from = bytes->data();
  int* to = ints->data();
  ParallelFor(pool, n, [&](int64_t first, int64_t end, int) {
    for (int64_t c = first; c < end; ++c) to[c] = from[c];
  });
  ModelArray<int8_t>().swap(*bytes);
}

bool ReadGenotypeRuns(FILE* stream, GenotypeStore Genotype, GenotypeRuns& runs,
                      ThreadPool* pool) {
  runs = GenotypeRuns{};
  const RunLayout layout = CurrentRunLayout();
  if (DataChunkBytes <= 0 || stream == nullptr || layout.runs <= 0 ||
      layout.geno < std::max<int64_t>(DataRunTokensMin, 1) || NUMLOCI <= 0 || LINES <= 0)
    return false;
  const int fd = fileno(stream);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ftello(stream) != 0) return false;
  const int64_t size = static_cast<int64_t>(st.st_size);
  if (size <= 0) return false;

  // Every token but the last takes a separator after it, so the file holds at most
  // (size + 1) / 2 tokens: the runs beyond them are not met.
  runs.layout = layout;
  runs.met = std::min(layout.runs, FirstRunAfter(layout, (size + 1) / 2) + 1);
  runs.first.assign(static_cast<size_t>(runs.met), -1);
  runs.last_end.assign(static_cast<size_t>(runs.met), -1);
  runs.bad = std::make_unique<std::atomic<uint8_t>[]>(static_cast<size_t>(runs.met));
  for (int64_t q = 0; q < runs.met; ++q) runs.bad[q].store(0, std::memory_order_relaxed);

  const int64_t bytes = DataChunkBytes;
  const int64_t chunks = (size + bytes - 1) / bytes;
  std::atomic<bool> failed{false};
  // A chunk parsed in the layout the store has; one that met a value too wide for the byte
  // layout is parsed again into the ints once the store has widened.
  auto parse = [&](const Window& w, int64_t begin, int64_t end, int64_t t0, bool& misfit) {
    if (Genotype.Narrow())
      return ParseChunk(w, begin, end, t0, Genotype.bytes->data(), runs, misfit);
    return ParseChunk(w, begin, end, t0, Genotype.Ints(), runs, misfit);
  };
  if (PoolThreads(pool) == 1) {
    // One pass: each chunk numbers its tokens from where the chunk before left off.
    Window w;
    int64_t t = 0;
    for (int64_t k = 0; k < chunks && !failed; ++k) {
      const int64_t begin = k * bytes, end = std::min(size, begin + bytes);
      bool misfit = false;
      if (!LoadChunk(fd, size, begin, end, w)) {
        failed = true;
        break;
      }
      const int64_t count = parse(w, begin, end, t, misfit);
      if (misfit) {
        Genotype.Widen();
        parse(w, begin, end, t, misfit);
      }
      t += count;
    }
  } else {
    // The tokens of every chunk counted first, which numbers the first token of each.
    std::vector<int64_t> first_token(static_cast<size_t>(chunks) + 1, 0);
    ParallelFor(pool, chunks, [&](int64_t from, int64_t to, int) {
      Window w;
      for (int64_t k = from; k < to && !failed.load(std::memory_order_relaxed); ++k) {
        const int64_t begin = k * bytes, end = std::min(size, begin + bytes);
        if (!LoadChunk(fd, size, begin, end, w)) failed = true;
        else first_token[k + 1] = CountTokens(w, begin, end);
      }
    });
    for (int64_t k = 0; k < chunks; ++k) first_token[k + 1] += first_token[k];
    // The chunks that met a value too wide for the byte layout, parsed again after it.
    std::vector<uint8_t> misfits(static_cast<size_t>(chunks), 0);
    auto parse_chunks = [&](bool again) {
      ParallelFor(pool, chunks, [&](int64_t from, int64_t to, int) {
        Window w;
        for (int64_t k = from; k < to && !failed.load(std::memory_order_relaxed); ++k) {
          if (again && misfits[k] == 0) continue;
          const int64_t begin = k * bytes, end = std::min(size, begin + bytes);
          bool misfit = false;
          if (!LoadChunk(fd, size, begin, end, w)) failed = true;
          else parse(w, begin, end, first_token[k], misfit);
          misfits[k] = misfit;
        }
      });
    };
    if (!failed) parse_chunks(false);
    if (!failed && std::find(misfits.begin(), misfits.end(), 1) != misfits.end()) {
      Genotype.Widen(pool);
      parse_chunks(true);
    }
  }
  if (failed) {
    runs = GenotypeRuns{};
    return false;
  }
  return true;
}
