// Progress rows on standard output while the chain runs: one row every UPDATEFREQ iterations,
// a column header repeated every tenth row, and the messages that mark the end of a burn-in.
#include "report/progress.h"

#include <cstdint>

#include "base/message.h"
#include "base/params.h"
#include "report/digits.h"
#include "report/divergence.h"
#include "report/membership.h"
#include "report/sums.h"

namespace {


// A count of zero or less prints nothing, and PrintBanner relies on this when its padding comes
// out negative.
void PrintSpaces(int count) {
  for (int s = 0; s < count; ++s) Message(" ");
}

// The final iteration gets no header. Otherwise the first row does, then each tenth row, counted
// from 0 before the burn-in ends and from BURNIN after it. With UPDATEFREQ 100 and BURNIN 1500
// that is 100, 1000, 2500, 3500. At BURNIN itself PrintUpdate prints the banner after the row.
bool HeaderDue(int rep) {
  if (rep == BURNIN + NUMREPS) return false;
  const int64_t every = 10 * static_cast<int64_t>(UPDATEFREQ);
  if (rep == UPDATEFREQ) return true;
  if (rep < BURNIN && rep % every == 0) return true;
  if (rep > BURNIN && (static_cast<int64_t>(rep) - BURNIN) % every == 0) return true;
  return false;
}

}  // namespace

// The columns must keep the order and conditions of the rows in PrintUpdate; a column added to one
// needs its match in the other.
void PrintBanner(int rep) {
  Message("\n");
  // The row prints rep at least five wide, so the header shifts only from six digits on: rep
  // 100000 gives one space.
  PrintSpaces(IntLog10(rep) - 4);
  Message(" Rep#:   ");
  if (LINKAGE && rep >= ADMBURNIN) Message(" r           ");
  if (PRINTLAMBDA) {
    if (POPSPECIFICLAMBDA)
      for (int k = 1; k <= MAXPOPS; ++k) Message("Lambda%d ", k);
    else
      Message("Lambda  ");
  }
  if (NOADMIX == 0 && NOALPHA == 0) {
    Message(" ");
    if (POPALPHAS)
      for (int k = 1; k <= MAXPOPS; ++k) Message("Alpha%d ", k);
    else
      Message("Alpha  ");
  }
  // Right-aligned over its values; without Alpha the header stands one character left of
  // the rows, as the columns after it do.
  if (LOCPRIOR) Message(NOADMIX == 0 && NOALPHA == 0 ? "     LocR  " : "      LocR ");
  if (FREQSCORR) {
    Message("   ");
    if (ONEFST)
      Message("Fst   ");
    else
      for (int k = 1; k <= MAXPOPS; ++k) Message(" F%d   ", k);
    Message(" ");
  } else {
    Message(" ");
  }
  if (PRINTKLD)
    for (int a = 1; a < MAXPOPS; ++a)
      for (int b = a + 1; b <= MAXPOPS; ++b) Message(" D%d,%d ", a, b);
  if (COMPUTEPROB) {
    Message("   Ln Like ");
    PrintSpaces(IntLog10(rep) - 8);
    // Shown from BURNIN on, ahead of the first estimate, because the banner printed there heads
    // the rows that follow.
    if (rep >= BURNIN) Message(" Est Ln P(D)");
  }
  Message("\n");
  MarkOrdinaryOutput();
}

