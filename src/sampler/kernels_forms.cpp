// The choice of the kernels' form: what the build and the processor have, the environment
// variable QUORVEN_KERNELS, and the entries of kernels.h that call the form in use.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "numeric/helpers.h"
#include "sampler/kernel_forms.h"
#include "sampler/kernels.h"

namespace {

// Picks one of four kernel forms at run time and routes the sampler's vectorised entries to it.
// The first call to ActiveKernelForm settles the form from the environment request, or the widest
// form available, and keeps it in an atomic that SetKernelForm can overwrite. Entries read that
// atomic on each call, so a change takes effect at the next call. Group entries may cover only
// part of their range, or none, and their return value tells the caller where scalar work must
// take over.
constexpr const char* kFormNames[kKernelForms] = {"scalar", "sse2", "avx2", "avx512"};

// Forms whose kernels were not compiled in have no case here and fall to the default, so a form
// reported as present also has its case in the switches below.
bool ProcessorHas(KernelForm form) {
  switch (form) {
    case KernelForm::kScalar:
      return true;
#ifdef QUORVEN_SSE2_KERNELS
    case KernelForm::kSse2:
      return true;  // every processor the build targets
#endif
#ifdef QUORVEN_WIDE_KERNELS
    case KernelForm::kAvx2:
      return __builtin_cpu_supports("avx2");
    case KernelForm::kAvx512:
      // A processor with only some of these three features is refused this form, and WidestForm
      // then tries avx2.
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
             __builtin_cpu_supports("avx512dq");
#endif
    default:
      return false;
  }
}

KernelForm WidestForm() {
  // Relies on the enumerators running from narrowest to widest, in the order of kFormNames. The
  // scalar form needs no test, so the loop stops above 0.
  for (int f = kKernelForms - 1; f > 0; --f)
    if (ProcessorHas(static_cast<KernelForm>(f))) return static_cast<KernelForm>(f);
  return KernelForm::kScalar;
}

// The form that the environment asks for, and what is wrong with the request.
struct Request {
  KernelForm form = KernelForm::kScalar;
  // Null when the request was met or none was made; otherwise a string literal, which callers may
  // keep.
  const char* problem = nullptr;
};

Request ReadRequest() {
  Request r;
  // Set first, so that both failure paths below still return a usable form.
  r.form = WidestForm();
  const char* name = std::getenv("QUORVEN_KERNELS");
  if (name == nullptr || *name == '\0') return r;
  for (int f = 0; f < kKernelForms; ++f) {
    if (std::strcmp(name, kFormNames[f]) != 0) continue;
    if (ProcessorHas(static_cast<KernelForm>(f)))
      r.form = static_cast<KernelForm>(f);
    else
      r.problem = "QUORVEN_KERNELS names kernels that this build or processor lacks; the "
                  "widest it has are used";
    // A known name ends the search even when its form is lacking, which keeps the message for
    // unknown names from replacing the more exact one.
    return r;
  }
  r.problem = "QUORVEN_KERNELS is not one of scalar, sse2, avx2 and avx512; the widest "
              "kernels are used";
  return r;
}

const Request& TheRequest() {
  // Initialised once, even with several threads calling; later changes to the environment variable
  // have no effect.
  static const Request request = ReadRequest();
  return request;
}

// For a build without vector kernels, whose entries take their arguments and do nothing.
template <class... T>
void Unused(const T&...) {}

// The form in use, once chosen (-1 before).
std::atomic<int> active{-1};

}  // namespace

bool KernelFormAvailable(KernelForm form) { return ProcessorHas(form); }

// Needs lines + 1 offsets, since line c spans offsets[c] to offsets[c + 1]. Offsets 0, 5, 10, 13
// give counts 5, 5 and 3, so MakeRandomJump runs twice for three lines. With too few loci the
// result is empty rather than one jump per line.
std::vector<RandomJump> MakeLineJumps(const int64_t* offsets, int64_t lines) {
  std::vector<RandomJump> jumps;
  if (NUMLOCI < kFusedDrawLoci) return jumps;
  // The lines of a data set mostly have few distinct numbers of observed copies: each jump is
  // made once.
  std::unordered_map<int64_t, RandomJump> made;
  jumps.resize(static_cast<size_t>(lines));
  for (int64_t c = 0; c < lines; ++c) {
    const int64_t n = offsets[c + 1] - offsets[c];
    auto it = made.find(n);
    if (it == made.end()) it = made.emplace(n, MakeRandomJump(static_cast<uint64_t>(n))).first;
    jumps[static_cast<size_t>(c)] = it->second;
  }
  return jumps;
}

