// The EM step on the threads (EmStepOnThreads): blocks of loci, each a piece of its own, and
// the ancestry's sums of the blocks added in block order.
//
// A block of loci takes every individual in turn: for each observed copy the shares
// r_k = Q[i][k] P[l][k][a] / sum_k' Q[i][k'] P[l][k'][a] go to the block's own frequency sums
// (its loci are its own) and to the block's part of the individual's ancestry sums and log
// likelihood. The parts of the blocks are then added in block order for each individual, on
// the threads by individuals. The blocks are fixed by the data alone, so every thread count
// gives the same bytes.
//
// Biallelic data (MAXALLELES 2) take the lanes form: eight loci side by side, for each the two
// totals s_0 and s_1 of the alleles, the copies of each allele over the lines counted, and
// n_a / s_a times q_k p_k(a) added to the sums (the copies of an allele of a locus at once).
// Each lane performs the same operations in the same order whatever the vector width the
// processor gives it: the file is compiled without fused multiply-adds and the forms differ
// only in how many lanes one instruction takes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/floors.h"
#include "base/model.h"
#include "base/params.h"
#include "base/thread_pool.h"
#include "init/em_start.h"

// The vectors below live inside this file's functions only, so the calling convention of
// 64-byte vectors on processors without them never reaches another file.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

constexpr int kLanes = 8;
typedef double Lanes __attribute__((vector_size(kLanes * sizeof(double))));
typedef int8_t ByteLanes __attribute__((vector_size(kLanes)));
typedef int IntLanes __attribute__((vector_size(kLanes * sizeof(int))));
typedef int64_t WideLanes __attribute__((vector_size(kLanes * sizeof(int64_t))));

// Loci of a block: 256 (a line's copies in a block then span enough cache lines for the
// processor to fetch them ahead), or more where there are many loci, so that the blocks' parts
// of the ancestry sums (blocks x NUMINDS x MAXPOPS doubles) stay within kEmMostBlocks blocks.
constexpr int64_t kEmBlockLoci = 256;
constexpr int64_t kEmMostBlocks = 512;

// In the lanes form, a step on fewer than kEmFewBlocks blocks (a screen, or data of few loci)
// splits the individuals of each block into groups of at least kEmGroupInds (at most
// kEmMostGroups groups, fixed by NUMINDS alone), each a piece of its own with its own part of
// the block's frequency sums, so that it still finds work for every thread; the parts are
// added in group order. On more blocks each block is a piece, which measured a little faster.
constexpr int64_t kEmFewBlocks = 32;
constexpr int64_t kEmGroupInds = 128;
constexpr int64_t kEmMostGroups = 8;
// Individuals whose ancestry sums one piece of the step's second part adds up.
constexpr int64_t kEmIndividualsPerPiece = 64;

// Ploidies up to this take the lanes form: a lane's running product over 8 chunks of 8 loci
// then has at most 8 * kLanesMostLines totals of at least 1e-6 each, far above the least
// double, and is folded into the log once per 64 loci.
constexpr int kLanesMostLines = 4;
constexpr int kChunksPerFold = 8;

