// Program entry and run loop: start-up, the Markov chain and the final results.
#include <sys/sysinfo.h>

#include <cstdio>
#include <cstring>
#include <limits>

#include "init/initialize.h"
#include "input/alleles.h"
#include "input/datafile.h"
#include "linkage/linkage_updates.h"
#include "numeric/random.h"
#include "report/progress.h"
#include "report/qfile.h"
#include "report/results.h"
#include "report/sums.h"
#include "run/checks.h"
#include "run/message.h"
#include "run/model.h"
#include "run/params.h"
#include "sampler/alpha.h"
#include "sampler/ancestry.h"
#include "sampler/freqs.h"
#include "sampler/freqscorr.h"
#include "sampler/lambda.h"
#include "sampler/origins.h"

namespace {

// The text goes out as Message's format string, so a percent sign added to it would have to be
// doubled. Nothing here ends the run; main returns 0 after the call.
void PrintUsage() {
  Message(
      "Usage: quorven [-m mainparams] [-e extraparams] [-i datafile] [-o outfile]\n"
      "               [-K clusters] [-L loci] [-N individuals] [-r numsimstats]\n"
      "               [-c phenotypecol] [-S seed]\n"
      "\n"
      "Reads the parameter files \"mainparams\" and \"extraparams\" from the working folder\n"
      "(or those named with -m and -e), then the data file they name, and runs the sampler.\n"
      "Options given on the command line override both parameter files:\n"
      "  -m NAME   main parameter file          -e NAME   extra parameter file\n"
      "  -i NAME   data file (INFILE)           -o NAME   output base name (OUTFILE)\n"
      "  -K N      MAXPOPS                      -L N      NUMLOCI\n"
      "  -N N      NUMINDS                      -r N      NUMSIMSTATS\n"
      "  -c N      PHENOTYPECOL                 -S N      SEED (with RANDOMIZE on)\n"
      "  -h, --help     this text             --version  the version\n"
      "Results: OUTFILE_f (final), OUTFILE_1, OUTFILE_2, ... (INTERMEDSAVE), OUTFILE_q\n"
      "(PRINTQHAT).\n");
}

// The machine's memory, swap included, in bytes.
int64_t MemoryBudget() {
  // The word struct is needed: the function sysinfo has the same name and hides the type.
  struct sysinfo info;
  // Without a figure from the system the budget becomes the largest int64_t, so Stage then turns
  // down just sizes that overflow or that the allocator refuses.
  if (sysinfo(&info) != 0) return std::numeric_limits<int64_t>::max();
  // The totals are counted in blocks of mem_unit bytes and are widened before the multiplication.
  // For example, 4,194,304 blocks of 4,096 bytes give 17,179,869,184 bytes, which is 16 GiB.
  return (static_cast<int64_t>(info.totalram) + static_cast<int64_t>(info.totalswap)) *
         static_cast<int64_t>(info.mem_unit);
}

// Bytes of the model state sized so far.
int64_t model_bytes = 0;

// Sizes one array for the run, noting a failure; a size that overflows counts as a failure.
// The arrays come zero-filled from calloc, whose pages cost nothing until written, so a model
// state far larger than the machine could still be allocated and the run would die only once
// the chain writes it; a model state that cannot fit in the memory counts as a failure too.
template <class T>
void Stage(ModelArray<T>& array, std::initializer_list<int64_t> dims, bool& ok) {
  // A static of a template exists once per element type, so the system is asked once for each T.
  // The running total model_bytes lies outside the template and is shared by all types.
  static const int64_t budget = MemoryBudget();
  bool size_ok = true;
  const int64_t n = CheckedProduct(dims, size_ok);
  const int64_t bytes = CheckedProduct({n, static_cast<int64_t>(sizeof(T))}, size_ok);
  // The new size is compared with what is left of the budget, because adding it to model_bytes
  // first could overflow. With a budget of 16 and 10 in use, a request for 7 is refused since 7 >
  // 6.
  if (size_ok && bytes > budget - model_bytes) size_ok = false;
  // A refused size never reaches AllocateArray. ok is only ever lowered here and never set back to
  // true, so a caller can run a whole stage of calls and test ok once at its end.
  if (!size_ok || !AllocateArray(array, n)) {
    ok = false;
    return;
  }
  // Counted after the allocation has succeeded, so arrays that failed take nothing from the
  // budget.
  model_bytes += bytes;
}

}  // namespace

