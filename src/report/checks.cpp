// The banner, the checks of parameter combinations and the parameter echo.
#include "report/checks.h"

#include <cstdint>

#include "base/message.h"
#include "base/model.h"
#include "base/params.h"
#include "numeric/random.h"

// Vets the global parameters and writes the banner and parameter list. CheckParamCombinations
// stops the run through Message and Kill where settings contradict each other, and only warns
// where one is ineffective or doubtful. With LOCPRIOR it passes control to CheckLocationKeys,
// which vets the model first and the source of the locations second. Welcome and PrintAllParams
// change no parameter and write to whichever stream they are given.
void Welcome(FILE* stream) {
  FMessage(stream, "\n\n");
  FMessage(stream, "----------------------------------------------------\n");
  FMessage(stream, "QUORVEN by the QUORVEN authors\n");
  FMessage(stream, "             Code written and maintained by the QUORVEN authors\n");
  FMessage(stream, "          Admixture and population models, extended to\n");
  FMessage(stream, "       incorporate recombination breakpoints\n");
  FMessage(stream, "             Version %s\n", QUORVEN_VERSION);
  FMessage(stream, "----------------------------------------------------\n");
  FMessage(stream, "\n\n");
  fflush(stream);
}

// The tests run from top to bottom and a fatal one ends the run, so only the first fatal conflict
// is reported. Warnings for settings without effect come last, once the fatal tests have passed.
void CheckParamCombinations() {
  // LINES is the ploidy, echoed as PLOIDY: 1 and 2 pass here, 3 stops the run.
  if (LINES > 2 && USEPOPINFO == 1) {
    Message(" USEPOPINFO does not work for ploidy >2\n");
    Kill();
  }
  // Haploid data stop here as well as higher ploidies.
  if (PHASEINFO && LINES != 2) {
    Message("phase info is only applicable to diploid data!! \n");
    Kill();
  }
  // A MARKOVPHASE of -1 counts as not set. That matters only for unphased diploids with phase
  // information under LINKAGE; in other cases the unset value passes.
  if (LINES == 2 && PHASEINFO == 1 && PHASED == 0 && MARKOVPHASE == -1 && LINKAGE) {
    Message("You need to specify a phase model using the parameter MARKOVPHASE!! \n");
    Kill();
  }
  if (LINKAGE && PHASED == 0 && LINES != 2) {
    Message("unphased data only permitted for diploids!! \n");
    Kill();
  }
  // Past this point at most one of the two is set, so later messages that choose between the names
  // NOADMIX and LINKAGE name the right one.
  if (LINKAGE && NOADMIX) {
    Message("please choose the LINKAGE option or the NOADMIX option, but not both \n");
    Kill();
  }
  // Only a warning: the run goes on with both parameters inferred.
  if (INFERLAMBDA && FREQSCORR) {
    Message("Warning!, choosing both INFERLAMBDA and FREQSCORR parameters may leave the "
            "computer with insufficient information to estimate either parameter accurately \n");
  }
  if (NONPOLYMORPHICMARKERS > 0 && MARKERNAMES == 0) {
    Message("You are only allowed to have NONPOLYMORPHICMARKERS >0 if you also have "
            "MARKERNAMES");
    Kill();
  }
  // The one place where these checks change a parameter. The global itself is cleared, so code
  // that acts on SITEBYSITE has to run after this function to see the 0.
  if (LINKAGE == 0 && SITEBYSITE) {
    Message("SITEBYSITE is not currently implemented for no-linkage model\n");
    SITEBYSITE = 0;
  }
  // Equality is refused too: with BURNIN 500 an ADMBURNIN of 500 stops the run and 499 passes.
  // Without NOADMIX or LINKAGE the value is not tested.
  if ((NOADMIX || LINKAGE) && ADMBURNIN >= BURNIN) {
    Message("The ADMBURNIN should finish before the BURNIN!! \n");
    Kill();
  }
  if (PFROMPOPFLAGONLY && POPFLAG == 0) {
    Message("PFROMPOPFLAGONLY can only be turned on when the data file contains POPFLAG data\n");
    Kill();
  }
  // Called only under LOCPRIOR, because the function would otherwise stop runs over location keys
  // that are not in use.
  if (LOCPRIOR) CheckLocationKeys();
  // The further moves act on one model each; set for another they change nothing, which is
  // said rather than left to be found from the results.
  if (MARGINALQ && (NOADMIX || LINKAGE))
    Message("Warning: MARGINALQ has no effect with %s: the marginal ancestry move acts on the "
            "admixture model without linkage\n",
            NOADMIX ? "NOADMIX" : "LINKAGE");
  if (TUNEDRIFT && !FREQSCORR)
    Message("Warning: TUNEDRIFT has no effect without FREQSCORR: the tuned drift moves act on "
            "the correlated-frequency model\n");
  // Where both causes hold, the message names the missing INFERALPHA. LOCPRIOR counts as a cause
  // only under admixture, so with NOADMIX it draws no warning here.
  if (TUNEALPHA && (!INFERALPHA || (LOCPRIOR && !NOADMIX)))
    Message("Warning: TUNEALPHA has no effect %s: the tuned Alpha move acts on an inferred "
            "Alpha without the location prior's own update\n",
            !INFERALPHA ? "without INFERALPHA" : "with LOCPRIOR");
  if (EMANCHORS && EMSTARTS == 0)
    Message("Warning: EMANCHORS has no effect without EMSTARTS: it takes the best EM fit to the "
            "ends of its clusters\n");
  // EMKEEP has to lie strictly between 0 and EMSTARTS to select anything: with EMSTARTS 5, a value
  // of 4 is silent and 5 warns. The missing EMSTARTS is tested first so that the second message
  // can quote a real count.
  if (EMKEEP > 0 && EMSTARTS == 0)
    Message("Warning: EMKEEP has no effect without EMSTARTS: it takes on the best EM fits of a "
            "first screen\n");
  else if (EMKEEP > 0 && EMKEEP >= EMSTARTS)
    Message("Warning: EMKEEP has no effect at %d, not below EMSTARTS (%d): every EM fit takes "
            "EMSTEPS\n",
            EMKEEP, EMSTARTS);
  // The negated condition is the same range that the EMKEEP test accepts. With EMSTARTS 10, EMKEEP
  // 10 and EMSCREEN 5 both warnings appear; an EMSCREEN of 1 or less is silent.
  if (EMSCREEN > 1 && !(EMSTARTS > 0 && EMKEEP > 0 && EMKEEP < EMSTARTS))
    Message("Warning: EMSCREEN has no effect without a screen (EMSTARTS and EMKEEP below it): "
            "it sets the loci the EM fits are screened on\n");
  if (EMTOL > 0 && EMSTARTS == 0)
    Message("Warning: EMTOL has no effect without EMSTARTS: it ends an EM fit whose cycles gain "
            "too little\n");
  // With both set the message names NOADMIX alone.
  if (EMSTARTS > 0 && (NOADMIX || USEPOPINFO))
    Message("Warning: EMSTARTS has no effect with %s: the EM start fits the admixture model "
            "without population information\n",
            NOADMIX ? "NOADMIX" : "USEPOPINFO");
  if (LOCPRIOR && LOCGAMMA && NOADMIX)
    Message("Warning: LOCGAMMA has no effect with NOADMIX: without admixture the centre of the "
            "locations' cluster probabilities is always free\n");
}