inline Lanes LoadLanes(const double* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void StoreLanes(double* p, const Lanes& v) { std::memcpy(p, &v, sizeof v); }
inline Lanes Broadcast(double x) { return Lanes{} + x; }

// Eight copies of one line from x on (n of them read, the rest taken as missing), widened to
// 64-bit integers (the lanes of the doubles they select between).
inline WideLanes LoadCopies(const int8_t* x, int64_t n) {
  ByteLanes b;
  if (n >= kLanes) {
    std::memcpy(&b, x, sizeof b);
  } else {
    int8_t pad[kLanes];
    for (int v = 0; v < kLanes; ++v) pad[v] = v < n ? x[v] : int8_t{-1};
    std::memcpy(&b, pad, sizeof b);
  }
  return __builtin_convertvector(b, WideLanes);
}
inline WideLanes LoadCopies(const int* x, int64_t n) {
  IntLanes b;
  if (n >= kLanes) {
    std::memcpy(&b, x, sizeof b);
  } else {
    int pad[kLanes];
    for (int v = 0; v < kLanes; ++v) pad[v] = v < n ? x[v] : -1;
    std::memcpy(&b, pad, sizeof b);
  }
  return __builtin_convertvector(b, WideLanes);
}

// The running products of the lanes folded into a log sum, lane by lane in order (a product
// below the floor goes into the sum first), and set back to 1.
inline void FoldLanes(Lanes& run, double& product, double& logs) {
  alignas(64) double r[kLanes];
  StoreLanes(r, run);
  for (int v = 0; v < kLanes; ++v) {
    if (product < kLikeFloor) {
      logs += std::log(product);
      product = 1.0;
    }
    product *= r[v];
  }
  run = Broadcast(1.0);
}

// The doubles of one allele's frequency sums by lane for a block of n loci.
inline int64_t LanesWidth(int64_t n) { return (n + kLanes - 1) / kLanes * MAXPOPS * kLanes; }

// The individuals [i0, i1) over the block of loci [l0, l0 + n) in the lanes form: their
// ancestry sums and log likelihoods into q_part and like_part, their part of the block's
// frequency sums into sums (both alleles' sums by lane, 2 * LanesWidth(n) doubles). scratch:
// 2 * LanesWidth(n) + MAXPOPS * kLanes doubles (the frequencies of both alleles by lane, the
// ancestry sums). KC is MAXPOPS where it is known when compiled (then the ancestry sums and
// the weights of the clusters stay in registers), 0 where not; both give the same values. LC
// is LINES where it is known when compiled (2: the loop over the lines unrolled), 0 where not.
template <class T, int KC, int LC>
__attribute__((always_inline)) inline void LanesBlock(const T* geno, const double* Q,
                                                      const double* P, int64_t l0, int64_t n,
                                                      int64_t i0, int64_t i1, double* scratch,
                                                      double* sums, double* q_part,
                                                      double* like_part) {
  const int64_t K = KC > 0 ? KC : MAXPOPS;
  const int64_t chunks = (n + kLanes - 1) / kLanes;
  const int64_t width = chunks * K * kLanes;
  constexpr int kHeld = KC > 0 ? KC : 1;
  double* p0 = scratch;
  double* p1 = p0 + width;
  double* qa = p1 + width;  // K * kLanes
  double* a0 = sums;
  double* a1 = a0 + width;
  // Frequencies by lane: entry (c * K + k) * kLanes + v is locus l0 + c * kLanes + v.
  for (int64_t c = 0; c < chunks; ++c)
    for (int64_t k = 0; k < K; ++k)
      for (int v = 0; v < kLanes; ++v) {
        const int64_t l = l0 + c * kLanes + v;
        const int64_t x = (c * K + k) * kLanes + v;
        p0[x] = l < l0 + n ? P[PIndex(l, k, 0)] : 0.5;
        p1[x] = l < l0 + n ? P[PIndex(l, k, 1)] : 0.5;
      }
  std::fill(a0, a0 + 2 * width, 0.0);
  const Lanes one = Broadcast(1.0), zero = Broadcast(0.0);
  const int64_t lines = LC > 0 ? LC : LINES;
  for (int64_t i = i0; i < i1; ++i) {
    const double* q = Q + QIndex(i, 0);
    // The weights of the clusters as lanes, held across the chunks (the stores into the sums
    // below might alias Q as far as the compiler knows, so it would read them again).
    Lanes held_q[kHeld];
    if constexpr (KC > 0)
      for (int k = 0; k < KC; ++k) held_q[k] = Broadcast(q[k]);
    std::fill(qa, qa + K * kLanes, 0.0);
    // The lines of the block's loci lie NUMLOCI copies apart, too far for the processor to
    // see a stream in them: those of the individual after the next are fetched ahead.
    if (i + 2 < NUMINDS)
      for (int64_t j = 0; j < lines; ++j) {
        const char* ahead = reinterpret_cast<const char*>(geno + GenoIndex(i + 2, j, l0));
        for (int64_t off = 0; off < n * static_cast<int64_t>(sizeof(T)); off += 64)
          __builtin_prefetch(ahead + off);
      }
    // The individual's lines at the block (the stores below might alias the sizes in the
    // index formula as far as the compiler knows).
    const T* line[kLanesMostLines];
    for (int64_t j = 0; j < lines; ++j) line[j] = geno + GenoIndex(i, j, l0);
    Lanes held_qa[kHeld], w0[kHeld], w1[kHeld];
    for (int k = 0; k < kHeld; ++k) held_qa[k] = zero;
    Lanes run = one;
    double product = 1.0, logs = 0.0;
    for (int64_t c = 0; c < chunks; ++c) {
      const int64_t left = n - c * kLanes;
      Lanes s0 = zero, s1 = zero;
#pragma GCC unroll 8
      for (int64_t k = 0; k < K; ++k) {
        Lanes qk;
        if constexpr (KC > 0)
          qk = held_q[k];
        else
          qk = Broadcast(q[k]);
        const Lanes x0 = qk * LoadLanes(p0 + (c * K + k) * kLanes);
        const Lanes x1 = qk * LoadLanes(p1 + (c * K + k) * kLanes);
        if constexpr (KC > 0) {
          w0[k] = x0;
          w1[k] = x1;
        }
        // The first term starts the totals (0 + x is x for every x but -0, and these products
        // of weights and frequencies are never below 0).
        s0 = k == 0 ? x0 : s0 + x0;
        s1 = k == 0 ? x1 : s1 + x1;
      }
      Lanes n0 = zero, n1 = zero;
#pragma GCC unroll 4
      for (int64_t j = 0; j < lines; ++j) {
        const WideLanes g = LoadCopies(line[j] + c * kLanes, left);
        const WideLanes m0 = g == 0;
        const WideLanes m1 = g == 1;
        n0 += m0 ? one : zero;
        n1 += m1 ? one : zero;
        run *= m0 ? s0 : (m1 ? s1 : one);
      }
      if ((c + 1) % kChunksPerFold == 0) FoldLanes(run, product, logs);
      // A total of 0 (an allele a locus does not have) has no copies: 0 / 1.
      const Lanes inv0 = n0 / (s0 == zero ? one : s0);
      const Lanes inv1 = n1 / (s1 == zero ? one : s1);
#pragma GCC unroll 8
      for (int64_t k = 0; k < K; ++k) {
        const int64_t x = (c * K + k) * kLanes;
        Lanes r0, r1;
        if constexpr (KC > 0) {
          r0 = w0[k] * inv0;
          r1 = w1[k] * inv1;
        } else {
          const Lanes qk = Broadcast(q[k]);
          r0 = qk * LoadLanes(p0 + x) * inv0;
          r1 = qk * LoadLanes(p1 + x) * inv1;
        }
        StoreLanes(a0 + x, LoadLanes(a0 + x) + r0);
        StoreLanes(a1 + x, LoadLanes(a1 + x) + r1);
        if constexpr (KC > 0)
          held_qa[k] += r0 + r1;
        else
          StoreLanes(qa + k * kLanes, LoadLanes(qa + k * kLanes) + (r0 + r1));
      }
    }
    FoldLanes(run, product, logs);
    like_part[i] = logs + std::log(product);
    if constexpr (KC > 0)
      for (int k = 0; k < KC; ++k) StoreLanes(qa + k * kLanes, held_qa[k]);
    for (int64_t k = 0; k < K; ++k) {
      double sum = 0.0;
      for (int v = 0; v < kLanes; ++v) sum += qa[k * kLanes + v];
      q_part[QIndex(i, k)] = sum;
    }
  }
}

// The frequencies of the block of loci [l0, l0 + n) from the frequency sums of its groups of
// individuals (the groups' sums at sums, lane_slot doubles apart, added in group order).
void FinishLanesBlock(const int* NumAlleles, const double* P, int64_t l0, int64_t n,
                      const double* sums, int64_t groups, int64_t lane_slot, double* P_next) {
  const int64_t K = MAXPOPS;
  const int64_t width = LanesWidth(n);
  for (int64_t l = l0; l < l0 + n; ++l) {
    const int64_t c = (l - l0) / kLanes, v = (l - l0) % kLanes;
    for (int64_t k = 0; k < K; ++k) {
      const int64_t x = (c * K + k) * kLanes + v;
      double both[2] = {0.0, 0.0};
      for (int64_t g = 0; g < groups; ++g) {
        both[0] += sums[g * lane_slot + x];
        both[1] += sums[g * lane_slot + width + x];
      }
      EmFrequencies(both, NumAlleles[l], P + PIndex(l, k, 0), P_next + PIndex(l, k, 0));
    }
  }
}

// The block of loci [l0, l0 + n) copy by copy, any number of alleles; acc holds the block's
// frequency sums at their places in P's layout, scratch MAXPOPS doubles.
template <class T>
__attribute__((always_inline)) inline void CopiesBlock(const T* geno, const int* NumAlleles,
                                                       const double* Q, const double* P,
                                                       int64_t l0, int64_t n, double* acc,
                                                       double* scratch, double* q_part,
                                                       double* like_part, double* P_next) {
  const int64_t K = MAXPOPS;
  const int64_t A = MAXALLELES;
  const int missing = MISSING;
  std::fill(acc + PIndex(l0, 0, 0), acc + PIndex(l0 + n, 0, 0), 0.0);
  double* qa = scratch;
  for (int64_t i = 0; i < NUMINDS; ++i) {
    const double* q = Q + QIndex(i, 0);
    std::fill(qa, qa + K, 0.0);
    double product = 1.0, logs = 0.0;
    for (int64_t j = 0; j < LINES; ++j) {
      const T* g = geno + GenoIndex(i, j, 0);
      for (int64_t l = l0; l < l0 + n; ++l) {
        const int a = g[l];
        if (a == missing) continue;
        const double* p = P + PIndex(l, 0, a);
        double s = 0.0;
        for (int64_t k = 0; k < K; ++k) s += q[k] * p[k * A];
        if (product < kLikeFloor) {
          logs += std::log(product);
          product = 1.0;
        }
        product *= s;
        const double inv = 1.0 / s;
        double* pa = acc + PIndex(l, 0, a);
        for (int64_t k = 0; k < K; ++k) {
          const double r = q[k] * p[k * A] * inv;
          qa[k] += r;
          pa[k * A] += r;
        }
      }
    }
    like_part[i] = logs + std::log(product);
    for (int64_t k = 0; k < K; ++k) q_part[QIndex(i, k)] = qa[k];
  }
  for (int64_t l = l0; l < l0 + n; ++l)
    for (int64_t k = 0; k < K; ++k)
      EmFrequencies(acc + PIndex(l, k, 0), NumAlleles[l], P + PIndex(l, k, 0),
                    P_next + PIndex(l, k, 0));
}

// A piece of a step: the individuals [i0, i1) over block b, their frequency sums at sums (in
// the lanes form the piece's own part, copy by copy the room's sums at the places of P).
struct Piece {
  int64_t b = 0, i0 = 0, i1 = 0;
  double* sums = nullptr;
};

template <class T>
__attribute__((always_inline)) inline void Block(const T* geno, const int* NumAlleles,
                                                 const double* Q, const double* P,
                                                 const EmRoom& room, const Piece& piece,
                                                 double* scratch, double* q_part,
                                                 double* like_part, double* P_next) {
  const int64_t l0 = piece.b * room.block_loci;
  const int64_t n = std::min<int64_t>(room.block_loci, NUMLOCI - l0);
  const int64_t i0 = piece.i0, i1 = piece.i1;
  double* sums = piece.sums;
  if (room.lanes) {
    switch (MAXPOPS) {
#define EM_LANES_K(k)                                                                  \
  case k:                                                                              \
    if (LINES == 2)                                                                    \
      LanesBlock<T, k, 2>(geno, Q, P, l0, n, i0, i1, scratch, sums, q_part, like_part); \
    else                                                                               \
      LanesBlock<T, k, 0>(geno, Q, P, l0, n, i0, i1, scratch, sums, q_part, like_part); \
    return;
      EM_LANES_K(1)
      EM_LANES_K(2)
      EM_LANES_K(3)
      EM_LANES_K(4)
      EM_LANES_K(5)
      EM_LANES_K(6)
      EM_LANES_K(7)
      EM_LANES_K(8)
#undef EM_LANES_K
      default:
        LanesBlock<T, 0, 0>(geno, Q, P, l0, n, i0, i1, scratch, sums, q_part, like_part);
    }
  } else {
    // Copy by copy a piece is a whole block.
    CopiesBlock(geno, NumAlleles, Q, P, l0, n, sums, scratch, q_part, like_part, P_next);
  }
}

// One block in the widest vector form the processor has. Each form is compiled with its own
// target and chosen at run time by the processor's features, not through the loader's
// indirect functions, which run before the sanitizers' runtimes are ready.
#ifdef QUORVEN_NO_SIMD
void BlockOfBytes(const int8_t* geno, const int* NumAlleles, const double* Q, const double* P,
                  const EmRoom& room, const Piece& piece, double* scratch, double* q_part,
                  double* like_part, double* P_next) {
  Block(geno, NumAlleles, Q, P, room, piece, scratch, q_part, like_part, P_next);
}
void BlockOfInts(const int* geno, const int* NumAlleles, const double* Q, const double* P,
                 const EmRoom& room, const Piece& piece, double* scratch, double* q_part,
                 double* like_part, double* P_next) {
  Block(geno, NumAlleles, Q, P, room, piece, scratch, q_part, like_part, P_next);
}
#else
// 2: AVX-512, 1: AVX2, 0: the base instruction set.
int WidestForm() {
  static const int form = __builtin_cpu_supports("avx512f") ? 2
                          : __builtin_cpu_supports("avx2")  ? 1
                                                            : 0;
  return form;
}

#define EM_BLOCK_FORM(name, T, attributes)                                                     \
  attributes void name(const T* geno, const int* NumAlleles, const double* Q, const double* P, \
                       const EmRoom& room, const Piece& piece, double* scratch,                \
                       double* q_part, double* like_part, double* P_next) {                    \
    Block(geno, NumAlleles, Q, P, room, piece, scratch, q_part, like_part, P_next);            \
  }
EM_BLOCK_FORM(BytesAvx512, int8_t, __attribute__((target("avx512f"))))
EM_BLOCK_FORM(BytesAvx2, int8_t, __attribute__((target("avx2"))))
EM_BLOCK_FORM(BytesBase, int8_t, )
EM_BLOCK_FORM(IntsAvx512, int, __attribute__((target("avx512f"))))
EM_BLOCK_FORM(IntsAvx2, int, __attribute__((target("avx2"))))
EM_BLOCK_FORM(IntsBase, int, )
#undef EM_BLOCK_FORM

// The forms of each layout by WidestForm().
void BlockOfBytes(const int8_t* geno, const int* NumAlleles, const double* Q, const double* P,
                  const EmRoom& room, const Piece& piece, double* scratch, double* q_part,
                  double* like_part, double* P_next) {
  static constexpr decltype(&BytesBase) kForms[] = {BytesBase, BytesAvx2, BytesAvx512};
  kForms[WidestForm()](geno, NumAlleles, Q, P, room, piece, scratch, q_part, like_part, P_next);
}
void BlockOfInts(const int* geno, const int* NumAlleles, const double* Q, const double* P,
                 const EmRoom& room, const Piece& piece, double* scratch, double* q_part,
                 double* like_part, double* P_next) {
  static constexpr decltype(&IntsBase) kForms[] = {IntsBase, IntsAvx2, IntsAvx512};
  kForms[WidestForm()](geno, NumAlleles, Q, P, room, piece, scratch, q_part, like_part, P_next);
}
#endif

// Where a thread's scratch holds a block's frequency sums in the lanes form: after the
// kernel's scratch, 1 KB past a 4 KB boundary from its start, so that a store into the sums
// and the loads of the frequencies that follow it never share an address's low 12 bits (the
// processor would take the load for one that needs the store, and wait).
int64_t ScratchSums(const EmRoom& room) {
  const int64_t kernel = room.lane_slot + static_cast<int64_t>(MAXPOPS) * kLanes;
  return (kernel + 511) / 512 * 512 + 128;
}

}  // namespace

