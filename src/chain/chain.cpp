#include "chain/chain.h"

#include <malloc.h>

#include <sys/sysinfo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "base/message.h"
#include "base/params.h"
#include "init/em_start.h"
#include "init/initialize.h"
#include "linkage/linkage_updates.h"
#include "numeric/random.h"
#include "report/sums.h"
#include "report/trend.h"
#include "sampler/alpha.h"
#include "sampler/ancestry.h"
#include "sampler/drift.h"
#include "sampler/freqs.h"
#include "sampler/freqscorr.h"
#include "sampler/lambda.h"
#include "sampler/marginal_q.h"
#include "sampler/origins.h"

namespace {

// The machine's memory, swap included, in bytes.
int64_t MemoryBudget() {
  struct sysinfo info;
  if (sysinfo(&info) != 0) return std::numeric_limits<int64_t>::max();
  return (static_cast<int64_t>(info.totalram) + static_cast<int64_t>(info.totalswap)) *
         static_cast<int64_t>(info.mem_unit);
}

// Sizes one array for the run, noting a failure; a size that overflows counts as a failure.
// The arrays come zero-filled from calloc, whose pages cost nothing until written, so a model
// state far larger than the machine could still be allocated and the run would die only once
// the chain writes it; a model state that cannot fit in the memory counts as a failure too.
template <class T>
void Stage(ModelArray<T>& array, std::initializer_list<int64_t> dims, int64_t& model_bytes,
           bool& ok) {
  static const int64_t budget = MemoryBudget();
  bool size_ok = true;
  const int64_t n = CheckedProduct(dims, size_ok);
  const int64_t bytes = CheckedProduct({n, static_cast<int64_t>(sizeof(T))}, size_ok);
  if (size_ok && bytes > budget - model_bytes) size_ok = false;
  if (!size_ok || !AllocateArray(array, n)) {
    ok = false;
    return;
  }
  model_bytes += bytes;
}

}  // namespace

bool AllocateDataStage(Chain& c) {
  int64_t& b = c.model_bytes;
  bool ok = true;
  Stage(c.MapDistances, {NUMLOCI}, b, ok);
  Stage(c.PhaseInfo, {NUMINDS, NUMLOCI}, b, ok);
  if (LINES == 2 && PHASED == 0) {
    Stage(c.PhaseModel, {NUMINDS}, b, ok);
    for (int& model : c.PhaseModel) model = (MARKOVPHASE == 0) ? 1 : 0;
  }
  Stage(c.Lambda, {MAXPOPS}, b, ok);
  Stage(c.LambdaSum, {MAXPOPS}, b, ok);
  Stage(c.MarkerNames, {NUMLOCI, MARKERLEN}, b, ok);
  if (c.compact)
    Stage(c.GenotypeBytes, {NUMINDS, LINES, NUMLOCI}, b, ok);
  else
    Stage(c.Genotype, {NUMINDS, LINES, NUMLOCI}, b, ok);
  if (NONPOLYMORPHICMARKERS > 0) {
    Stage(c.NonpolyAlleles, {NONPOLYMORPHICMARKERS}, b, ok);
    Stage(c.NonpolyNames, {NONPOLYMORPHICMARKERS, MARKERLEN}, b, ok);
  }
  Stage(c.Individuals, {NUMINDS}, b, ok);
  return ok;
}

