// The results file: the final one (OUTFILE_f) and the intermediate ones (OUTFILE_1, ...),
// written in a fixed order of sections, with the end-of-run summaries on standard output.
#include "report/results.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>

#include "base/message.h"
#include "base/params.h"
#include "base/temp_file.h"
#include "numeric/helpers.h"
#include "report/trend.h"
#include "report/allele_freqs.h"
#include "report/checks.h"
#include "report/divergence.h"
#include "report/membership.h"
#include "report/qfile.h"
#include "report/sums.h"

// The name is built from the target name and the process id alone, so OpenOutputFile and
// CloseOutputFile each rebuild it instead of passing it along. In process 4711 the name "run_f"
// gives "run_f.tmp.4711". Both calls therefore need the same name and the same process, and one
// process cannot have two files open for one target.
std::string TemporaryOutputName(const char* name) {
  return std::string(name) + ".tmp." + std::to_string(static_cast<long>(getpid()));
}

// A caller must test the result for null before writing; PrintIndividualRows and OutPutResults
// both return 1 then. A file that was opened has to end in CloseOutputFile, because nothing
// appears under the final name until its rename.
FILE* OpenOutputFile(const char* name) {
  RemoveStaleTemporaries(name);
  FILE* file = CreateTemporaryFile(TemporaryOutputName(name));
  if (!file) Message("WARNING: Unable to open output file %s.\n", name);
  return file;
}

int CloseOutputFile(FILE* file, const char* name) {
  const std::string temp = TemporaryOutputName(name);
  // fflush first, so that a write the buffer still holds is seen by ferror.
  bool ok = fflush(file) == 0;
  ok = !ferror(file) && ok;
  // The fclose call stands to the left of && so that it runs even after a failed flush; with ok
  // first, the short circuit would leave the stream open. The rename below follows the close, so
  // the final name only ever receives a file whose last bytes were accepted.
  ok = fclose(file) == 0 && ok;
  if (ok && rename(temp.c_str(), name) != 0) ok = false;
  if (!ok) {
    // On this path the rename did not take place, so whatever was under the final name before is
    // still there.
    remove(temp.c_str());
    Message("WARNING: Unable to write output file %s.\n", name);
    return 1;
  }
  return 0;
}

// Counts over all LINES rows of individual i, so the result lies between 0 and LINES * NUMLOCI;
// PrintQ turns it into a percentage of that total.
int MissingInd(CopiesView Genotype, int i) {
  int count = 0;
  for (int64_t j = 0; j < LINES; ++j) {
    const CopiesView row = Genotype + GenoIndex(i, j, 0);
    for (int64_t l = 0; l < NUMLOCI; ++l)
      if (row[l] == MISSING) ++count;
  }
  return count;
}

void PrintMainParams(FILE* file, int rep, int argc, char* argv[]) {
  FMessage(file, "\n");
  // The loop starts at 0, so the program name is printed too, but only when at least one argument
  // follows it.
  if (argc > 1) {
    FMessage(file, "Command line arguments:   ");
    for (int w = 0; w < argc; ++w) FMessage(file, "%s ", argv[w]);
    FMessage(file, "\n");
  }
  FMessage(file, "Input File:    %s\n", DATAFILE);
  // The final results file is named on standard output only; within the file itself the line is
  // left out.
  if (file == StandardOutput()) FMessage(file, "Output File:   %s_f\n", OUTFILE);
  FMessage(file, "\n");
  FMessage(file, "Run parameters:\n");
  FMessage(file, "   %d individuals\n", NUMINDS);
  FMessage(file, "   %d loci\n", NUMLOCI);
  FMessage(file, "   %d populations assumed\n", MAXPOPS);
  FMessage(file, "   %d Burn-in period\n", BURNIN);
  // Under ADAPTBURNIN the line above gives the burn-in the chain actually ran.
  const BurnInEnd end = NotedBurnInEnd();
  // The lines about how the burn-in ended need a noted end as well as ADAPTBURNIN; without one,
  // end has nothing to report.
  if (ADAPTBURNIN && end.noted) {
    if (end.settled)
      FMessage(file, "   Burn-in ended when the chain no longer trended (at least %d, at most %d)\n",
               end.least, MAXBURNIN);
    else
      FMessage(file, "   Burn-in stopped at its most (at least %d, at most %d), still trending\n",
               end.least, MAXBURNIN);
  }
  // rep counts the burn-in too: with rep 30000 and BURNIN 10000 this prints 20000.
  FMessage(file, "   %d Reps\n", rep - BURNIN);
  if (USEPOPINFO) {
    FMessage(file, "USEPOPINFO turned on\n");
    FMessage(file, "MIGRPRIOR = %1.4f\n", MIGRPRIOR);
  }
  if (NOADMIX) FMessage(file, "NO ADMIXTURE model assumed\n");
  if (STARTATPOPINFO) FMessage(file, "STARTATPOPINFO turned on\n");
  if (RANDOMIZE == 0) FMessage(file, "RANDOMIZE turned off\n");
  FMessage(file, "\n");
}