void EmToSimplex(double* x, int64_t n) {
  double sum = 0.0;
  for (int64_t a = 0; a < n; ++a) {
    x[a] = std::max(x[a], kEmFloor);
    sum += x[a];
  }
  if (sum > 0.0)
    for (int64_t a = 0; a < n; ++a) x[a] /= sum;
}

void EmFrequencies(const double* sums, int64_t n, const double* old, double* next) {
  double total = 0.0;
  for (int64_t a = 0; a < n; ++a) total += sums[a];
  for (int64_t a = 0; a < n; ++a) next[a] = total > 0.0 ? sums[a] / total : old[a];
  EmToSimplex(next, n);
}

bool SizeEmRoom(EmRoom& room, CopiesView Genotype, int threads) {
  const int64_t K = MAXPOPS;
  room.lanes = MAXALLELES == 2 && LINES <= kLanesMostLines;
  room.block_loci = kEmBlockLoci;
  while ((NUMLOCI + room.block_loci - 1) / room.block_loci > kEmMostBlocks)
    room.block_loci *= 2;
  room.blocks = (NUMLOCI + room.block_loci - 1) / room.block_loci;
  room.threads = std::max(threads, 1);
  room.groups = room.lanes ? std::clamp<int64_t>((NUMINDS + kEmGroupInds - 1) / kEmGroupInds, 1,
                                                  kEmMostGroups)
                           : 1;
  room.lane_slot = room.lanes ? 2 * LanesWidth(room.block_loci) : 0;
  // In the lanes form a thread's scratch also holds the frequency sums of the whole block it
  // works on (a piece of one group): kept with the thread from piece to piece and step to
  // step, their cache lines stay in its core rather than pass to whichever core takes the
  // block next. A cache line of padding ends each thread's room.
  room.scratch_size = room.lanes ? ScratchSums(room) + room.lane_slot + kLanes : K;
  bool ok = true;
  const int64_t parts = CheckedProduct({room.blocks, NUMINDS, K}, ok);
  const int64_t seen = CheckedProduct({room.blocks, NUMINDS}, ok);
  const int64_t likes = CheckedProduct({room.blocks, NUMINDS}, ok);
  const int64_t scratch = CheckedProduct({room.threads, room.scratch_size}, ok);
  // The parts of the lanes form: one per block in play, or one per group of each of fewer than
  // kEmFewBlocks blocks.
  const int64_t slots =
      std::max(room.blocks, std::min(room.blocks, kEmFewBlocks - 1) * room.groups);
  const int64_t acc = room.lanes ? CheckedProduct({slots, room.lane_slot}, ok)
                                 : CheckedProduct({NUMLOCI, K, MAXALLELES}, ok);
  if (!ok) return false;
  try {
    room.q_parts.assign(static_cast<size_t>(parts), 0.0);
    room.like_parts.assign(static_cast<size_t>(likes), 0.0);
    room.like_inds.assign(static_cast<size_t>(NUMINDS), 0.0);
    room.scratch.assign(static_cast<size_t>(scratch), 0.0);
    room.acc.assign(static_cast<size_t>(acc), 0.0);
    room.block_seen.assign(static_cast<size_t>(seen), 0);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  // The observed copies of each individual in each block, as the step counts them.
  const int missing = MISSING;
  for (int64_t i = 0; i < NUMINDS; ++i)
    for (int64_t j = 0; j < LINES; ++j)
      for (int64_t b = 0; b < room.blocks; ++b) {
        const int64_t l1 = std::min<int64_t>((b + 1) * room.block_loci, NUMLOCI);
        int64_t seen_here = 0;
        for (int64_t l = b * room.block_loci; l < l1; ++l) {
          const int g = Genotype[GenoIndex(i, j, l)];
          seen_here += room.lanes ? (g == 0 || g == 1) : g != missing;
        }
        room.block_seen[b * NUMINDS + i] += seen_here;
      }
  return true;
}

double EmStepOnThreads(CopiesView Genotype, const int* NumAlleles, const double* Q,
                       const double* P, double* Q_next, double* P_next, EmRoom& room,
                       ThreadPool* pool, int64_t every) {
  const int64_t K = MAXPOPS;
  const int64_t parts = static_cast<int64_t>(NUMINDS) * K;
  every = std::max<int64_t>(every, 1);
  // The blocks in play: 0, every, 2 every, ... Where they are few, each group of a block's
  // individuals is a piece of its own (in the lanes form), otherwise each block.
  const int64_t in_play = (room.blocks + every - 1) / every;
  const int64_t groups = in_play < kEmFewBlocks ? room.groups : 1;
  const int64_t group_inds = (NUMINDS + groups - 1) / groups;
  ParallelForPieces(pool, in_play * groups, 1, [&](int64_t begin, int64_t end, int thread) {
    double* scratch = room.scratch.data() + static_cast<int64_t>(thread) * room.scratch_size;
    for (int64_t x = begin; x < end; ++x) {
      Piece piece;
      piece.b = x / groups * every;
      const int64_t g = x % groups;
      piece.i0 = g * group_inds;
      piece.i1 = std::min<int64_t>(piece.i0 + group_inds, NUMINDS);
      // In the lanes form the parts of a block's groups one after the other, or a whole
      // block's sums in the thread's scratch, its frequencies made at once.
      piece.sums = room.acc.data();
      if (room.lanes) piece.sums = groups > 1 ? piece.sums + x * room.lane_slot
                                              : scratch + ScratchSums(room);
      double* q_part = room.q_parts.data() + piece.b * parts;
      double* like_part = room.like_parts.data() + piece.b * NUMINDS;
      if (Genotype.bytes != nullptr)
        BlockOfBytes(Genotype.bytes, NumAlleles, Q, P, room, piece, scratch, q_part, like_part,
                     P_next);
      else
        BlockOfInts(Genotype.ints, NumAlleles, Q, P, room, piece, scratch, q_part, like_part,
                    P_next);
      if (room.lanes && groups == 1) {
        const int64_t l0 = piece.b * room.block_loci;
        const int64_t n = std::min<int64_t>(room.block_loci, NUMLOCI - l0);
        FinishLanesBlock(NumAlleles, P, l0, n, piece.sums, 1, room.lane_slot, P_next);
      }
    }
  });
  // Then in one fork-join: in the lanes form on groups each block's frequencies from their sums
  // (the first `finishing` pieces), and each individual's sums and log likelihood, the blocks
  // added in order (the rest, kEmIndividualsPerPiece individuals each).
  const int64_t finishing = room.lanes && groups > 1 ? in_play : 0;
  const int64_t ranges = (NUMINDS + kEmIndividualsPerPiece - 1) / kEmIndividualsPerPiece;
  ParallelForPieces(pool, finishing + ranges, 1, [&](int64_t begin, int64_t end, int) {
    for (int64_t piece = begin; piece < end; ++piece) {
      if (piece < finishing) {
        const int64_t b = piece * every;
        const int64_t l0 = b * room.block_loci;
        const int64_t n = std::min<int64_t>(room.block_loci, NUMLOCI - l0);
        const double* sums = room.acc.data() + piece * groups * room.lane_slot;
        FinishLanesBlock(NumAlleles, P, l0, n, sums, groups, room.lane_slot, P_next);
        continue;
      }
      const int64_t i0 = (piece - finishing) * kEmIndividualsPerPiece;
      const int64_t i1 = std::min<int64_t>(i0 + kEmIndividualsPerPiece, NUMINDS);
      for (int64_t i = i0; i < i1; ++i) {
        double* qn = Q_next + QIndex(i, 0);
        for (int64_t k = 0; k < K; ++k) qn[k] = 0.0;
        double like = 0.0;
        int64_t copies = 0;
        for (int64_t b = 0; b < room.blocks; b += every) {
          const double* q_part = room.q_parts.data() + b * parts + QIndex(i, 0);
          for (int64_t k = 0; k < K; ++k) qn[k] += q_part[k];
          like += room.like_parts[b * NUMINDS + i];
          copies += room.block_seen[b * NUMINDS + i];
        }
        const double seen = static_cast<double>(copies);
        for (int64_t k = 0; k < K; ++k) qn[k] = seen > 0 ? qn[k] / seen : Q[QIndex(i, k)];
        EmToSimplex(qn, K);
        room.like_inds[i] = like;
      }
    }
  });
  double like = 0.0;
  for (int64_t i = 0; i < NUMINDS; ++i) like += room.like_inds[i];
  return like;
}
