// Program entry and run loop: start-up, the Markov chain and the final results.
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/message.h"
#include "base/params.h"
#include "chain/burnin.h"
#include "chain/chain.h"
#include "input/alleles.h"
#include "input/datafile.h"
#include "numeric/random.h"
#include "report/checks.h"
#include "report/progress.h"
#include "report/qfile.h"
#include "report/results.h"
#include "report/sums.h"
#include "report/terminal_progress.h"
#include "report/trend.h"
#include "sampler/kernels.h"

namespace {

void PrintUsage() {
  Message(
      "Usage: quorven [-m mainparams] [-e extraparams] [-i datafile] [-o outfile]\n"
      "               [-K clusters] [-L loci] [-N individuals] [-r numsimstats]\n"
      "               [-c phenotypecol] [-S seed] [-T threads] [-q 0|1]\n"
      "\n"
      "Reads the parameter files \"mainparams\" and \"extraparams\" from the working folder\n"
      "(or those named with -m and -e), then the data file they name, and runs the sampler.\n"
      "Options given on the command line override both parameter files:\n"
      "  -m NAME   main parameter file          -e NAME   extra parameter file\n"
      "  -i NAME   data file (INFILE)           -o NAME   output base name (OUTFILE)\n"
      "  -K N      MAXPOPS                      -L N      NUMLOCI\n"
      "  -N N      NUMINDS                      -r N      NUMSIMSTATS\n"
      "  -c N      PHENOTYPECOL                 -S N      SEED (with RANDOMIZE on)\n"
      "  -T N      THREADS: threads of the chain, 0 for every core (same results for any N)\n"
      "  -q 1      PRINTQSD: also write OUTFILE_qsd, the ancestry's standard deviations\n"
      "  -h, --help     this text             --version  the version\n"
      "Results: OUTFILE_f (final), OUTFILE_1, OUTFILE_2, ... (INTERMEDSAVE), OUTFILE_q\n"
      "(PRINTQHAT), OUTFILE_qsd (PRINTQSD).\n");
}

// The likelihood's values are read settled (see Settled).
int WriteResults(Chain& c, int rep, int final, int argc, char* argv[]) {
  LocationReport location;
  if (LOCPRIOR) {
    const LocationState& s = c.location;
    location.locations = s.locations;
    location.labels = s.labels.data();
    location.members = s.members.data();
    location.draws = s.draws;
    location.r_sum = s.r_sum;
    location.log_r_sum = s.log_r_sum;
    location.eta_sum = s.eta_sum.data();
    location.alpha_sum = NOADMIX ? nullptr : s.alpha_sum.data();
    location.gamma_sum = NOADMIX || (LOCGAMMA && !POPALPHAS) ? s.gamma_sum.data() : nullptr;
  }
  // The further moves' acceptance after the burn-in, when they are on.
  MoveAcceptance moves;
  if (MarginalQActive()) {
    moves.marginal_accepted = moves.marginal_proposed = 0;
    for (int64_t i = 0; i < NUMINDS; ++i) {
      moves.marginal_accepted += c.marginal.accepted[i];
      moves.marginal_proposed += c.marginal.proposed[i];
    }
  }
  if (DriftTuningActive()) {
    moves.ancestral_accepted = c.drift.epsilon_accepted;
    moves.ancestral_proposed = c.drift.epsilon_proposed;
    moves.drift_accepted = c.drift.fst_accepted;
    moves.drift_proposed = c.drift.fst_proposed;
  }
  if (AlphaTuningActive()) {
    moves.alpha_accepted = c.alpha_tuning.accepted;
    moves.alpha_proposed = c.alpha_tuning.proposed;
  }
  const bool moves_on = MarginalQActive() || DriftTuningActive() || AlphaTuningActive();
  const ChainLikes& likes = Settled(c);
  return OutPutResults(c.Genotypes(), rep, c.IntermedSaveFreq, c.Individuals.data(),
                       c.PSum.data(), c.QSum.data(), c.SiteProbs.data(), c.FstSum.data(),
                       c.AncestDistCounts.data(), c.PopInfoProbs.data(), likes.LikeSum,
                       likes.LikeSqSum, c.AlphaSum.data(), c.RSum.data(), c.RSqSum.data(),
                       c.NumAlleles.data(), c.Translation.data(), final, c.MarkerNames.data(),
                       c.EpsilonSum.data(), c.LambdaSum.data(), c.NonpolyAlleles.data(),
                       c.NonpolyNames.data(), argc, argv, LOCPRIOR ? &location : nullptr,
                       moves_on ? &moves : nullptr);
}

void PrintProgress(Chain& c, int rep) {
  const ChainLikes& likes = Settled(c);
  PrintUpdate(rep, c.Genotypes(), c.Alpha.data(), c.Fst.data(), c.P.data(), c.Q.data(),
              likes.CurrentLike, likes.LikeSum, likes.LikeSqSum, c.NumAlleles.data(), c.R.data(),
              c.Lambda.data(), c.Individuals.data(), c.LinkageLike,
              LOCPRIOR ? std::exp(c.location.log_r) : 0.0, c.work.pool.get());
}

// The whole run: start-up, the chain and the final results; gives the exit status.
int Run(int argc, char* argv[]) {
  for (int p = 1; p < argc; ++p) {
    if (strcmp(argv[p], "-h") == 0 || strcmp(argv[p], "--help") == 0) {
      PrintUsage();
      return FinishStandardOutput();
    }
    if (strcmp(argv[p], "--version") == 0) {
      Message("QUORVEN version %s\n", QUORVEN_RELEASE);
      return FinishStandardOutput();
    }
  }

  Chain c;  // the model state, owned here for the whole run
  c.compact = CompactLayoutWanted();

  Welcome(StandardOutput());
  MarkOrdinaryOutput();
  GetParams(argc, argv);
  CheckParamCombinations();

  if (!AllocateDataStage(c)) {
    Message("Error in assigning memory (not enough space?)\n");
    Kill();
  }
  StartThreads(c);
  // The reading of the data file and the allele counts run on the chain's threads too.
  // In the compact layout the genotypes are read a byte per copy, and widened into ints at
  // the first value that does not fit one.
  const GenotypeStore store = c.compact ? GenotypeStore(c.GenotypeBytes, c.Genotype)
                                        : GenotypeStore(c.Genotype.data());
  ReadInputFile(store, c.MapDistances.data(), c.MarkerNames.data(), c.Individuals.data(),
                c.PhaseInfo.data(), c.NonpolyAlleles.data(), c.NonpolyNames.data(),
                c.work.pool.get());
  MAXALLELES = FindMaxAlleles(c.Genotypes(), c.work.pool.get());
  // The recoded alleles 0 .. MAXALLELES - 1 must fit the byte layout as well.
  if (MAXALLELES > kMaxByteAlleles) store.Widen(c.work.pool.get());
  // One message and the closing line: the arrays go with the chain as the run ends, without a
  // trace of each release.
  if (!AllocateModelStage(c)) {
    Message("Error in assigning memory (not enough space?)\n");
    Kill();
  }

  // The seed in use is printed after the start lines, so that any run can be repeated.
  if (RANDOMIZE) {
    if (SEED >= 0)
      SeedRandom(static_cast<uint64_t>(SEED));
    else
      Randomize();
  }
  // A request for kernels that cannot be had leaves the widest there are, and says so.
  if (const char* problem = KernelFormProblem()) Message("WARNING: %s\n", problem);
  StartChain(c);
  // The likelihood of an iteration may be formed while the next one runs.
  c.overlap_like = true;

  Message("\n\n--------------------------------------\n\n");
  Message("Finished initialization; starting MCMC \n");
  Message("%d iterations + %d burnin\n\n", NUMREPS, BURNIN);
  if (RANDOMIZE)
    Message("Random seed: %u\n", SEED >= 0 ? static_cast<unsigned>(SEED)
                                           : static_cast<unsigned>(LastRandomSeed()));
  MarkOrdinaryOutput();

  if (ADAPTBURNIN)
    Message("Burn-in of at least %d and at most %d iterations: it ends at the first check, "
            "every %d iterations, that finds no trend\n",
            BURNIN, MAXBURNIN, BurnInStep(BURNIN));
  // With no series in the record the first check finds no trend for want of anything to test.
  if (ADAPTBURNIN && !c.trend_has_like && !TrendChecksAlpha() && !TrendChecksFst())
    Message("Warning: ADAPTBURNIN has nothing to check here (neither the ln likelihood, nor "
            "alpha, nor any Fst is recorded in the burn-in): it ends at BURNIN, %d iterations\n",
            BURNIN);

  // Under ADAPTBURNIN the burn-in, and so the run, grows while the chain still trends.
  long long total_iterations = static_cast<long long>(BURNIN) + NUMREPS;
  int rep = 0;
  for (long long it = 0; it < total_iterations; ++it) {
    const int iter = static_cast<int>(it);
    RunIteration(c, iter);
    rep = iter + 1;
    // Warnings on standard error; the message path clears a status line there first.
    if (rep == BURNIN && c.trend_length > 0 && !CheckBurnInEnd(c, rep))
      total_iterations = static_cast<long long>(BURNIN) + NUMREPS;
    if (c.IntermedSaveFreq != 0 && rep > BURNIN && (rep - BURNIN) % c.IntermedSaveFreq == 0 &&
        rep != total_iterations)
      WriteResults(c, rep, 0, argc, argv);
    if (PRINTLIKES)
      PrintLike(Settled(c).CurrentLike, iter, c.Genotypes(), c.Q.data(), c.P.data(),
                c.LinkageLike);
    if (rep % UPDATEFREQ == 0) PrintProgress(c, rep);
    TerminalProgress(rep, total_iterations);
  }
  if (rep % UPDATEFREQ != 0) PrintProgress(c, rep);

  // A final results file that could not be written completely ends the run with status 1, so
  // that a failed run never looks like a success.
  int failed = WriteResults(c, rep, 1, argc, argv);
  if (PRINTQSD) failed |= PrintQSpreadFile(rep, c.QSum.data(), c.QSqSum.data(), c.Individuals.data());
  const int lost = FinishStandardOutput();  // a lost standard output fails the run too
  return (failed || lost) ? 1 : 0;
}

}  // namespace

// A fatal error anywhere in the run has printed its message and the closing line; the process
// ends with its status.
int main(int argc, char* argv[]) {
  // A standard output whose reader has gone (quorven | head) is a lost standard output like a
  // full disk: the writes fail, the run goes on to write its results files, and ends with
  // status 1 and its message, instead of being killed halfway without a word.
  std::signal(SIGPIPE, SIG_IGN);
  // So is a file that reaches the limit on file sizes: the write fails and is reported as a
  // failed write, instead of the signal ending the run without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    return Run(argc, argv);
  } catch (const FatalRunError& error) {
    FinishStandardOutput();  // an error message that was lost is at least said on stderr
    return error.status;
  } catch (const std::bad_alloc&) {
    // Room asked for beyond the two allocation stages (the threads' rooms, a results file's
    // tables) that the machine cannot give: the same message as theirs.
    Message("Error in assigning memory (not enough space?)\n");
    try {
      Kill();
    } catch (const FatalRunError& error) {
      FinishStandardOutput();
      return error.status;
    }
  }
}