// Turns the sums that DataCollection builds into means by dividing by n = rep - BURNIN. That is
// right only if one collection ran for each iteration after the burn-in, and rep must be above
// BURNIN, since n is a divisor. The conditions on the sections follow those under which the sums
// are filled, so a sum that was never added to is not shown as an estimate.
void PrintSums(FILE* file, int rep, double LikeSum, double LikeSqSum, const double* FstSum,
               const double* AlphaSum, const double* LambdaSum, const double* RSum,
               const double* RSqSum) {
  const int n = rep - BURNIN;
  const double dn = n;

  FMessage(file, "--------------------------------------------\n");
  if (COMPUTEPROB) {
    // The estimate of ln P(D) and the variance both rest on SampleVar, so with one or two draws
    // only the mean is printed.
    if (n <= 2) {
      FMessage(file, "Mean value of ln likelihood = %1.1f\n", LikeSum / dn);
    } else {
      FMessage(file, "Estimated Ln Prob of Data   = %1.1f\n", EstLogProb(LikeSum, LikeSqSum, n));
      FMessage(file, "Mean value of ln likelihood = %1.1f\n", LikeSum / dn);
      FMessage(file, "Variance of ln likelihood   = %1.1f\n", SampleVar(LikeSqSum, LikeSum, n));
    }
  }
  // Collect adds to AlphaSum only when NOADMIX and NOALPHA are both 0, hence the same test here.
  // Without POPALPHAS one alpha serves all clusters and entry 0 stands for it.
  if (NOADMIX == 0 && NOALPHA == 0 && MAXPOPS > 1) {
    if (POPALPHAS) {
      FMessage(file, "\n");
      for (int k = 1; k <= MAXPOPS; ++k)
        FMessage(file, "Mean value of alpha_%d       = %1.4f\n", k, AlphaSum[k - 1] / dn);
    } else {
      FMessage(file, "Mean value of alpha         = %1.4f\n", AlphaSum[0] / dn);
    }
  }
  if (INFERLAMBDA) {
    if (POPSPECIFICLAMBDA)
      for (int k = 1; k <= MAXPOPS; ++k)
        FMessage(file, "\nMean value of lambda%d       = %1.4f\n", k, LambdaSum[k - 1] / dn);
    else
      FMessage(file, "\nMean value of lambda        = %1.4f\n", LambdaSum[0] / dn);
  }
  if (LINKAGE) {
    if (SINGLER) {
      // With SINGLER one r is shared, so the entry of the first individual is enough. The
      // deviation is the root of the mean square minus the squared mean: draws 1 and 3 give RSum 4
      // and RSqSum 10, so 10/2 - 16/4 = 1 and the deviation is 1.
      const double mean = RSum[0] / dn;
      // Rounding can make the difference of nearly equal terms slightly negative.
      double var = RSqSum[0] / dn - RSum[0] * RSum[0] / (dn * dn);
      if (var < 0.0) var = 0.0;
      FMessage(file, "Mean value of r            = %1.4f\n", mean);
      FMessage(file, "Standard deviation of r    = %1.4f\n", std::sqrt(var));
    } else {
      // Here r differs between individuals, so the mean runs over individuals and draws: sums of
      // 20 and 40 for two individuals over 10 draws give 60 / 2 / 10 = 3.
      double total = 0.0;
      for (int64_t i = 0; i < NUMINDS; ++i) total += RSum[i];
      FMessage(file, "Mean value of r           = %1.4f\n", total / NUMINDS / dn);
    }
  }
  // UpdateSums fills FstSum only under FREQSCORR, so without it there is no mean to print. With
  // ONEFST entry 0 holds the shared value.
  if (FREQSCORR == 0) {
    FMessage(file, "Allele frequencies uncorrelated\n");
  } else if (ONEFST) {
    FMessage(file, "Mean value of Fst           = %1.4f\n", FstSum[0] / dn);
  } else {
    FMessage(file, "\n");
    for (int k = 1; k <= MAXPOPS; ++k)
      FMessage(file, "Mean value of Fst_%d         = %1.4f\n", k, FstSum[k - 1] / dn);
  }
  if (PFROMPOPFLAGONLY)
    FMessage(file, "Allele frequencies updated using individuals with POPFLAG=1 ONLY.\n");
  FMessage(file, "\n");
}