bool AllocateModelStage(Chain& c) {
  int64_t& b = c.model_bytes;
  bool ok = true;
  Stage(c.Translation, {NUMLOCI, MAXALLELES}, b, ok);
  Stage(c.NumAlleles, {NUMLOCI}, b, ok);
  if (c.compact && MAXPOPS <= kMaxByteClusters) {
    Stage(c.ZBytes, {NUMINDS, LINES, NUMLOCI}, b, ok);
    Stage(c.ZDrawBytes, {NUMINDS, LINES, NUMLOCI}, b, ok);
  } else {
    Stage(c.Z, {NUMINDS, LINES, NUMLOCI}, b, ok);
    Stage(c.ZDraw, {NUMINDS, LINES, NUMLOCI}, b, ok);
  }
  Stage(c.Q, {NUMINDS, MAXPOPS}, b, ok);
  Stage(c.P, {NUMLOCI, MAXPOPS, MAXALLELES}, b, ok);
  Stage(c.R, {NUMINDS}, b, ok);
  Stage(c.RSum, {NUMINDS}, b, ok);
  Stage(c.RSqSum, {NUMINDS}, b, ok);
  Stage(c.Epsilon, {NUMLOCI, MAXALLELES}, b, ok);
  if (FREQSCORR) Stage(c.EpsilonSum, {NUMLOCI, MAXALLELES}, b, ok);
  Stage(c.Fst, {MAXPOPS}, b, ok);
  Stage(c.PSum, {NUMLOCI, MAXPOPS, MAXALLELES}, b, ok);
  Stage(c.QSum, {NUMINDS, MAXPOPS}, b, ok);
  if (PRINTQSD) Stage(c.QSqSum, {NUMINDS, MAXPOPS}, b, ok);
  if (SITEBYSITE) {
    if (LINKAGE && !PHASED)
      Stage(c.SiteProbs, {NUMINDS, MAXPOPS, NUMLOCI, MAXPOPS}, b, ok);
    else
      Stage(c.SiteProbs, {NUMINDS, LINES, NUMLOCI, MAXPOPS}, b, ok);
  }
  Stage(c.FstSum, {MAXPOPS}, b, ok);
  Stage(c.Alpha, {MAXPOPS}, b, ok);
  Stage(c.AlphaSum, {MAXPOPS}, b, ok);
  if (ANCESTDIST) Stage(c.AncestDistCounts, {NUMINDS, MAXPOPS, int64_t{NUMBOXES}}, b, ok);
  if (USEPOPINFO) Stage(c.PopInfoProbs, {NUMINDS, MAXPOPS, GENSBACK + int64_t{1}}, b, ok);
  if (MarginalQActive()) {
    Stage(c.marginal.log_conc, {NUMINDS}, b, ok);
    Stage(c.marginal.accepted, {NUMINDS}, b, ok);
    Stage(c.marginal.proposed, {NUMINDS}, b, ok);
  }
  if (DriftTuningActive()) Stage(c.drift.log_step, {MAXPOPS}, b, ok);
  if (AlphaTuningActive()) Stage(c.alpha_tuning.log_step, {MAXPOPS}, b, ok);
  // The record's place is fixed here: under ADAPTBURNIN, BURNIN moves on while the chain runs.
  c.trend_start = TrendStart();
  c.trend_length = TrendChecked() ? TrendRecordLength() : 0;
  c.burnin_least = BURNIN;
  if (c.trend_length > 0) {
    bool record_ok = true;
    Stage(c.unsettled.trend_like, {c.trend_length}, b, record_ok);
    Stage(c.trend_alpha, {c.trend_length}, b, record_ok);
    if (TrendChecksFst()) Stage(c.trend_fst, {MAXPOPS, c.trend_length}, b, record_ok);
    // Under ADAPTBURNIN the record reaches to the most burn-in, so that the memory message
    // names the key that sized it.
    if (!record_ok && ADAPTBURNIN)
      Message("MAXBURNIN is %d: the record of the burn-in that the trend checks read, from "
              "iteration %d to the most burn-in, finds no room in memory; give a smaller "
              "MAXBURNIN\n",
              MAXBURNIN, c.trend_start);
    ok = ok && record_ok;
  }
  // The rooms of the steps, beside the model.
  return ok && SizeWorkspace(c.work, ResolvedThreads());
}

bool SizeWorkspace(Workspace& work, int threads) {
  bool size_ok = true;
  const int64_t marginal = CheckedProduct({threads, MarginalQScratchSize()}, size_ok);
  return size_ok && SizeFreqsRoom(work.freqs) && SizeAncestryRoom(work.ancestry, threads) &&
         (!LINKAGE || SizeLinkageRooms(work.linkage, threads)) &&
         (!FREQSCORR || SizeDriftRoom(work.drift)) &&
         (!MarginalQActive() ||
          (AllocateArray(work.marginal, marginal) && AllocateArray(work.marginal_likes, NUMINDS)));
}

int ResolvedThreads() { return THREADS == 0 ? AvailableCores() : std::max(THREADS, 1); }

namespace {

// Whether the origin update runs on the chain's threads: forced values of the test hook stand
// at the head of the process-wide source, where a stream of a thread would skip them.
bool OriginsOnPool(const Chain& c) { return c.work.pool != nullptr && !ForcedRandomPending(); }

}  // namespace

