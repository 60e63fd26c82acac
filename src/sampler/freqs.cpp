// Allele-frequency update: Gibbs draw of P from Dirichlet(prior + origin counts), and the two
// origin counts (per cluster and allele at one locus; per cluster in one individual).
#include "sampler/freqs.h"

#include <algorithm>
#include <cstdint>

#include "base/floors.h"
#include "base/message.h"
#include "base/model.h"
#include "base/params.h"
#include "base/thread_pool.h"
#include "numeric/random.h"
#include "sampler/kernels.h"

namespace {

// The origin counts of loci l0 .. l1 - 1, [l][k][a] at (l * MAXPOPS + k) * MAXALLELES + a, from
// one pass over those loci of every row of Genotype and Z, in their own order (individual,
// line, locus): walking one locus at a time would jump LINES * NUMLOCI entries between reads.
// The counts are the same as GetNumFromPop's, locus by locus.
template <class G, class Zt>
void CountOriginsOf(int* counts, const G* Genotype, const Zt* Z, const IndRecord* Individuals,
                    int64_t l0, int64_t l1) {
  const int64_t K = MAXPOPS;
  const int64_t A = MAXALLELES;
  const int missing = MISSING;
  const int64_t locus_stride = K * A;
  for (int64_t c = l0 * locus_stride; c < l1 * locus_stride; ++c) counts[c] = 0;
  for (int64_t i = 0; i < NUMINDS; ++i) {
    if (PFROMPOPFLAGONLY && Individuals[i].popflag != 1) continue;
    for (int64_t j = 0; j < LINES; ++j) {
      const int64_t base = GenoIndex(i, j, 0);
      const G* geno = Genotype + base;
      const Zt* z = Z + base;
      int* row = counts + l0 * locus_stride;
      for (int64_t l = l0; l < l1; ++l, row += locus_stride) {
        const int g = geno[l];
        const int origin = z[l];
        if (g != missing && origin != ORIGIN_MISSING) ++row[static_cast<int64_t>(origin) * A + g];
      }
    }
  }
}

void CountOrigins(int* counts, CopiesView Genotype, CopiesView Z, const IndRecord* Individuals,
                  int64_t l0, int64_t l1) {
  WithCopies(Genotype, [&](const auto* g) {
    WithCopies(Z, [&](const auto* z) { CountOriginsOf(counts, g, z, Individuals, l0, l1); });
  });
}

// The Dirichlet parameters of the frequencies of loci l0 .. l1 - 1 in every cluster from
// their counts, and the constants of their gamma draws.
void PrepareDraws(FreqsRoom& room, int64_t l0, int64_t l1, const double* Epsilon,
                  const double* Fst, const int* NumAlleles, const double* Lambda,
                  const int* counts) {
  double* shapes = room.shapes.data();
  GammaConstants* constants = room.constants.data();
  int* lengths = room.lengths.data();
  for (int64_t l = l0; l < l1; ++l) {
    const int num_alleles = NumAlleles[l];
    for (int64_t k = 0; k < MAXPOPS; ++k) {
      const int64_t at = PIndex(l, k, 0);
      const int* cnt_k = counts + at;
      double* par = shapes + at;
      if (FREQSCORR) {
        const double* eps = Epsilon + EpsIndex(l, 0);
        const double scale = (1.0 - Fst[k]) / Fst[k];
        for (int a = 0; a < num_alleles; ++a) par[a] = eps[a] * scale + cnt_k[a];
      } else {
        const double lambda = Lambda[k];
        for (int a = 0; a < num_alleles; ++a) par[a] = lambda + cnt_k[a];
      }
      GammaConstantsFor(par, num_alleles, constants + at);
      lengths[l * MAXPOPS + k] = num_alleles;
    }
  }
}

// The Gibbs draws of the frequencies of loci l0 .. l1 - 1 in every cluster, up to the division
// by their sums: each locus from its own stream of the call's key, its clusters in order.
void DrawLoci(FreqsRoom& room, int64_t l0, int64_t l1, double* P, uint64_t key) {
  for (int64_t l = l0; l < l1; ++l) {
    const int64_t at = PIndex(l, 0, 0);
    KeyedStream stream = StartKeyedStream(key, static_cast<uint64_t>(l), kFreqsStreamTag);
    DirichletDrawsKeyed(room.shapes.data() + at, room.constants.data() + at,
                        room.lengths.data() + l * MAXPOPS, MAXALLELES, MAXPOPS, P + at,
                        room.sums.data() + l * MAXPOPS, stream);
  }
}

// The frequencies of loci l0 .. l1 - 1 divided by their sums, and raised to the floor.
void NormaliseLoci(const FreqsRoom& room, int64_t l0, int64_t l1, double* P) {
  const int* lengths = room.lengths.data();
  const double* sums = room.sums.data();
  for (int64_t v = l0 * MAXPOPS; v < l1 * MAXPOPS; ++v) {
    double* freqs = P + v * MAXALLELES;
    const double sum = sums[v];
    for (int a = 0; a < lengths[v]; ++a) {
      const double f = freqs[a] / sum;
      freqs[a] = f < kFreqFloor ? kFreqFloor : f;
    }
  }
}

}  // namespace