int main(int argc, char* argv[]) {
  // These options are looked for before GetParams, so they answer without any parameter file being
  // read, and the first one found in argument order wins.
  for (int p = 1; p < argc; ++p) {
    if (strcmp(argv[p], "-h") == 0 || strcmp(argv[p], "--help") == 0) {
      PrintUsage();
      return 0;
    }
    if (strcmp(argv[p], "--version") == 0) {
      Message("QUORVEN version %s\n", QUORVEN_VERSION);
      return 0;
    }
  }

  // Model state, all owned here for the whole run.
  ModelArray<double> MapDistances, PhaseInfo, Lambda, LambdaSum;
  // Arrays sized under a condition (PhaseModel, the Nonpoly pair, EpsilonSum, SiteProbs,
  // AncestDistCounts, PopInfoProbs) stay unsized when their option is off. Their data() is still
  // passed on, so code that receives it has to test the same option before using it.
  ModelArray<int> PhaseModel, Genotype, NonpolyAlleles;
  ModelArray<char> MarkerNames, NonpolyNames;
  ModelArray<IndRecord> Individuals;
  ModelArray<int> Translation, NumAlleles, Z, ZDraw, AncestDistCounts;
  ModelArray<double> Q, P, R, RSum, RSqSum, Epsilon, EpsilonSum, Fst, PSum, QSum, SiteProbs,
      FstSum, Alpha, AlphaSum, PopInfoProbs;
  // CurrentLike keeps this 0 through the burn-in, since the collection step after it is the one
  // call that is given its address. LinkageLike likewise stays 0 until the linkage origin update
  // first runs.
  double LikeSum = 0.0, LikeSqSum = 0.0, CurrentLike = 0.0, LinkageLike = 0.0;
  // The likelihood given Q and P formed by the origin update of the iteration under way.
  double OriginLike = 0.0;
  int IntermedSaveFreq = 0;

  Welcome(StandardOutput());
  // The parameters have to be in place before the first Stage call, whose dimensions (NUMLOCI,
  // NUMINDS, MAXPOPS and others) are taken from them.
  GetParams(argc, argv);
  CheckParamCombinations();

  // First allocation stage, before the data file is read.
  bool ok = true;
  Stage(MapDistances, {NUMLOCI}, ok);
  Stage(PhaseInfo, {NUMINDS, NUMLOCI}, ok);
  if (LINES == 2 && PHASED == 0) {
    Stage(PhaseModel, {NUMINDS}, ok);
    // Each individual starts with 1 when MARKOVPHASE is 0 and with 0 otherwise. The array exists
    // only for unphased data of two lines per individual.
    for (int& model : PhaseModel) model = (MARKOVPHASE == 0) ? 1 : 0;
  }
  Stage(Lambda, {MAXPOPS}, ok);
  Stage(LambdaSum, {MAXPOPS}, ok);
  Stage(MarkerNames, {NUMLOCI, MARKERLEN}, ok);
  Stage(Genotype, {NUMINDS, LINES, NUMLOCI}, ok);
  if (NONPOLYMORPHICMARKERS > 0) {
    Stage(NonpolyAlleles, {NONPOLYMORPHICMARKERS}, ok);
    Stage(NonpolyNames, {NONPOLYMORPHICMARKERS, MARKERLEN}, ok);
  }
  Stage(Individuals, {NUMINDS}, ok);
  if (!ok) {
    Message("Error in assigning memory (not enough space?)\n");
    Kill();
  }

  ReadInputFile(Genotype.data(), MapDistances.data(), MarkerNames.data(), Individuals.data(),
                PhaseInfo.data(), NonpolyAlleles.data(), NonpolyNames.data());
  // This must follow the reading of the genotypes and precede the second stage: Translation, P,
  // PSum and both Epsilon arrays have MAXALLELES as a dimension.
  MAXALLELES = FindMaxAlleles(Genotype.data());

  // Second allocation stage, sized by MAXALLELES.
  const int64_t boxes = NUMBOXES;
  Stage(Translation, {NUMLOCI, MAXALLELES}, ok);
  Stage(NumAlleles, {NUMLOCI}, ok);
  Stage(Z, {NUMINDS, LINES, NUMLOCI}, ok);
  Stage(ZDraw, {NUMINDS, LINES, NUMLOCI}, ok);
  Stage(Q, {NUMINDS, MAXPOPS}, ok);
  Stage(P, {NUMLOCI, MAXPOPS, MAXALLELES}, ok);
  Stage(R, {NUMINDS}, ok);
  Stage(RSum, {NUMINDS}, ok);
  Stage(RSqSum, {NUMINDS}, ok);
  Stage(Epsilon, {NUMLOCI, MAXALLELES}, ok);
  if (FREQSCORR) Stage(EpsilonSum, {NUMLOCI, MAXALLELES}, ok);
  Stage(Fst, {MAXPOPS}, ok);
  Stage(PSum, {NUMLOCI, MAXPOPS, MAXALLELES}, ok);
  Stage(QSum, {NUMINDS, MAXPOPS}, ok);
  if (SITEBYSITE) {
    // Unphased linkage data need MAXPOPS * MAXPOPS values for each individual and locus, other
    // data LINES * MAXPOPS. With 3 clusters and 2 lines that is 9 against 6, so code that indexes
    // SiteProbs has to choose its layout by this same condition.
    if (LINKAGE && !PHASED)
      Stage(SiteProbs, {NUMINDS, MAXPOPS, NUMLOCI, MAXPOPS}, ok);
    else
      Stage(SiteProbs, {NUMINDS, LINES, NUMLOCI, MAXPOPS}, ok);
  }
  Stage(FstSum, {MAXPOPS}, ok);
  Stage(Alpha, {MAXPOPS}, ok);
  Stage(AlphaSum, {MAXPOPS}, ok);
  if (ANCESTDIST) Stage(AncestDistCounts, {NUMINDS, MAXPOPS, boxes}, ok);
  // The last dimension is one more than GENSBACK, so GENSBACK = 2 gives 3 values per individual
  // and cluster. The int64_t one makes the addition 64-bit.
  if (USEPOPINFO) Stage(PopInfoProbs, {NUMINDS, MAXPOPS, GENSBACK + int64_t{1}}, ok);
  if (!ok) {
    Message("Error in assigning memory (not enough space?)\n");
    FreeAll(Genotype, MapDistances, MarkerNames, Individuals, Translation, NumAlleles, Z, ZDraw,
            Q, P, Epsilon, Fst, PSum, QSum, SiteProbs, FstSum, AncestDistCounts, PopInfoProbs,
            R, RSum, RSqSum);
    Kill();
  }

  // The seed in use is printed after the start lines, so that any run can be repeated.
  if (RANDOMIZE) {
    // Zero counts as a given seed; a negative SEED asks for one from Randomize, which
    // LastRandomSeed reports below. Seeding stands ahead of Initialization and the chain so that
    // it covers their random draws.
    if (SEED >= 0)
      SeedRandom(static_cast<uint64_t>(SEED));
    else
      Randomize();
  }

  // Besides the arrays, this receives the addresses of the likelihood sums and of
  // IntermedSaveFreq, which the loop below reads as the interval between intermediate results.
  Initialization(Genotype.data(), Individuals.data(), Translation.data(), NumAlleles.data(),
                 Z.data(), Epsilon.data(), EpsilonSum.data(), Fst.data(), PSum.data(),
                 QSum.data(), SiteProbs.data(), FstSum.data(), AncestDistCounts.data(),
                 PopInfoProbs.data(), Alpha.data(), AlphaSum.data(), RSum.data(),
                 RSqSum.data(), &LikeSum, &LikeSqSum, &IntermedSaveFreq, R.data(),
                 Lambda.data(), LambdaSum.data(), PhaseInfo.data());

  Message("\n\n--------------------------------------\n\n");
  Message("Finished initialization; starting MCMC \n");
  Message("%d iterations + %d burnin\n\n", NUMREPS, BURNIN);
  if (RANDOMIZE)
    Message("Random seed: %u\n", SEED >= 0 ? static_cast<unsigned>(SEED)
                                           : static_cast<unsigned>(LastRandomSeed()));

  const long long total_iterations = static_cast<long long>(BURNIN) + NUMREPS;
  // Declared outside the loop because the last progress report and the final results need it. It
  // stays 0 if there are no iterations.
  int rep = 0;
  for (long long it = 0; it < total_iterations; ++it) {
    const int iter = static_cast<int>(it);
    // One sweep of the sampler: P is drawn from the origins Z of the previous sweep, then Q, then
    // Z from the new P and Q, and after them the parameters of their priors. Moving a step changes
    // which values the later ones are conditioned on.
    UpdateP(P.data(), Epsilon.data(), Fst.data(), NumAlleles.data(), Genotype.data(), Z.data(),
            Lambda.data(), Individuals.data());

    // This test includes ADMBURNIN while the one for the origins below excludes it. With ADMBURNIN
    // = 500, iterations 0 to 499 use UpdateQ and UpdateZ, iteration 500 pairs
    // UpdateQMetroRecombine with UpdateZ, and the linkage origin updates begin at 501.
    if (LINKAGE && iter >= ADMBURNIN)
      UpdateQMetroRecombine(Genotype.data(), Q.data(), P.data(), Alpha.data(), iter,
                            Individuals.data(), MapDistances.data(), R.data(), PhaseInfo.data(),
                            PhaseModel.data());
    else
      UpdateQ(Genotype.data(), Q.data(), P.data(), Z.data(), Alpha.data(), iter,
              Individuals.data(), PopInfoProbs.data());

    if (LINKAGE && iter > ADMBURNIN) {
      if (SINGLER)
        LinkageLike = UpdateZandSingleR(Z.data(), SiteProbs.data(), Q.data(), P.data(),
                                        Genotype.data(), R.data(), MapDistances.data(), iter,
                                        PhaseInfo.data(), ZDraw.data(), PhaseModel.data());
      else
        LinkageLike = UpdateZandR(Z.data(), SiteProbs.data(), Q.data(), P.data(),
                                  Genotype.data(), R.data(), MapDistances.data(), iter,
                                  PhaseInfo.data(), ZDraw.data(), PhaseModel.data());
    } else if (!LINKAGE && COMPUTEPROB && iter + 1 > BURNIN) {
      // Q and P stay as they are until the sums below, so the likelihood that they need comes
      // from the origin update's own cluster weights.
      OriginLike = UpdateZAndLike(Z.data(), Q.data(), P.data(), Genotype.data());
    } else {
      // Reached in the early linkage iterations, and without linkage during the burn-in or when
      // COMPUTEPROB is off. OriginLike is left alone here; without linkage and with COMPUTEPROB
      // on, it is fresh in every iteration that is collected, as iter + 1 > BURNIN is the same
      // test as rep > BURNIN below.
      UpdateZ(Z.data(), Q.data(), P.data(), Genotype.data());
    }

    if (INFERALPHA) UpdateAlpha(Q.data(), Alpha.data(), Individuals.data(), iter);
    if (INFERLAMBDA) {
      if (POPSPECIFICLAMBDA)
        UpdatePopLambda(P.data(), Lambda.data(), NumAlleles.data());
      else
        UpdateLambda(P.data(), Epsilon.data(), Lambda.data(), NumAlleles.data());
    }
    if (FREQSCORR) {
      // Epsilon goes first, so UpdateFst works with the values just drawn. Only the first entry of
      // Lambda is used for it.
      UpdateEpsilon(P.data(), Epsilon.data(), Fst.data(), NumAlleles.data(), Lambda[0]);
      UpdateFst(Epsilon.data(), Fst.data(), P.data(), NumAlleles.data());
    }

    // rep counts finished iterations from 1, while iter counts from 0. With BURNIN = 1000 the
    // first iteration collected has iter 1000 and rep 1001.
    rep = iter + 1;
    if (rep > BURNIN)
      DataCollectionGivenLike(Genotype.data(), Q.data(), QSum.data(), P.data(), PSum.data(),
                              Fst.data(), FstSum.data(), NumAlleles.data(),
                              AncestDistCounts.data(), Alpha.data(), AlphaSum.data(),
                              RSum.data(), RSqSum.data(), &CurrentLike, &LikeSum, &LikeSqSum,
                              R.data(), Epsilon.data(), EpsilonSum.data(), LinkageLike,
                              Lambda.data(), LambdaSum.data(), OriginLike);

    // The test against 0 has to come first, as it guards the remainder. With BURNIN = 1000,
    // NUMREPS = 5000 and an interval of 1000, results are saved at rep 2000, 3000, 4000 and 5000;
    // rep 6000 is left to the final call after the loop.
    if (IntermedSaveFreq != 0 && rep > BURNIN && (rep - BURNIN) % IntermedSaveFreq == 0 &&
        rep != total_iterations)
      OutPutResults(Genotype.data(), rep, IntermedSaveFreq, Individuals.data(), PSum.data(),
                    QSum.data(), SiteProbs.data(), FstSum.data(), AncestDistCounts.data(),
                    PopInfoProbs.data(), LikeSum, LikeSqSum, AlphaSum.data(), RSum.data(),
                    RSqSum.data(), NumAlleles.data(), Translation.data(), 0, MarkerNames.data(),
                    EpsilonSum.data(), LambdaSum.data(), NonpolyAlleles.data(),
                    NonpolyNames.data(), argc, argv);

    if (PRINTLIKES)
      PrintLike(CurrentLike, iter, Genotype.data(), Q.data(), P.data(), LinkageLike);

    if (rep % UPDATEFREQ == 0)
      PrintUpdate(rep, Genotype.data(), Alpha.data(), Fst.data(), P.data(), Q.data(),
                  CurrentLike, LikeSum, LikeSqSum, NumAlleles.data(), R.data(), Lambda.data(),
                  Individuals.data(), LinkageLike);
  }

  // Reports the end state when the loop did not just do so: with 6050 iterations and UPDATEFREQ =
  // 100 its last report was at 6000. A run without iterations has rep 0 and prints nothing here.
  if (rep % UPDATEFREQ != 0)
    PrintUpdate(rep, Genotype.data(), Alpha.data(), Fst.data(), P.data(), Q.data(), CurrentLike,
                LikeSum, LikeSqSum, NumAlleles.data(), R.data(), Lambda.data(),
                Individuals.data(), LinkageLike);

  // A final results file that could not be written completely ends the run with status 1, so
  // that a failed run never looks like a success.
  int failed = OutPutResults(Genotype.data(), rep, IntermedSaveFreq, Individuals.data(),
                             PSum.data(), QSum.data(), SiteProbs.data(), FstSum.data(),
                             AncestDistCounts.data(), PopInfoProbs.data(), LikeSum, LikeSqSum,
                             AlphaSum.data(), RSum.data(), RSqSum.data(), NumAlleles.data(),
                             Translation.data(), 1, MarkerNames.data(), EpsilonSum.data(),
                             LambdaSum.data(), NonpolyAlleles.data(), NonpolyNames.data(), argc,
                             argv);
  fflush(StandardOutput());
  return failed ? 1 : 0;
}