// Burn-in messages come first, then the likelihoods, the header if due, and the row itself. The
// membership table and header must precede the row, which is built piece by piece on one line.
void PrintUpdate(int rep, CopiesView Genotype, const double* Alpha, const double* Fst,
                 const double* P, const double* Q, double CurrentLike, double LikeSum,
                 double LikeSqSum, const int* NumAlleles, const double* R, const double* Lambda,
                 const IndRecord* Individuals, double LinkageLike, double LocationR,
                 ThreadPool* pool) {
  const int64_t rep64 = rep;
  // The window is UPDATEFREQ iterations wide, so calls spaced UPDATEFREQ apart meet it once:
  // ADMBURNIN 250 with UPDATEFREQ 100 is announced at 300. An ADMBURNIN of 0 is never announced.
  const bool in_adm_window =
      ADMBURNIN > 0 && ADMBURNIN <= rep64 && rep64 < static_cast<int64_t>(ADMBURNIN) + UPDATEFREQ;

  // Covers a BURNIN that falls between two rows; a row exactly at BURNIN is left to the end of the
  // function, so the message is not doubled.
  if (BURNIN < rep64 && rep64 < static_cast<int64_t>(BURNIN) + UPDATEFREQ)
    Message("\nBURNIN completed");
  if (NOADMIX && in_adm_window) {
    Message("\nAdmixture Burnin complete.  Current alpha");
    if (POPALPHAS) {
      Message("s = ");
      for (int64_t k = 0; k < MAXPOPS; ++k) Message("%1.3f ", Alpha[k]);
    } else {
      Message(" = %1.3f ", Alpha[0]);
    }
    Message("\n\n");
  }
  if (LINKAGE && in_adm_window) {
    Message("\nNo recombination Burnin complete.  Current rec = %1.3f", CalculateRAverage(R));
    PrintBanner(rep);
  }

  // The likelihood of the current state and the estimate of ln P(D), shown under COMPUTEPROB.
  double like = 0.0, estimate = 0.0;
  // The estimate starts at the third iteration past the burn-in: with BURNIN 1000, at 1003.
  const bool show_estimate = COMPUTEPROB && rep64 > static_cast<int64_t>(BURNIN) + 2;
  if (COMPUTEPROB) {
    // Until the running likelihood of the model in use is taken over, the value is computed afresh
    // from Q and P. Under LINKAGE the switch comes at ADMBURNIN + 2, otherwise at BURNIN + 3.
    if (LINKAGE)
      like = (rep64 - 1 > ADMBURNIN) ? LinkageLike : CalcLike(Genotype, Q, P, pool);
    else
      like = (rep64 <= static_cast<int64_t>(BURNIN) + 2) ? CalcLike(Genotype, Q, P, pool)
                                                         : CurrentLike;
    if (show_estimate) estimate = EstLogProb(LikeSum, LikeSqSum, rep - BURNIN);
  }

  if (HeaderDue(rep)) {
    // Q is one iteration's ancestry, which suffices because the table prints only ratios.
    if (rep > 1 && PRINTQSUM && MAXPOPS > 1) PrintMembership(StandardOutput(), Q, Individuals);
    PrintBanner(rep);
  }

  Message("%5d:    ", rep);
  if (LINKAGE && rep >= ADMBURNIN) {
    // With SINGLER the first entry is printed directly instead of an average over R.
    if (SINGLER)
      Message("%1.09f  ", R[0]);
    else
      Message("%1.09f   ", CalculateRAverage(R));
  }
  if (PRINTLAMBDA) {
    if (POPSPECIFICLAMBDA)
      for (int64_t k = 0; k < MAXPOPS; ++k) Message("%1.2f    ", Lambda[k]);
    else
      Message("%1.2f    ", Lambda[0]);
  }
  if (NOADMIX == 0 && NOALPHA == 0) {
    if (POPALPHAS) {
      // Cluster numbers from 10 on are one digit wider in the header.
      for (int64_t k = 0; k < MAXPOPS; ++k) {
        Message("%1.3f  ", Alpha[k]);
        if (k >= 9) Message(" ");
      }
    } else {
      Message("%1.3f  ", Alpha[0]);
    }
  }
  if (LOCPRIOR) Message("%9.3f  ", LocationR);
  if (FREQSCORR) {
    Message("  ");
    if (ONEFST)
      Message("%1.3f ", Fst[0]);
    else
      for (int64_t k = 0; k < MAXPOPS; ++k) Message("%1.3f ", Fst[k]);
    Message("   ");
  } else {
    Message("  ");
  }
  if (PRINTKLD) PrintKLD(StandardOutput(), P, NumAlleles, 1, 0);
  if (COMPUTEPROB) {
    Message("  %.0f  ", like);
    if (show_estimate) Message("  %.0f ", estimate);
  }
  Message("\n");

  if (rep == BURNIN) {
    Message("\nBURNIN completed");
    PrintBanner(rep);
  }
  MarkOrdinaryOutput();
  // Without the flush, redirected output could sit in the buffer and rows would show up late.
  fflush(StandardOutput());
}