KernelForm ActiveKernelForm() {
  // Relaxed order is enough because the integer publishes no other data.
  int form = active.load(std::memory_order_relaxed);
  if (form < 0) {
    form = static_cast<int>(TheRequest().form);
    int unset = -1;
    // A failed exchange leaves the stored value in unset, so a form set meanwhile by another
    // thread wins over the environment's.
    if (!active.compare_exchange_strong(unset, form)) form = unset;
  }
  return static_cast<KernelForm>(form);
}

// Concerns the environment request only; SetKernelForm neither sets nor clears it.
const char* KernelFormProblem() { return TheRequest().problem; }

bool SetKernelForm(KernelForm form) {
  if (!ProcessorHas(form)) return false;
  active.store(static_cast<int>(form));
  return true;
}

const char* KernelFormName(KernelForm form) { return kFormNames[static_cast<int>(form)]; }

int64_t KernelGroupLines() {
  switch (ActiveKernelForm()) {
    case KernelForm::kSse2:
      return 2;
    case KernelForm::kAvx2:
      return 4;
    case KernelForm::kAvx512:
      return 8;
    default:
      return 1;
  }
}

int64_t DrawOriginGroups(CopiesRef Z, const double* Q, const double* P, CopiesView Genotype,
                         int64_t first, int64_t end, double* u, double* line_like,
                         RandomState* stream, const int64_t* offsets,
                         const OriginTally* tally, const RandomJump* line_jumps) {
  switch (ActiveKernelForm()) {
#ifdef QUORVEN_WIDE_KERNELS
    case KernelForm::kAvx512:
      return DrawOriginGroupsAvx512(Z, Q, P, Genotype, first, end, u, line_like, stream,
                                    offsets, tally, line_jumps);
    case KernelForm::kAvx2:
      return DrawOriginGroupsAvx2(Z, Q, P, Genotype, first, end, u, line_like, stream, offsets,
                                  tally, line_jumps);
#endif
#ifdef QUORVEN_SSE2_KERNELS
    case KernelForm::kSse2:
      return DrawOriginGroupsSse2(Z, Q, P, Genotype, first, end, u, line_like, stream, offsets,
                                  tally, line_jumps);
#endif
    default:
      Unused(Z, Q, P, Genotype, end, u, line_like, stream, offsets, tally, line_jumps);
      return first;
  }
}

// OriginLikelihood starts its scalar fold at the returned line, so the result must count only
// lines whose line_like is already written.
int64_t FoldOriginGroups(CopiesView Genotype, const double* Q, const double* P, int64_t first,
                         int64_t end, double* line_like) {
  switch (ActiveKernelForm()) {
#ifdef QUORVEN_WIDE_KERNELS
    case KernelForm::kAvx512:
      return FoldOriginGroupsAvx512(Genotype, Q, P, first, end, line_like);
    case KernelForm::kAvx2:
      return FoldOriginGroupsAvx2(Genotype, Q, P, first, end, line_like);
#endif
#ifdef QUORVEN_SSE2_KERNELS
    case KernelForm::kSse2:
      return FoldOriginGroupsSse2(Genotype, Q, P, first, end, line_like);
#endif
    default:
      Unused(Genotype, Q, P, end, line_like);
      return first;
  }
}

int64_t MarginalRoomSize() {
  // Widened before multiplying so that the product is formed in 64 bits. Three lines and 1000 loci
  // with two alleles give 2 * 2 * 1000 = 4000 doubles.
  const int64_t later_lines = static_cast<int64_t>(LINES) - 1;
  return MAXALLELES == 2 && later_lines > 0 ? 2 * later_lines * NUMLOCI : 0;
}