// Reads the parameters without changing them, and returns normally only when the location keys can
// be used. Under LINKAGE it would stop even a run without locations, so the caller must test
// LOCPRIOR first.
void CheckLocationKeys() {
  if (LINKAGE) {
    Message("LOCPRIOR does not work with the linkage model (LINKAGE), whose ancestry update "
            "has a prior of its own; turn one of them off\n");
    Kill();
  }
  if (MARGINALQ) {
    Message("LOCPRIOR does not work with MARGINALQ, whose move proposes ancestry from the "
            "prior without locations; turn one of them off\n");
    Kill();
  }
  // NOADMIX is let through because there LOCGAMMA has no effect, which CheckParamCombinations
  // reports as a warning.
  if (LOCGAMMA && POPALPHAS && !NOADMIX) {
    Message("LOCGAMMA frees the centre of the locations' mean ancestry, which only one shared "
            "Alpha leaves open; with POPALPHAS 1 the centre is Alpha over its sum; turn one of "
            "them off\n");
    Kill();
  }
  // The population column replaces LOCCOL, so the early return leaves LOCCOL unchecked, whatever
  // its value.
  if (LOCISPOP) {
    if (POPDATA == 0) {
      Message("LOCISPOP takes the locations from the population column, but POPDATA is 0\n");
      Kill();
    }
    return;
  }
  // The columns of a data row, numbered from 1: the label, population and flag columns that
  // are present, then the extra columns (one more with a phenotype).
  const int64_t leading = (LABEL != 0) + (POPDATA != 0) + (POPFLAG != 0);
  // With LABEL and POPDATA but no POPFLAG, leading is 2; EXTRACOLS 2 and a phenotype then make
  // last 5, so LOCCOL may be 3 to 5. The sum is widened first so that a huge EXTRACOLS cannot
  // overflow it.
  const int64_t last = leading + static_cast<int64_t>(EXTRACOLS) + (PHENOTYPE != 0);
  if (LOCCOL <= leading || LOCCOL > last) {
    // When last equals leading there is no valid range to quote, hence the other message.
    if (last > leading)
      Message("LOCCOL is %d: the location must be one of the extra columns, %lld to %lld of "
              "a data row (or set LOCISPOP 1 to take the population column)\n",
              LOCCOL, static_cast<long long>(leading + 1), static_cast<long long>(last));
    else
      Message("LOCCOL is %d: the data rows have no extra column to hold the location "
              "(EXTRACOLS is %d); set LOCISPOP 1 to take the population column\n",
              LOCCOL, EXTRACOLS);
    Kill();
  }
  // A PHENOTYPECOL of -9 means the first column after the leading ones: with leading 2 that is
  // column 3, and a LOCCOL of 3 is then refused.
  const int64_t phenotype = PHENOTYPECOL == -9 ? leading + 1 : PHENOTYPECOL;
  if (PHENOTYPE && LOCCOL == phenotype) {
    Message("LOCCOL is %d, the column of the phenotype; the location needs a column of its "
            "own\n",
            LOCCOL);
    Kill();
  }
}