// Prints the row of an individual whose population is used as prior information: first the share
// of draws for its own population at g = 0, then for each other population the shares for g from 0
// to GENSBACK. pop counts from 1 and must lie in 1..MAXPOPS, because pop - 1 is used as an index
// unchecked; PrintQ tests this before the call.
void PrintGeogQ(FILE* file, int i, int pop, const double* PopInfoProbs, int rep) {
  const double n = static_cast<double>(rep) - BURNIN;
  const int t = pop - 1;
  const double own = PopInfoProbs[PopInfoIndex(i, t, 0)] / n;

  FMessage(file, "%1.3f | ", own);
  for (int k = 0; k < MAXPOPS; ++k) {
    if (k == t) continue;
    FMessage(file, "Pop %d: ", k + 1);
    for (int g = 0; g <= GENSBACK; ++g)
      FMessage(file, "%1.3f ", PopInfoProbs[PopInfoIndex(i, k, g)] / n);
    FMessage(file, " | ");
  }
  FMessage(file, " ");
  // More stars for less support for the given population.
  if (own < 0.1) FMessage(file, "*");
  // The three tests add up: own = 0.05 gets three stars, 0.2 gets two, 0.4 gets one, and 0.5 or
  // more gets none.
  if (own < 0.3) FMessage(file, "*");
  if (own < 0.5) FMessage(file, "*");
}

void PrintAncestDist(FILE* file, const int* AncestDistCounts, int i, int rep) {
  const int64_t n = static_cast<int64_t>(rep) - BURNIN;
  // Cutting off the fraction does not alter the test below, since s is whole: s > 12 and s > 12.5
  // hold for the same values of s.
  const int64_t lower = static_cast<int64_t>(n * (1 - ANCESTPINT) * 0.5);
  const double upper = n * (1 + ANCESTPINT) * 0.5;

  FMessage(file, "    ");
  for (int64_t k = 0; k < MAXPOPS; ++k) {
    const int* h = AncestDistCounts + AncestDistIndex(i, k, 0);
    // Each cluster's counts add up to n, one per collected iteration. With ANCESTPINT below 1
    // upper stays under n, so the interval is closed by the last box at the latest.
    int64_t s = 0;
    bool opened = false;
    for (int64_t b = 0; b < NUMBOXES; ++b) {
      s += h[b];
      if (!opened && s > lower) {
        FMessage(file, "(%1.3f,", static_cast<double>(b) / NUMBOXES);
        opened = true;
      }
      // A narrow interval may open and close in the same box.
      if (opened && s > upper) {
        // The interval opens at the left edge of its first box and closes at the right edge of its
        // last, so it covers both boxes whole.
        FMessage(file, "%1.3f) ", static_cast<double>(b + 1) / NUMBOXES);
        break;
      }
    }
  }
}