// On false from the fallback, values is untouched and the caller must compute the likelihoods
// another way.
bool IndividualLikesOfGroup(CopiesView Genotype, const double* const* q, const double* P,
                            const int64_t* inds, int n, double* values) {
#ifdef QUORVEN_WIDE_KERNELS
  if (ActiveKernelForm() == KernelForm::kAvx512)
    return IndividualLikesOfGroupAvx512(Genotype, q, P, inds, n, values);
#endif
  Unused(Genotype, q, P, inds, n, values);
  return false;
}

void MarginalLogLikesOfGroup(CopiesView Genotype, const double* const* a, const double* const* b,
                             const double* P, const int64_t* inds, int n, double* room,
                             double* logs) {
#ifdef QUORVEN_WIDE_KERNELS
  if (ActiveKernelForm() == KernelForm::kAvx512 &&
      MarginalGroupAvx512(Genotype, a, b, P, inds, n, logs))
    return;
#endif
  // Reached also when the group kernel declines, so it starts again from individual 0. Each
  // individual has two slots in logs, and room is reused from one to the next.
  for (int t = 0; t < n; ++t)
    MarginalLogLikeDifference(Genotype, a[t], b[t], P, inds[t], room, logs + 2 * t);
}

double MarginalLogLikeDifference(CopiesView Genotype, const double* a, const double* b,
                                 const double* P, int64_t i, double* room, double* logs) {
  switch (ActiveKernelForm()) {
#ifdef QUORVEN_WIDE_KERNELS
    // Two ancestries and two alleles fill four lanes; eight would need a second individual.
    case KernelForm::kAvx512:
    case KernelForm::kAvx2:
      return MarginalLogLikeDifferenceAvx2(Genotype, a, b, P, i, room, logs);
#endif
#ifdef QUORVEN_SSE2_KERNELS
    // Two ancestries fill the two lanes.
    case KernelForm::kSse2:
      return MarginalLogLikeDifferenceSse2(Genotype, a, b, P, i, logs);
#endif
    default:
      Unused(room);
      return MarginalLogLikeDifferenceScalar(Genotype, a, b, P, i, logs);
  }
}

// Returns how many leading entries were counted; TallyLinesOf passes that on as the scalar count's
// start. For n = 10 the sse2 kernel takes 8. Counts are added to, so the caller must zero them
// first.
int64_t CountFourClustersVector(const int* z, int64_t n, int64_t k0, int64_t K, int* counts) {
#ifdef QUORVEN_SSE2_KERNELS
  if (ActiveKernelForm() != KernelForm::kScalar)
    return CountFourClustersSse2(z, n, k0, K, counts);
#endif
  Unused(z, n, k0, K, counts);
  return 0;
}

// Bytes go sixteen at a time: n = 40 returns 32, leaving 8 for the scalar count.
int64_t CountFourClustersVector(const int8_t* z, int64_t n, int64_t k0, int64_t K,
                                int* counts) {
#ifdef QUORVEN_SSE2_KERNELS
  if (ActiveKernelForm() != KernelForm::kScalar)
    return CountFourClustersSse2(z, n, k0, K, counts);
#endif
  Unused(z, n, k0, K, counts);
  return 0;
}

void MylgammaBlock(const double* x, double* values, int64_t n) {
  switch (ActiveKernelForm()) {
#ifdef QUORVEN_WIDE_KERNELS
    case KernelForm::kAvx512:
      LgammaSeriesAvx512(x, values, n);
      break;
    case KernelForm::kAvx2:
      LgammaSeriesAvx2(x, values, n);
      break;
#endif
#ifdef QUORVEN_SSE2_KERNELS
    case KernelForm::kSse2:
      LgammaSeriesSse2(x, values, n);
      break;
#endif
    default:
      for (int64_t j = 0; j < n; ++j) values[j] = LgammaSeries(x[j]);
  }
  // Every form leaves only the series sum in values, and this pass turns it into the final result.
  // It reads x again, so values must not overlap x.
  for (int64_t j = 0; j < n; ++j) values[j] = LgammaOfSeries(x[j], values[j]);
}