bool SizeFreqsRoom(FreqsRoom& room) {
  bool size_ok = true;
  const int64_t size = CheckedProduct({NUMLOCI, MAXPOPS, MAXALLELES}, size_ok);
  const int64_t vectors = CheckedProduct({NUMLOCI, MAXPOPS}, size_ok);
  return size_ok && AllocateArray(room.counts, size) && AllocateArray(room.shapes, size) &&
         AllocateArray(room.constants, size) && AllocateArray(room.lengths, vectors) &&
         AllocateArray(room.sums, vectors);
}

void UpdateP(double* P, const double* Epsilon, const double* Fst, const int* NumAlleles,
             CopiesView Genotype, CopiesView Z, const double* Lambda,
             const IndRecord* Individuals, const int* counts, ThreadPool* pool,
             FreqsRoom* room, const CountParts* parts) {
  // Without a room of the caller's, one for this call.
  FreqsRoom own_room;
  if (room == nullptr) {
    if (!SizeFreqsRoom(own_room)) {
      Message("WARNING: unable to allocate array space in UpdateP\n");
      Kill();
    }
    room = &own_room;
  }
  FreqsRoom& r = *room;
  // Without the counts of the origin update they are formed here, range by range: from Z, or
  // as the sums of the parts (one part is the counts themselves).
  if (counts == nullptr && parts != nullptr && parts->count == 1) counts = parts->parts[0];
  const bool add = counts == nullptr && parts != nullptr && parts->count > 1;
  const bool count = counts == nullptr && !add;
  int* own = r.counts.data();
  const int* cnt = counts == nullptr ? own : counts;
  const int64_t locus_stride = static_cast<int64_t>(MAXPOPS) * MAXALLELES;
  // Each locus draws from its own stream of this call's key, so that a range of loci needs
  // nothing from any other: every range is counted, drawn and divided by its sums on its
  // thread, and the draws are the same on any number of threads.
  const uint64_t key = DrawStreamKey();
  ParallelForPieces(pool, NUMLOCI, kFreqsPieceLoci, [&](int64_t l0, int64_t l1, int) {
    if (count) CountOrigins(own, Genotype, Z, Individuals, l0, l1);
    if (add) {
      const int64_t c0 = l0 * locus_stride, c1 = l1 * locus_stride;
      const int* first = parts->parts[0];
      for (int64_t c = c0; c < c1; ++c) own[c] = first[c];
      for (int t = 1; t < parts->count; ++t) {
        const int* part = parts->parts[t];
        for (int64_t c = c0; c < c1; ++c) own[c] += part[c];
      }
    }
    PrepareDraws(r, l0, l1, Epsilon, Fst, NumAlleles, Lambda, cnt);
    DrawLoci(r, l0, l1, P, key);
    NormaliseLoci(r, l0, l1, P);
  });
}

void GetNumFromPop(int* counts, CopiesView Genotype, CopiesView Z, int locus, int numAlleles,
                   const IndRecord* Individuals) {
  for (int64_t k = 0; k < MAXPOPS; ++k) {
    int* row = counts + k * MAXALLELES;
    for (int a = 0; a < numAlleles; ++a) row[a] = 0;
  }
  const int missing = MISSING;
  for (int64_t i = 0; i < NUMINDS; ++i) {
    if (PFROMPOPFLAGONLY && Individuals[i].popflag != 1) continue;
    for (int64_t j = 0; j < LINES; ++j) {
      const int64_t idx = GenoIndex(i, j, locus);
      const int g = Genotype[idx];
      const int z = Z[idx];
      if (g != missing && z != ORIGIN_MISSING) ++counts[static_cast<int64_t>(z) * MAXALLELES + g];
    }
  }
}

void GetNumLociPop(int* counts, CopiesView Z, int individual) {
  const int64_t K = MAXPOPS;
  for (int64_t k = 0; k < K; ++k) counts[k] = 0;
  // The copies of one individual are contiguous: lines outer, loci inner.
  const CopiesView z = Z + GenoIndex(individual, 0, 0);
  const int64_t n = static_cast<int64_t>(LINES) * NUMLOCI;
  // Four clusters per pass: each entry is compared with the four cluster numbers, and the
  // matches are added up in four lanes per cluster (a missing origin matches none). Counting
  // by comparison instead of by incrementing counts[z] keeps successive copies of the same
  // cluster from waiting on each other's increment.
  WithCopies(z, [&](const auto* zs) {
    for (int64_t k0 = 0; k0 < K; k0 += 4) {
      const int64_t c = CountFourClustersVector(zs, n, k0, K, counts);
      CountFourClustersScalar(zs, c, n, k0, K, counts);
    }
  });
}
