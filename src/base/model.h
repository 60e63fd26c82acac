// The model state: flat, zero-filled arrays owned by main and passed by pointer.
//
// Conventions
// - Coordinates: i individual, j line (allele copy), l locus, k cluster, a allele index,
//   b histogram box, g generations back; all from 0.
// - Every index and size is computed in 64-bit arithmetic (int64_t), so that large SNP data
//   sets cannot overflow; the dimensions themselves are the process-wide int parameters.
// - Parameter order of the functions: as listed in their declarations; read-only arrays are
//   const pointers. An array that the parameters do not call for is a null pointer and is
//   touched by nobody.
//
// Layouts (innermost index last):
//   Genotype, Z, ZDraw        [i][j][l]        (i*LINES + j)*NUMLOCI + l
//   PhaseInfo                 [i][l]           i*NUMLOCI + l
//   Q, QSum                   [i][k]           i*MAXPOPS + k
//   P, PSum                   [l][k][a]        (l*MAXPOPS + k)*MAXALLELES + a
//   Epsilon, EpsilonSum,
//   Translation               [l][a]           l*MAXALLELES + a
//   MarkerNames               [l][MARKERLEN]   l*MARKERLEN + character
//   AncestDistCounts          [i][k][b]        (i*MAXPOPS + k)*NUMBOXES + b
//   PopInfoProbs              [i][k][g]        (i*MAXPOPS + k)*(GENSBACK + 1) + g
//   SiteProbs, unphased       [i][y][l][x]     ((i*MAXPOPS + y)*NUMLOCI + l)*MAXPOPS + x
//   SiteProbs, otherwise      [i][j][l][k]     ((i*LINES + j)*NUMLOCI + l)*MAXPOPS + k
//
// Genotype, Z and ZDraw hold one value per allele copy, in one of two layouts: a byte per
// copy (int8_t) where every value fits one, as SNP data and the origins of up to 127 clusters
// do, or an int per copy. CopiesView (to read) and CopiesRef (to write) carry either; the
// kernels take the pointer of the layout once per call, everything else reads and writes
// through the views.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/params.h"

constexpr int LABELLEN = 12;   // label: 11 characters and the terminator
constexpr int MARKERLEN = 15;  // marker name: 14 characters and the terminator
constexpr int ORIGIN_MISSING = -9;  // origin of a copy whose genotype is missing

struct IndRecord {
  char label[LABELLEN];
  int pop;
  int popflag;
  int phenotype;
  int location = 0;  // the sampling location as written, with LOCPRIOR (0 otherwise)
};

// Largest number of distinct alleles at any locus (third dimension of P).
extern int MAXALLELES;
// 1 when every individual carries a usable population prior, so Alpha plays no part.
extern int NOALPHA;
// The missing-data value as read from the parameters, before the recoding changes MISSING.
extern int ORIGMISSING;

// Allocator for the model arrays: memory comes zero-filled from calloc, so that creating an
// array of n elements neither writes nor touches its pages (large arrays stay cheap until used).
template <class T>
struct ZeroAllocator {
  using value_type = T;
  ZeroAllocator() = default;
  template <class U>
  ZeroAllocator(const ZeroAllocator<U>&) {}
  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
    void* p = std::calloc(n ? n : 1, sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) { std::free(p); }
  // Value-initialisation is a no-op: the memory is already zero.
  template <class U>
  void construct(U*) {}
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const ZeroAllocator<U>&) const { return true; }
};

template <class T>
using ModelArray = std::vector<T, ZeroAllocator<T>>;

// Multiplies sizes, setting ok to false when the product overflows 64 bits or is negative.
inline int64_t CheckedProduct(std::initializer_list<int64_t> factors, bool& ok) {
  int64_t result = 1;
  for (int64_t f : factors) {
    if (f < 0) { ok = false; return 0; }
    if (f != 0 && result > std::numeric_limits<int64_t>::max() / f) { ok = false; return 0; }
    result *= f;
  }
  return result;
}