void StartThreads(Chain& c) {
  const int threads = ResolvedThreads();
  Workspace& w = c.work;
  if (threads <= 1 || w.pool != nullptr) return;
  w.pool = std::make_unique<ThreadPool>(threads);
  // Threads the system would not start (its limits on threads or memory): the run goes on
  // with fewer, to the same outputs, as on any number of threads. The threads started up to
  // the limit hold what the arrays of the run still need (each its stack, and each its own
  // allocation arena once it allocates), so half of them are kept and the threads share one
  // arena.
  if (w.pool->Capacity() < threads) {
    const int kept = std::max(w.pool->Capacity() / 2, 1);
    w.pool.reset();
    mallopt(M_ARENA_MAX, 1);
    if (kept > 1) w.pool = std::make_unique<ThreadPool>(kept);
  }
  if (w.pool == nullptr || w.pool->Capacity() < threads) {
    const int capacity = w.pool != nullptr ? w.pool->Capacity() : 1;
    FMessage(stderr,
             "Warning: only %d of the %d threads could be started; the run goes on with %d "
             "(the results are the same)\n",
             capacity, threads, capacity);
    if (capacity == 1) w.pool.reset();
  }
}

bool EmStartActive() { return EMSTARTS > 0 && !NOADMIX && !USEPOPINFO; }