void PrintQ(FILE* file, CopiesView Genotype, int rep, const double* QSum,
            const IndRecord* Individuals, const int* AncestDistCounts,
            const double* PopInfoProbs) {
  const double n = static_cast<double>(rep) - BURNIN;
  // Widened before the multiplication, so that many loci times LINES cannot overflow an int.
  const int64_t copies = static_cast<int64_t>(NUMLOCI) * LINES;

  FMessage(file, "\n");
  FMessage(file, "Inferred ancestry of individuals:\n");
  if (USEPOPINFO) FMessage(file, "Probability of being from assumed population | prob of other pops\n");
  FMessage(file, "    ");
  if (LABEL) FMessage(file, " %8s", "Label");
  FMessage(file, " (%%Miss) ");
  if (POPDATA) FMessage(file, "Pop");
  if (USEPOPINFO == 0) {
    FMessage(file, ":  Inferred clusters");
    if (ANCESTDIST)
      FMessage(file, " (and %d%c probability intervals)", static_cast<int>(ANCESTPINT * 100),
               '%');
  }
  FMessage(file, "\n");

  for (int64_t i = 0; i < NUMINDS; ++i) {
    const IndRecord& ind = Individuals[i];
    FMessage(file, "%3d ", static_cast<int>(i + 1));
    if (LABEL) FMessage(file, "%8s ", ind.label);
    // The percentage is cut off, not rounded: 7 missing of 120 copies give 700 / 120 = 5. Without
    // any loci the result is 0 instead of a division by zero.
    const int64_t missing =
        copies > 0 ? static_cast<int64_t>(MissingInd(Genotype, static_cast<int>(i))) * 100 / copies
                   : 0;
    // Pads one-digit percentages so that the columns after them line up with the two-digit ones.
    if (missing <= 9) FMessage(file, " ");
    FMessage(file, "  (%d) ", static_cast<int>(missing));
    FMessage(file, "  ");
    if (POPDATA) FMessage(file, "%2d ", ind.pop);
    FMessage(file, ":  ");
    // The population-information row needs a population within the clusters; the prior
    // checks leave a set flag only on such individuals.
    if (USEPOPINFO && ind.popflag && ind.pop >= 1 && ind.pop <= MAXPOPS) {
      PrintGeogQ(file, static_cast<int>(i), ind.pop, PopInfoProbs, rep);
    } else {
      for (int64_t k = 0; k < MAXPOPS; ++k) FMessage(file, "%1.3f ", QSum[QIndex(i, k)] / n);
      if (ANCESTDIST) PrintAncestDist(file, AncestDistCounts, static_cast<int>(i), rep);
    }
    FMessage(file, "\n");
  }
}

// A count of 0 proposals means the move is on but was never tried; it gets its own wording because
// the rate would divide by zero. Otherwise 25 accepted of 100 prints 0.2500. The names in the
// table are padded to one width so that the equals signs line up.
void PrintMoveAcceptance(FILE* file, const MoveAcceptance& moves) {
  const struct {
    const char* name;
    int64_t accepted, proposed;
  } rows[] = {
      {"marginal ancestry move  ", moves.marginal_accepted, moves.marginal_proposed},
      {"ancestral-frequency move", moves.ancestral_accepted, moves.ancestral_proposed},
      {"drift moves on ln F     ", moves.drift_accepted, moves.drift_proposed},
      {"Alpha move on ln alpha  ", moves.alpha_accepted, moves.alpha_proposed},
  };
  for (const auto& row : rows) {
    if (row.proposed < 0) continue;
    if (row.proposed == 0)
      FMessage(file, "Acceptance rate of the %s = none proposed\n", row.name);
    else
      FMessage(file, "Acceptance rate of the %s = %1.4f (%lld of %lld)\n", row.name,
               static_cast<double>(row.accepted) / static_cast<double>(row.proposed),
               static_cast<long long>(row.accepted), static_cast<long long>(row.proposed));
  }
}