// Sizes the array to n zero elements; false when n is impossible or memory cannot be had.
template <class T>
bool AllocateArray(ModelArray<T>& array, int64_t n) {
  if (n < 0 || static_cast<uint64_t>(n) > array.max_size()) return false;
  try {
    ModelArray<T>(static_cast<std::size_t>(n)).swap(array);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

// The values of allele copies, read only, in either layout (see the head of this file). A
// pointer to ints (every hand-made array) is the int layout.
struct CopiesView {
  const int* ints = nullptr;
  const int8_t* bytes = nullptr;
  CopiesView() = default;
  CopiesView(std::nullptr_t) {}
  CopiesView(const int* p) : ints(p) {}
  CopiesView(const int8_t* p) : bytes(p) {}
  int operator[](int64_t n) const { return bytes != nullptr ? bytes[n] : ints[n]; }
  CopiesView operator+(int64_t n) const {
    return bytes != nullptr ? CopiesView(bytes + n) : CopiesView(ints + n);
  }
  bool IsNull() const { return ints == nullptr && bytes == nullptr; }
};

// Whether v fits the byte layout.
inline bool FitsCopyByte(int v) { return v >= -128 && v <= 127; }

// The values of allele copies to write, in either layout. A value stored in the byte layout
// must fit it (FitsCopyByte): the origins ORIGIN_MISSING and 0 .. MAXPOPS - 1 do wherever
// the byte layout is chosen for them.
struct CopiesRef {
  int* ints = nullptr;
  int8_t* bytes = nullptr;
  CopiesRef() = default;
  CopiesRef(std::nullptr_t) {}
  CopiesRef(int* p) : ints(p) {}
  CopiesRef(int8_t* p) : bytes(p) {}
  // One entry, read and written like an int.
  struct Entry {
    int* ints;
    int8_t* bytes;
    int64_t n;
    operator int() const { return bytes != nullptr ? bytes[n] : ints[n]; }
    Entry& operator=(int v) {
      if (bytes != nullptr)
        bytes[n] = static_cast<int8_t>(v);
      else
        ints[n] = v;
      return *this;
    }
    Entry& operator=(const Entry& other) { return *this = static_cast<int>(other); }
  };
  int Get(int64_t n) const { return bytes != nullptr ? bytes[n] : ints[n]; }
  void Set(int64_t n, int v) const {
    if (bytes != nullptr)
      bytes[n] = static_cast<int8_t>(v);
    else
      ints[n] = v;
  }
  Entry operator[](int64_t n) const { return Entry{ints, bytes, n}; }
  CopiesRef operator+(int64_t n) const {
    return bytes != nullptr ? CopiesRef(bytes + n) : CopiesRef(ints + n);
  }
  operator CopiesView() const {
    return bytes != nullptr ? CopiesView(bytes) : CopiesView(ints);
  }
  bool IsNull() const { return ints == nullptr && bytes == nullptr; }
};

// Calls f with the pointer of v's layout (const int* or const int8_t*): the kernels' one
// choice per call.
template <class F>
decltype(auto) WithCopies(CopiesView v, F&& f) {
  if (v.bytes != nullptr) return f(v.bytes);
  return f(v.ints);
}
template <class F>
decltype(auto) WithCopies(CopiesRef v, F&& f) {
  if (v.bytes != nullptr) return f(v.bytes);
  return f(v.ints);
}

// Index formulas.
inline int64_t GenoIndex(int64_t i, int64_t j, int64_t l) { return (i * LINES + j) * NUMLOCI + l; }
inline int64_t QIndex(int64_t i, int64_t k) { return i * MAXPOPS + k; }
inline int64_t PIndex(int64_t l, int64_t k, int64_t a) {
  return (l * MAXPOPS + k) * MAXALLELES + a;
}
inline int64_t EpsIndex(int64_t l, int64_t a) { return l * MAXALLELES + a; }
inline int64_t PhaseIndex(int64_t i, int64_t l) { return i * NUMLOCI + l; }
inline int64_t AncestDistIndex(int64_t i, int64_t k, int64_t b) {
  return (i * MAXPOPS + k) * NUMBOXES + b;
}
inline int64_t PopInfoIndex(int64_t i, int64_t k, int64_t g) {
  return (i * MAXPOPS + k) * (GENSBACK + int64_t{1}) + g;
}
// SiteProbs, unphased linkage data: state pair (x, y) of individual i at locus l.
inline int64_t SiteIndexUnphased(int64_t i, int64_t y, int64_t l, int64_t x) {
  return ((i * MAXPOPS + y) * NUMLOCI + l) * MAXPOPS + x;
}
// SiteProbs, every other case: line j, cluster k.
inline int64_t SiteIndexPhased(int64_t i, int64_t j, int64_t l, int64_t k) {
  return ((i * LINES + j) * NUMLOCI + l) * MAXPOPS + k;
}