// Writes the globals as they stand at the time of the call, in a fixed order. Keys printed under a
// condition appear only when they are switched on, so their absence from the list means they were
// off or not in use.
void PrintAllParams(FILE* stream) {
  FMessage(stream, "Values of parameters used in quorven:\n");
  FMessage(stream, "DATAFILE=%s,\t", DATAFILE);
  FMessage(stream, "OUTFILE=%s,\t", OUTFILE);
  FMessage(stream, "NUMINDS=%d,\t", NUMINDS);
  FMessage(stream, "NUMLOCI=%d,\t", NUMLOCI);
  // The value echoed is ORIGMISSING, whereas the genotype counts compare with MISSING, so the two
  // names must not be swapped here.
  FMessage(stream, "MISSING=%d,\t", ORIGMISSING);
  FMessage(stream, "LABEL=%d,\t", LABEL);
  FMessage(stream, "POPDATA=%d,\t", POPDATA);
  FMessage(stream, "POPFLAG=%d,\t", POPFLAG);
  FMessage(stream, "PHENOTYPE=%d,\t", PHENOTYPE);
  FMessage(stream, "EXTRACOLS=%d,\t", EXTRACOLS);
  FMessage(stream, "MAXPOPS=%d,\t", MAXPOPS);
  FMessage(stream, "BURNIN=%d,\t", BURNIN);
  FMessage(stream, "NUMREPS=%d,\t", NUMREPS);
  FMessage(stream, "USEPOPINFO=%d,\t", USEPOPINFO);
  FMessage(stream, "INFERALPHA=%d,\t", INFERALPHA);
  FMessage(stream, "INFERLAMBDA=%d,\t", INFERLAMBDA);
  FMessage(stream, "POPSPECIFICLAMBDA=%d,\t", POPSPECIFICLAMBDA);
  FMessage(stream, "POPALPHAS=%d,\t", POPALPHAS);
  FMessage(stream, "COMPUTEPROB=%d,\t", COMPUTEPROB);
  FMessage(stream, "NOADMIX=%d,\t", NOADMIX);
  FMessage(stream, "ADMBURNIN=%d,\t", ADMBURNIN);
  FMessage(stream, "UPDATEFREQ=%d,\t", UPDATEFREQ);
  FMessage(stream, "PRINTLIKES=%d,\t", PRINTLIKES);
  FMessage(stream, "INTERMEDSAVE=%d,\t", INTERMEDSAVE);
  FMessage(stream, "PRINTKLD=%d,\t", PRINTKLD);
  FMessage(stream, "PRINTLAMBDA=%d,\t", PRINTLAMBDA);
  FMessage(stream, "ANCESTDIST=%d,\t", ANCESTDIST);
  FMessage(stream, "NUMBOXES=%d,\t", NUMBOXES);
  FMessage(stream, "ANCESTPINT=%1.5f,\t", ANCESTPINT);
  FMessage(stream, "GENSBACK=%d,\t", GENSBACK);
  FMessage(stream, "MIGRPRIOR=%1.5f,\t", MIGRPRIOR);
  FMessage(stream, "PRINTQHAT=%d,\t", PRINTQHAT);
  FMessage(stream, "PRINTQSUM=%d,\t", PRINTQSUM);
  FMessage(stream, "ALPHA=%1.4f,\t", ALPHA);
  FMessage(stream, "FREQSCORR=%d,\t", FREQSCORR);
  FMessage(stream, "FPRIORMEAN=%1.4f,\t", FPRIORMEAN);
  FMessage(stream, "FPRIORSD=%1.4f,\t", FPRIORSD);
  FMessage(stream, "ONEFST=%d,\t", ONEFST);
  FMessage(stream, "LAMBDA=%1.4f,\t", LAMBDA);
  FMessage(stream, "UNIFPRIORALPHA=%d,\t", UNIFPRIORALPHA);
  FMessage(stream, "ALPHAMAX=%1.4f,\t", ALPHAMAX);
  FMessage(stream, "ALPHAPRIORA=%1.4f,\t", ALPHAPRIORA);
  FMessage(stream, "ALPHAPRIORB=%1.4f,\t", ALPHAPRIORB);
  FMessage(stream, "ALPHAPROPSD=%1.4f,\t", ALPHAPROPSD);
  FMessage(stream, "STARTATPOPINFO=%d,\t", STARTATPOPINFO);
  FMessage(stream, "RANDOMIZE=%d,\t", RANDOMIZE);
  // With a seeded source the seed in use goes into the list as well, so that the run can be
  // repeated from its results file alone (SEED is a key of the parameter files).
  if (RANDOMIZE) FMessage(stream, "SEED=%u,\t", static_cast<unsigned>(LastRandomSeed()));
  FMessage(stream, "LINKAGE=%d,\t", LINKAGE);
  FMessage(stream, "METROFREQ=%d,\t", METROFREQ);
  FMessage(stream, "REPORTHITRATE=%d,\t", REPORTHITRATE);
  // The further moves change the chain, so a run that uses them says so; with both off the
  // list is as it always was.
  if (MARGINALQ) FMessage(stream, "MARGINALQ=%d,\t", MARGINALQ);
  if (TUNEDRIFT) FMessage(stream, "TUNEDRIFT=%d,\t", TUNEDRIFT);
  if (TUNEALPHA) FMessage(stream, "TUNEALPHA=%d,\t", TUNEALPHA);
  if (ADAPTBURNIN) FMessage(stream, "ADAPTBURNIN=%d,\tMAXBURNIN=%d,\t", ADAPTBURNIN, MAXBURNIN);
  if (EMSTARTS) FMessage(stream, "EMSTARTS=%d,\tEMSTEPS=%d,\t", EMSTARTS, EMSTEPS);
  if (EMANCHORS) FMessage(stream, "EMANCHORS=%d,\t", EMANCHORS);
  // The EM refinements are listed only together with EMSTARTS, without which
  // CheckParamCombinations calls them ineffective. An EMKEEP that is too large is still listed.
  if (EMSTARTS && EMKEEP) FMessage(stream, "EMKEEP=%d,\t", EMKEEP);
  if (EMSTARTS && EMSCREEN > 1) FMessage(stream, "EMSCREEN=%d,\t", EMSCREEN);
  if (EMSTARTS && EMTOL > 0.0) FMessage(stream, "EMTOL=%g,\t", EMTOL);
  // One source of the locations is listed, never both: LOCCOL is not consulted when LOCISPOP is
  // set, so printing it would mislead.
  if (LOCPRIOR) {
    FMessage(stream, "LOCPRIOR=%d,\t", LOCPRIOR);
    if (LOCISPOP)
      FMessage(stream, "LOCISPOP=%d,\t", LOCISPOP);
    else
      FMessage(stream, "LOCCOL=%d,\t", LOCCOL);
    if (LOCGAMMA) FMessage(stream, "LOCGAMMA=%d,\t", LOCGAMMA);
  }
  FMessage(stream, "MARKOVPHASE=%d,\t", MARKOVPHASE);
  FMessage(stream, "PHASED=%d,\t", PHASED);
  FMessage(stream, "PLOIDY=%d,\t", LINES);
  FMessage(stream, "PHASEINFO=%d\t", PHASEINFO);
  FMessage(stream, "\n[PELTA parameters]:    ");
  FMessage(stream, "NUMSIMSTATS=%d,\t", NUMSIMSTATS);
  FMessage(stream, "PHENOTYPECOL=%d,\t", PHENOTYPECOL);
  FMessage(stream, "POOLFREQ=%d,\t", POOLFREQ);
  FMessage(stream, "LOCUSxONLY=%d,\t", LOCUSxONLY);
  FMessage(stream, "EMERROR=%1.5f,\t", EMERROR);
  FMessage(stream, "MISSINGPHENO=%d,\t", MISSINGPHENO);
}