namespace {

// The summaries of a final run on standard output, in their fixed order. Gives 1 when a
// requested ancestry file could not be written.
int PrintFinalSummaries(CopiesView Genotype, int rep, const IndRecord* Individuals,
                        const double* QSum, const double* FstSum, const int* AncestDistCounts,
                        const double* PopInfoProbs, double LikeSum, double LikeSqSum,
                        const double* AlphaSum, const double* RSum, const double* RSqSum,
                        const double* LambdaSum, int argc, char* argv[]) {
  FILE* out = StandardOutput();
  int failed = 0;
  PrintQ(out, Genotype, rep, QSum, Individuals, AncestDistCounts, PopInfoProbs);
  // A failure is only noted here, so the remaining summaries are still printed and the caller
  // learns of it from the result.
  if (PRINTQHAT) failed |= PrintQFile(rep, QSum, Individuals);
  PrintMainParams(out, rep, argc, argv);
  PrintSums(out, rep, LikeSum, LikeSqSum, FstSum, AlphaSum, LambdaSum, RSum, RSqSum);
  PrintMembership(out, QSum, Individuals);
  return failed;
}

}  // namespace

int OutPutResults(CopiesView Genotype, int rep, int IntermedSaveFreq,
                  const IndRecord* Individuals, const double* PSum, const double* QSum,
                  const double* SiteProbs, const double* FstSum, const int* AncestDistCounts,
                  const double* PopInfoProbs, double LikeSum, double LikeSqSum,
                  const double* AlphaSum, const double* RSum, const double* RSqSum,
                  const int* NumAlleles, const int* Translation, int final,
                  const char* MarkerNames, const double* EpsilonSum, const double* LambdaSum,
                  const int* NonpolyAlleles, const char* NonpolyNames, int argc, char* argv[],
                  const LocationReport* location, const MoveAcceptance* moves) {
  // Intermediate files are numbered by the saves since the burn-in: rep 30000, BURNIN 10000 and a
  // frequency of 5000 give 20000 / 5000 = 4, so OUTFILE_4. With a frequency of 0 or less n itself
  // is the number, which avoids dividing by zero.
  const int n = rep - BURNIN;
  char name[TEXTLEN + 32];
  if (final)
    snprintf(name, sizeof name, "%s_f", OUTFILE);
  else
    snprintf(name, sizeof name, "%s_%d", OUTFILE, IntermedSaveFreq > 0 ? n / IntermedSaveFreq : n);

  FILE* file = OpenOutputFile(name);
  if (!file) {
    // The estimates of a finished run still reach standard output, and the run reports the
    // failure through its exit status.
    if (final) {
      Message("\nMCMC completed\n");
      PrintFinalSummaries(Genotype, rep, Individuals, QSum, FstSum, AncestDistCounts,
                          PopInfoProbs, LikeSum, LikeSqSum, AlphaSum, RSum, RSqSum, LambdaSum,
                          argc, argv);
    }
    return 1;
  }

  int failed = 0;
  Welcome(file);
  if (final) Message("\nMCMC completed\n");
  PrintMainParams(file, rep, argc, argv);
  PrintMembership(file, QSum, Individuals);
  PrintKLD(file, PSum, NumAlleles, n, 1);
  PrintSums(file, rep, LikeSum, LikeSqSum, FstSum, AlphaSum, LambdaSum, RSum, RSqSum);
  if (moves != nullptr) PrintMoveAcceptance(file, *moves);
  if (location != nullptr) PrintLocationPrior(file, *location);
  PrintQ(file, Genotype, rep, QSum, Individuals, AncestDistCounts, PopInfoProbs);
  PrintP(file, rep, Genotype, PSum, Translation, NumAlleles, EpsilonSum, MarkerNames);
  if (NONPOLYMORPHICMARKERS > 0) PrintNonpolymorphicP(file, NonpolyAlleles, NonpolyNames);
  if (final) {
    // This writes to standard output and the ancestry file while the results file is still open
    // under its temporary name, so those outputs do not depend on whether the close below
    // succeeds.
    failed |= PrintFinalSummaries(Genotype, rep, Individuals, QSum, FstSum, AncestDistCounts,
                                  PopInfoProbs, LikeSum, LikeSqSum, AlphaSum, RSum, RSqSum,
                                  LambdaSum, argc, argv);
    if (SITEBYSITE) PrintSiteBySite(file, SiteProbs, rep, MarkerNames, Individuals);
  }
  PrintAllParams(file);

  // If only the ancestry file failed, the results file is still complete: its message is printed
  // and failed carries the 1 to the caller.
  if (CloseOutputFile(file, name) != 0) return 1;
  if (final) Message("Final results printed to file %s\n\n", name);
  return failed;
}