namespace {

// Steps of every start before the best EMKEEP go on (when EMKEEP is below EMSTARTS).
constexpr int kEmScreenSteps = 90;
// Steps on all loci with the ancestry held that give a screened fit the frequencies of the
// loci it did not see (WidenEmFit).
constexpr int kEmWidenSteps = 3;

// A fit taken on by EMSTEPS steps on all loci (first widened to them when it was screened on
// fewer). Under EMANCHORS 2 it is taken to the ends of its clusters once a third of the steps
// are taken: EM moves along the ridge of equal likelihood very slowly, while from the ends it
// nears a maximum in tens of steps (on 1,047 real SNP genotypes at K = 5, 30 steps, the ends
// and 60 steps more reach an ln L 3,700 above 300 steps and the ends). That maximum is the one
// nearest the start, though: from such sharp fits three chains at K = 5 settled in three
// different modes, where from fits blurred along the ridge (EMANCHORS 1) they all find the
// same one. Under EMANCHORS the fit then ends at the ends of its clusters, fit.like the ln L
// there: the fits are compared where the chain would start. An anchoring can cost far more
// than it usually does (on the real panel at K = 5 once 397,000 where it costs 1,000 to 3,000;
// the chain from there found another mode), and such a fit then loses to the others. Gives
// whether the fit was taken to the ends at the last; fitted: ln L before that.
bool FitOnAllLoci(const Chain& c, EmFit& fit, EmWork& work, ThreadPool* pool, double* fitted) {
  const int64_t nq = static_cast<int64_t>(NUMINDS) * MAXPOPS;
  WidenEmFit(c.Genotypes(), c.NumAlleles.data(), kEmWidenSteps, fit, work, pool);
  fit.steps = 0;
  fit.settled = false;
  const int first = EMANCHORS == 2 ? EMSTEPS / 3 : 0;
  if (first > 0) {
    ContinueEmFit(c.Genotypes(), c.NumAlleles.data(), first, EMTOL, fit, work, pool);
    if (SharpenByAnchors(c.NumAlleles.data(), fit.theta.data(), fit.theta.data() + nq))
      fit.settled = false;
  }
  ContinueEmFit(c.Genotypes(), c.NumAlleles.data(), EMSTEPS, EMTOL, fit, work, pool);
  *fitted = fit.like;
  if (!EMANCHORS || !(fit.like > -HUGE_VAL) ||
      !SharpenByAnchors(c.NumAlleles.data(), fit.theta.data(), fit.theta.data() + nq))
    return false;
  // ln L at the ends, from a step on the threads (its result is not kept).
  fit.like = EmStepOnThreads(c.Genotypes(), c.NumAlleles.data(), fit.theta.data(),
                             fit.theta.data() + nq, work.theta1.data(),
                             work.theta1.data() + nq, work.room, pool);
  return true;
}

// A fit kept for the end, with ln L before it was taken to the ends of its clusters and
// whether it was.
struct KeptFit {
  EmFit fit;
  double fitted = -HUGE_VAL;
  bool anchored = false;
};

// The start near the best mode: EMSTARTS fits of the EM algorithm one after the other, each on
// every thread of the chain. With EMKEEP below EMSTARTS every fit first takes kEmScreenSteps
// steps on the loci of every EMSCREEN-th block (all loci under EMSCREEN 1), and the EMKEEP of
// highest likelihood there go on (FitOnAllLoci); otherwise every fit goes on. A fit stops
// early where a cycle gains less than EMTOL. The one of highest likelihood on all loci (under
// EMANCHORS at the ends of its clusters; the lowest start of equal ones) gives Q and P, the
// drifts and the Alpha they imply, and origins drawn given them. The memory is that of
// EMKEEP + 4 fits (5 without EMKEEP).
void StartNearBestMode(Chain& c, ThreadPool* pool) {
  const int64_t nq = static_cast<int64_t>(NUMINDS) * MAXPOPS;
  EmWork work;
  if (!SizeEmWork(work, c.Genotypes(), pool)) {
    Message("Warning: no room in memory for the EM start: the chain starts from random "
            "values\n");
    return;
  }
  const bool screen = EMKEEP > 0 && EMKEEP < EMSTARTS;
  const size_t keep = screen ? static_cast<size_t>(EMKEEP) : 1;
  const uint64_t seed = LastRandomSeed();
  std::vector<double> likes(static_cast<size_t>(EMSTARTS));
  std::vector<KeptFit> kept;  // in the order of their starts
  KeptFit fit;
  for (int s = 0; s < EMSTARTS; ++s) {
    StartEmFit(c.Genotypes(), c.NumAlleles.data(), seed, s, fit.fit);
    if (screen) {
      fit.fit.every = EMSCREEN;
      ContinueEmFit(c.Genotypes(), c.NumAlleles.data(), kEmScreenSteps, EMTOL, fit.fit, work,
                    pool);
      likes[static_cast<size_t>(s)] = fit.fit.like;
    } else {
      fit.anchored = FitOnAllLoci(c, fit.fit, work, pool, &fit.fitted);
      likes[static_cast<size_t>(s)] = fit.fitted;
    }
    if (kept.size() < keep) {
      kept.push_back(std::move(fit));
      fit = KeptFit{};
      continue;
    }
    // The kept fit of lowest likelihood (the latest of equal ones) gives way to a higher one.
    size_t worst = 0;
    for (size_t x = 1; x < kept.size(); ++x)
      if (!(kept[x].fit.like > kept[worst].fit.like)) worst = x;
    if (fit.fit.like > kept[worst].fit.like) {
      kept.erase(kept.begin() + static_cast<int64_t>(worst));
      kept.push_back(std::move(fit));
      fit = KeptFit{};
    }
  }
  size_t chosen = 0;
  for (size_t x = 0; x < kept.size(); ++x) {
    if (screen) kept[x].anchored = FitOnAllLoci(c, kept[x].fit, work, pool, &kept[x].fitted);
    if (kept[x].fit.like > kept[chosen].fit.like) chosen = x;
  }
  const EmFit& best = kept[chosen].fit;
  if (!(best.like > -HUGE_VAL)) return;  // no start gave a likelihood: the chain keeps its start
  std::copy(best.theta.begin(), best.theta.begin() + nq, c.Q.begin());
  c.q_given = true;
  std::copy(best.theta.begin() + nq, best.theta.end(), c.P.begin());
  const bool anchored = kept[chosen].anchored;
  if (FREQSCORR)
    DriftsFromFrequencies(c.P.data(), c.Epsilon.data(), c.NumAlleles.data(), c.Fst.data());
  if (INFERALPHA && MAXPOPS > 1) AlphaFromAncestry(c.Q.data(), c.Alpha.data());
  DrawOriginsGiven(c.Genotypes(), c.Q.data(), c.P.data(), seed, ZForWriting(c), pool);
  const double worst = *std::min_element(likes.begin(), likes.end());
  const int first = EMANCHORS == 2 ? EMSTEPS / 3 : 0;
  char anchors[96] = "";
  if (first > 0)
    std::snprintf(anchors, sizeof anchors, ", taken to the ends of their clusters after %d",
                  first);
  if (screen && EMSCREEN > 1)
    Message("Start near the best mode: %d EM fits of %d steps from random starts on the loci "
            "of 1 block in %d, the best %d of them taken on by %d steps on all loci%s; ln L "
            "of the best %.1f (start %d, %d steps), the worst of the screen %.1f (on its "
            "loci)\n",
            EMSTARTS, kEmScreenSteps, EMSCREEN, EMKEEP, EMSTEPS, anchors, kept[chosen].fitted,
            best.start + 1, best.steps, worst);
  else if (screen)
    Message("Start near the best mode: %d EM fits of %d steps from random starts, the best %d "
            "of them taken on by %d steps%s; ln L of the best %.1f (start %d, %d steps), the "
            "worst of the screen %.1f\n",
            EMSTARTS, kEmScreenSteps, EMKEEP, EMSTEPS, anchors, kept[chosen].fitted,
            best.start + 1, best.steps, worst);
  else
    Message("Start near the best mode: %d EM fits of %d steps from random starts%s; ln L of "
            "the best %.1f (start %d, %d steps), the worst %.1f\n",
            EMSTARTS, EMSTEPS, anchors, kept[chosen].fitted, best.start + 1, best.steps,
            worst);
  const bool compared = EMSTARTS > 1 && (!screen || kept.size() > 1);
  if (anchored)
    Message("The best fit taken to the ends of its clusters (EMANCHORS): ln L %.1f%s\n",
            best.like, compared ? " (the fits compared there)" : "");
  else if (EMANCHORS)
    Message("The best fit left as it is (EMANCHORS): %s\n",
            MAXPOPS < 2 ? "one cluster has no ends to take it to"
            : NUMINDS < MAXPOPS
                ? "there are fewer individuals than clusters to anchor them"
                : "the ancestries of the clusters' anchors are too alike to be told apart");
}

}  // namespace

void StartChain(Chain& c) {
  StartThreads(c);
  Workspace& w = c.work;
  // The recoding and the starting origins run on the chain's threads too.
  Initialization(c.GenotypesForRecoding(), c.Individuals.data(), c.Translation.data(),
                 c.NumAlleles.data(), ZForWriting(c), c.Epsilon.data(), c.EpsilonSum.data(),
                 c.Fst.data(), c.PSum.data(), c.QSum.data(), c.SiteProbs.data(),
                 c.FstSum.data(), c.AncestDistCounts.data(), c.PopInfoProbs.data(),
                 c.Alpha.data(), c.AlphaSum.data(), c.RSum.data(), c.RSqSum.data(),
                 &c.unsettled.LikeSum, &c.unsettled.LikeSqSum, &c.IntermedSaveFreq, c.R.data(),
                 c.Lambda.data(), c.LambdaSum.data(), c.PhaseInfo.data(), w.pool.get());
  const int threads = w.pool ? w.pool->Capacity() : 1;
  // The ring forms likelihoods that only the origin update without linkage gives.
  // Under the marginal move the likelihood is its own (MoveAncestryMarginal).
  const int depth =
      (!LINKAGE && COMPUTEPROB && !MarginalQActive()) ? LikelihoodDepth(threads) : 0;
  if (w.pool) w.like_ring.Open(depth);
  w.origin_plan = std::make_unique<OriginPlan>();
  MakeOriginPlan(*w.origin_plan, c.Genotypes(), threads, w.pool.get());
  // The allele counts are formed by the origin update from the lines it has just drawn, on
  // the pool in parallel (where the frequency update's own pass over Z and Genotype is not)
  // and on one thread as well: with the wide kernels the lines of a group are still in the
  // cache, and the count costs the origin update less than the frequency update's pass (one
  // SNP iteration 42 against 47 ms with AVX-512, 78 against 83 with SSE2).
  c.allele_counts_room = MakeOriginCounts(*w.origin_plan, c.Individuals.data(), true);
  if (EmStartActive()) StartNearBestMode(c, w.pool.get());
  // The starting origins come from elsewhere.
  ZForWriting(c);
  // The streams of the marginal ancestry move are keyed by the seed of the run's source.
  if (MarginalQActive()) StartMarginalQ(c.marginal, c.Genotypes(), LastRandomSeed());
  if (DriftTuningActive()) StartDriftTuning(c.drift);
  if (AlphaTuningActive()) StartAlphaTuning(c.alpha_tuning);
  if (LOCPRIOR) StartLocationPrior(c.location, c.Individuals.data(), c.Alpha.data());
  // The ln likelihood of the second half of the burn-in: from the origin update without
  // linkage (when the likelihood is computed at all), from the linkage update once it runs
  // in every iteration of that half.
  c.trend_has_like =
      c.trend_length > 0 && (LINKAGE ? ADMBURNIN < c.trend_start : COMPUTEPROB != 0);
}

namespace {

void UpdateFrequencies(Chain& c) {
  Workspace& w = c.work;
  // The origin update's counts come as the parts of its threads, added up by the pieces of
  // loci that take them.
  const CountParts parts =
      c.allele_counts_match ? OriginAlleleCountParts(*w.origin_plan) : CountParts{};
  UpdateP(c.P.data(), c.Epsilon.data(), c.Fst.data(), c.NumAlleles.data(), c.Genotypes(),
          c.Origins(), c.Lambda.data(), c.Individuals.data(), nullptr, w.pool.get(), &w.freqs,
          parts.count > 0 ? &parts : nullptr);
}

// The linkage model takes its own ancestry update once its preliminary admixture phase is
// over; UpdateQ runs the population-information update itself under USEPOPINFO.
void UpdateAncestry(Chain& c, int iter) {
  Workspace& w = c.work;
  if (LINKAGE && iter >= ADMBURNIN) {
    UpdateQMetroRecombine(c.Genotypes(), c.Q.data(), c.P.data(), c.Alpha.data(), iter,
                          c.Individuals.data(), c.MapDistances.data(), c.R.data(),
                          c.PhaseInfo.data(), c.PhaseModel.data(), nullptr, w.pool.get(),
                          &w.linkage, c.q_given);
  } else if (LocationPriorActive(iter)) {
    const int* counts = c.line_counts_match ? OriginLineCounts(*w.origin_plan) : nullptr;
    UpdateQLocation(c.Genotypes(), c.Q.data(), c.P.data(), c.Origins(), c.Alpha.data(), iter,
                    c.Individuals.data(), c.PopInfoProbs.data(), c.location, counts,
                    w.pool.get(), &w.ancestry, c.q_given);
  } else {
    const int* counts = c.line_counts_match ? OriginLineCounts(*w.origin_plan) : nullptr;
    UpdateQ(c.Genotypes(), c.Q.data(), c.P.data(), c.Origins(), c.Alpha.data(), iter,
            c.Individuals.data(), c.PopInfoProbs.data(), counts, w.pool.get(), &w.ancestry,
            c.q_given);
  }
}

// Whether the ancestry update of iteration iter takes the origin counts of each individual:
// the Gibbs draw of Q from them, as UpdateAncestry and UpdateQ choose it.
bool AncestryTakesCounts(int iter) {
  if (LINKAGE && iter >= ADMBURNIN) return false;
  if (NOADMIX) return !(iter > ADMBURNIN || iter > BURNIN);
  return !(METROFREQ > 0 && iter % METROFREQ == 0);
}

// The origin counts the origin update of iteration iter forms for the next iteration: the
// allele counts for its frequency update where the plan has room for them, the cluster counts
// of the lines when its ancestry update takes them.
int CountsForNext(const Chain& c, int iter) {
  return (c.allele_counts_room ? kCountAlleles : 0) |
         (AncestryTakesCounts(iter + 1) ? kCountLines : 0);
}

// Whether the sums of this iteration take the likelihood given Q and P from the origin update:
// models without linkage, after the burn-in, when the likelihood is computed at all; and in
// the second half of the burn-in for the trend check (the origins drawn are the same).
bool OriginsGiveLike(const Chain& c, int iter) {
  return !LINKAGE && COMPUTEPROB &&
         (iter + 1 > BURNIN || (c.trend_has_like && iter >= c.trend_start));
}

// The marginal ancestry move, over every individual whose Q is not set by its population.
// When the iteration's likelihood is wanted, it is the sum of the move's log likelihoods of
// the individuals, in their order: Q and P stay as the move leaves them until the sums, so no
// pass of its own is needed.
void MoveAncestryMarginal(Chain& c, int iter) {
  Workspace& w = c.work;
  c.like_from_marginal = OriginsGiveLike(c, iter);
  double* likes = c.like_from_marginal ? w.marginal_likes.data() : nullptr;
  UpdateQMarginal(c.Genotypes(), c.Q.data(), c.P.data(), c.Alpha.data(), iter,
                  c.Individuals.data(), c.marginal, w.marginal.data(), w.pool.get(), likes);
  if (!c.like_from_marginal) return;
  double sum = 0.0;
  for (int64_t i = 0; i < NUMINDS; ++i) sum += likes[i];
  c.marginal_like = sum;
}

// Waits for the oldest likelihood in flight and puts it in place.
void SettleOldest(Chain& c) {
  LikeRing::Destination entry;
  const double like = c.work.like_ring.TakeOldest(&entry);
  ChainLikes& v = c.unsettled;
  v.OriginLike = like;
  if (entry.sums) {
    // The steps of the sums with the likelihood in place, on values that took 0 for it.
    v.CurrentLike = like;
    v.LikeSum += like;
    v.LikeSqSum += like * like;
  }
  if (entry.trend >= 0) v.trend_like[entry.trend] = like;
  if (c.work.like_ring.InFlight() == 0) c.like_pending = false;
}

// Every likelihood in flight in place.
void SettleAll(Chain& c) {
  while (c.work.like_ring.InFlight() > 0) SettleOldest(c);
}

// The log likelihood, mean Alpha and drifts of an iteration of the record of the burn-in.
void RecordTrend(Chain& c, int iter) {
  const int64_t t = iter - c.trend_start;
  if (c.trend_has_like) {
    if (!LINKAGE && c.like_pending)
      c.work.like_ring.Newest().trend = t;  // filled in once it is formed
    else
      c.unsettled.trend_like[t] = LINKAGE ? c.LinkageLike : c.unsettled.OriginLike;
  }
  double alpha = 0.0;
  for (int k = 0; k < MAXPOPS; ++k) alpha += c.Alpha[k];
  c.trend_alpha[t] = alpha / MAXPOPS;
  if (!c.trend_fst.empty())
    for (int k = 0; k < MAXPOPS; ++k) c.trend_fst[k * c.trend_length + t] = c.Fst[k];
}

// The counts formed by an origin update asked for `counts` now match Z.
void NoteCounts(Chain& c, int counts) {
  c.allele_counts_match = (counts & kCountAlleles) != 0;
  c.line_counts_match = (counts & kCountLines) != 0;
}

// The linkage origin update (which also updates R) starts one iteration after the linkage
// ancestry update, once that has run with the current rates.
void UpdateOrigins(Chain& c, int iter) {
  Workspace& w = c.work;
  // Whatever writes Z now, the counts formed before no longer match it.
  CopiesRef Z = ZForWriting(c);
  if (LINKAGE && iter > ADMBURNIN) {
    auto update = SINGLER ? UpdateZandSingleR : UpdateZandR;
    c.LinkageLike = update(Z, c.SiteProbs.data(), c.Q.data(), c.P.data(), c.Genotypes(),
                           c.R.data(), c.MapDistances.data(), iter, c.PhaseInfo.data(),
                           c.ZDraws(), c.PhaseModel.data(), nullptr, w.pool.get(),
                           &w.linkage);
    return;
  }
  // Q and P stay as they are until the sums, so the likelihood that they need comes from the
  // origin update's own cluster weights, or from a thread of the ring.
  bool like = OriginsGiveLike(c, iter);
  const int counts = CountsForNext(c, iter);
  c.like_pending = false;
  if (like && c.like_from_marginal) {
    // Formed by the marginal move; newer than any in flight.
    SettleAll(c);
    c.unsettled.OriginLike = c.marginal_like;
    like = false;
  } else if (like && c.overlap_like && w.like_ring.Depth() > 0 && OriginsOnPool(c)) {
    // The likelihood of this Q and P is formed beside the draws and the next updates, on the
    // thread of the ring after the last one started (once the likelihood it formed before is
    // in place). From the first likelihood on, the ring's threads are no longer the pool's.
    w.pool->SetActive(w.pool->Capacity() - w.like_ring.Depth());
    if (w.like_ring.Full()) SettleOldest(c);
    w.like_ring.Start(c.Genotypes(), c.Q.data(), c.P.data());
    c.like_pending = true;
    like = false;
  } else {
    // A likelihood formed here is newer than any in flight.
    SettleAll(c);
  }
  const double value = UpdateOriginsWithPlan(w.pool.get(), *w.origin_plan, Z, c.Q.data(),
                                             c.P.data(), c.Genotypes(), like, counts);
  NoteCounts(c, counts);
  if (like) c.unsettled.OriginLike = value;
}

void UpdateLambdas(Chain& c) {
  if (POPSPECIFICLAMBDA)
    UpdatePopLambda(c.P.data(), c.Lambda.data(), c.NumAlleles.data());
  else
    UpdateLambda(c.P.data(), c.Epsilon.data(), c.Lambda.data(), c.NumAlleles.data());
}

void UpdateCorrelatedFrequencies(Chain& c, int iter) {
  Workspace& w = c.work;
  if (DriftTuningActive()) {
    UpdateDriftTuned(c.P.data(), c.Epsilon.data(), c.Fst.data(), c.NumAlleles.data(),
                     c.Lambda[0], iter, c.drift, w.pool.get(), &w.drift);
    return;
  }
  UpdateEpsilon(c.P.data(), c.Epsilon.data(), c.Fst.data(), c.NumAlleles.data(), c.Lambda[0],
                w.pool.get());
  UpdateFst(c.Epsilon.data(), c.Fst.data(), c.P.data(), c.NumAlleles.data(), w.pool.get(),
            &w.drift);
}

void CollectSums(Chain& c, int iter) {
  if (OriginsGiveLike(c, iter)) {
    // A likelihood still being formed counts as 0 here and is added once it is formed.
    if (c.like_pending) c.work.like_ring.Newest().sums = true;
    DataCollectionGivenLike(c.Genotypes(), c.Q.data(), c.QSum.data(), c.P.data(),
                            c.PSum.data(), c.Fst.data(), c.FstSum.data(), c.NumAlleles.data(),
                            c.AncestDistCounts.data(), c.Alpha.data(), c.AlphaSum.data(),
                            c.RSum.data(), c.RSqSum.data(), &c.unsettled.CurrentLike,
                            &c.unsettled.LikeSum, &c.unsettled.LikeSqSum, c.R.data(),
                            c.Epsilon.data(), c.EpsilonSum.data(), c.LinkageLike,
                            c.Lambda.data(), c.LambdaSum.data(),
                            c.like_pending ? 0.0 : c.unsettled.OriginLike);
  } else {
    DataCollection(c.Genotypes(), c.Q.data(), c.QSum.data(), c.P.data(), c.PSum.data(),
                   c.Fst.data(), c.FstSum.data(), c.NumAlleles.data(),
                   c.AncestDistCounts.data(), c.Alpha.data(), c.AlphaSum.data(), c.RSum.data(),
                   c.RSqSum.data(), &c.unsettled.CurrentLike, &c.unsettled.LikeSum,
                   &c.unsettled.LikeSqSum, c.R.data(), c.Epsilon.data(), c.EpsilonSum.data(),
                   c.LinkageLike, c.Lambda.data(), c.LambdaSum.data());
  }
  if (PRINTQSD) AddSquares(c.Q.data(), c.QSqSum.data(), int64_t{NUMINDS} * MAXPOPS);
}

inline void Done(ChainStepHook hook, void* context, ChainStep step) {
  if (hook != nullptr) hook(context, step);
}

}  // namespace

const ChainLikes& Settled(Chain& c) {
  SettleAll(c);
  return c.unsettled;
}

CopiesRef ZForWriting(Chain& c) {
  c.allele_counts_match = c.line_counts_match = false;
  return c.ZBytes.empty() ? CopiesRef(c.Z.data()) : CopiesRef(c.ZBytes.data());
}

CopiesRef::Entry Chain::WritableOrigin(int64_t i, int64_t j, int64_t l) {
  return ZForWriting(*this)[GenoIndex(i, j, l)];
}

bool CompactLayoutWanted() {
  const char* layout = std::getenv("QUORVEN_LAYOUT");
  return layout == nullptr || std::strcmp(layout, "int") != 0;
}

void RunIteration(Chain& c, int iter, ChainStepHook hook, void* context) {
  UpdateFrequencies(c);
  Done(hook, context, kStepFreqs);

  UpdateAncestry(c, iter);
  Done(hook, context, kStepAncestry);

  // The marginal move sums the origins out, so it comes between the ancestry update and the
  // next draw of the origins, with nothing reading Z in between.
  if (MarginalQActive()) MoveAncestryMarginal(c, iter);
  Done(hook, context, kStepMarginalQ);

  UpdateOrigins(c, iter);
  Done(hook, context, kStepOrigins);

  if (INFERALPHA) {
    if (LocationPriorActive(iter) && !NOADMIX)
      UpdateAlphaLocation(c.Q.data(), c.Alpha.data(), c.location);
    else if (AlphaTuningActive())
      UpdateAlphaLog(c.Q.data(), c.Alpha.data(), c.Individuals.data(), iter, c.alpha_tuning);
    else
      UpdateAlpha(c.Q.data(), c.Alpha.data(), c.Individuals.data(), iter);
  }
  Done(hook, context, kStepAlpha);

  if (LocationPriorActive(iter)) UpdateLocationPrior(c.Q.data(), c.Alpha.data(), c.location);
  Done(hook, context, kStepLocation);

  if (INFERLAMBDA) UpdateLambdas(c);
  Done(hook, context, kStepLambda);

  if (FREQSCORR) UpdateCorrelatedFrequencies(c, iter);
  Done(hook, context, kStepFreqsCorr);

  if (iter + 1 > BURNIN) {
    CollectSums(c, iter);
    if (LOCPRIOR) CollectLocationSums(c.Q.data(), c.Alpha.data(), c.location);
  }
  else if (iter >= c.trend_start && iter < c.trend_start + c.trend_length) RecordTrend(c, iter);
  if (!c.overlap_like) SettleAll(c);
  Done(hook, context, kStepSums);
}
