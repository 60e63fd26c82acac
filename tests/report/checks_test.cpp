// Banner, the parameter combination rules and the parameter echo.
#include <gtest/gtest.h>

#include <string>

#include "base/message.h"
#include "base/model.h"
#include "base/params.h"
#include "numeric/random.h"
#include "report/checks.h"
#include "support/scoped_params.h"
#include "support/support.h"

namespace {

// The wording of title and credits is left open: only the start of the title and the indentation
// of the credits are checked, while the rules, the completing line and the version must match to
// the character.
TEST(Welcome, Layout) {
  std::string banner = CaptureStream([](FILE* f) { Welcome(f); });
  const std::string rule = "----------------------------------------------------\n";
  ASSERT_EQ(banner.substr(0, 2), "\n\n");
  EXPECT_EQ(banner.substr(2, rule.size()), rule);
  std::string title = banner.substr(2 + rule.size());
  EXPECT_EQ(title.rfind("QUORVEN", 0), 0u);
  // Credit lines indented by 13 and 10 spaces, then the completing line and the version.
  std::vector<std::string> lines;
  // Splitting starts after the two leading newlines, so lines[0] is the rule, lines[1] the title,
  // lines[2] and lines[3] the credits and lines[6] the closing rule. Each line must end in a
  // newline for the split to move on.
  size_t start = 2;
  while (start < banner.size()) {
    size_t end = banner.find('\n', start);
    lines.push_back(banner.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_GE(lines.size(), 8u);
  // The fourteenth character is compared with itself, so this pins only the 13 spaces before it;
  // the next check, that it is not a space, makes the indentation exactly 13.
  EXPECT_EQ(lines[2].substr(0, 14), std::string(13, ' ') + lines[2][13]);
  EXPECT_NE(lines[2][13], ' ');
  EXPECT_EQ(lines[3].substr(0, 10), std::string(10, ' '));
  EXPECT_NE(lines[3][10], ' ');
  EXPECT_EQ(lines[4], "       incorporate recombination breakpoints");
  EXPECT_EQ(lines[5], "             Version 2.0 (July 2001)");
  EXPECT_EQ(lines[6] + "\n", rule);
  EXPECT_EQ(banner.substr(banner.size() - 2 - rule.size()), rule + "\n\n");
}

// Baseline that passes the rules without a message. Parameters are globals, so each case calls
// this first to drop what the case before it set. ADMBURNIN 500 lies below BURNIN 1000, and
// POPFLAG 1 keeps the flag rule from firing.
void SetValidCombination() {
  PresetValues();
  LINES = 2;
  BURNIN = 1000;
  ADMBURNIN = 500;
  POPFLAG = 1;
}

// One rule: set changes the baseline just enough to break it. Captureless lambdas convert to the
// plain function pointer, which suffices because they touch globals only.
struct FatalRule {
  const char* name;
  void (*set)();
  const char* message;
};

// Entries rely on what the baseline leaves alone: the phase model case fails because MARKOVPHASE
// keeps its preset value, and the ADMBURNIN cases compare with BURNIN 1000, where equality already
// counts as too late.
const FatalRule kFatalRules[] = {
    {"ploidy3 with popinfo", [] { LINES = 3; USEPOPINFO = 1; },
     " USEPOPINFO does not work for ploidy >2\n"},
    {"haploid phase info", [] { LINES = 1; PHASEINFO = 1; },
     "phase info is only applicable to diploid data!! \n"},
    {"phase model needed", [] { PHASEINFO = 1; PHASED = 0; LINKAGE = 1; },
     "You need to specify a phase model using the parameter MARKOVPHASE!! \n"},
    {"unphased needs diploids", [] { LINES = 3; LINKAGE = 1; PHASED = 0; },
     "unphased data only permitted for diploids!! \n"},
    {"linkage and noadmix", [] { LINKAGE = 1; NOADMIX = 1; },
     "please choose the LINKAGE option or the NOADMIX option, but not both \n"},
    {"nonpolymorphic without names", [] { NONPOLYMORPHICMARKERS = 2; },
     "You are only allowed to have NONPOLYMORPHICMARKERS >0 if you also have MARKERNAMES"},
    {"admburnin equals burnin", [] { LINKAGE = 1; ADMBURNIN = 1000; },
     "The ADMBURNIN should finish before the BURNIN!! \n"},
    {"noadmix admburnin after burnin", [] { NOADMIX = 1; ADMBURNIN = 2000; },
     "The ADMBURNIN should finish before the BURNIN!! \n"},
    {"pfrompopflagonly without flags", [] { PFROMPOPFLAGONLY = 1; POPFLAG = 0; },
     "PFROMPOPFLAGONLY can only be turned on when the data file contains POPFLAG data\n"},
};

TEST(CheckParamCombinationsFatal, FatalRules) {
  for (const FatalRule& rule : kFatalRules) {
    SetValidCombination();
    rule.set();
    int status = 0;
    const std::string out = CaptureFatal([] { CheckParamCombinations(); }, &status);
    EXPECT_EQ(status, 1) << rule.name;
    // The whole output is compared, so a case that broke a second rule with its own message would
    // fail here.
    EXPECT_EQ(out,
              std::string(rule.message) +
                  "\nExiting the program due to error(s) listed above.\n\n")
        << rule.name;
  }
}

TEST(CheckParamCombinations, PassingAndWarningCases) {
  struct Case {
    const char* name;
    void (*set)();
    const char* output;
  };
  // Near misses of the fatal rules: ADMBURNIN 999 passes where 1000 stops the run, and USEPOPINFO
  // 2 passes at three lines where 1 does not. INFERLAMBDA with FREQSCORR prints a warning but
  // still returns.
  const Case cases[] = {
      {"valid", [] {}, ""},
      {"popinfo value 2 with ploidy 3", [] { LINES = 3; USEPOPINFO = 2; }, ""},
      {"phase info without linkage", [] { PHASEINFO = 1; PHASED = 0; }, ""},
      {"phase info with phase model set", [] { PHASEINFO = 1; PHASED = 0; LINKAGE = 1; MARKOVPHASE = 0; }, ""},
      {"admburnin just before burnin", [] { LINKAGE = 1; ADMBURNIN = 999; }, ""},
      {"admburnin not compared without linkage or noadmix", [] { ADMBURNIN = 5000; }, ""},
      {"lambda with freqscorr warns", [] { INFERLAMBDA = 1; FREQSCORR = 1; },
       "Warning!, choosing both INFERLAMBDA and FREQSCORR parameters may leave the computer "
       "with insufficient information to estimate either parameter accurately \n"},
  };
  for (const Case& c : cases) {
    SetValidCombination();
    c.set();
    std::string out = CaptureMessages([] { CheckParamCombinations(); });
    EXPECT_EQ(out, c.output) << c.name;
  }
}

// Here the check also changes a parameter: it clears SITEBYSITE, so the flag has its final value
// only after the call. With LINKAGE on it has to survive.
TEST(CheckParamCombinations, SiteBySiteTurnedOffWithoutLinkage) {
  SetValidCombination();
  SITEBYSITE = 1;
  std::string out = CaptureMessages([] { CheckParamCombinations(); });
  EXPECT_EQ(out, "SITEBYSITE is not currently implemented for no-linkage model\n");
  EXPECT_EQ(SITEBYSITE, 0);
  SetValidCombination();
  SITEBYSITE = 1;
  LINKAGE = 1;
  // The captured text is not looked at; only the flag matters here.
  CaptureMessages([] { CheckParamCombinations(); });
  EXPECT_EQ(SITEBYSITE, 1);
}

TEST(PrintAllParams, EchoLine) {
  const ScopedParams params;
  strcpy(DATAFILE, "data.txt");
  strcpy(OUTFILE, "out");
  NUMINDS = 10;
  NUMLOCI = 4;
  ORIGMISSING = 0;
  MISSING = -9;  // the internal code after recoding; the echo shows the value read
  LABEL = 1;
  POPDATA = 0;
  POPFLAG = 0;
  PHENOTYPE = 0;
  EXTRACOLS = 0;
  MAXPOPS = 3;
  // A fixed seed makes the SEED entry of the echo predictable.
  SeedRandom(4321);
  std::string echo = CaptureStream([](FILE* f) { PrintAllParams(f); });
  // RANDOMIZE is on: the seed in use follows it.
  const std::string expected =
      "Values of parameters used in quorven:\n"
      "DATAFILE=data.txt,\tOUTFILE=out,\tNUMINDS=10,\tNUMLOCI=4,\tMISSING=0,\tLABEL=1,\t"
      "POPDATA=0,\tPOPFLAG=0,\tPHENOTYPE=0,\tEXTRACOLS=0,\tMAXPOPS=3,\tBURNIN=10000,\t"
      "NUMREPS=20000,\tUSEPOPINFO=0,\tINFERALPHA=1,\tINFERLAMBDA=1,\tPOPSPECIFICLAMBDA=0,\t"
      "POPALPHAS=0,\tCOMPUTEPROB=1,\tNOADMIX=0,\tADMBURNIN=2500,\tUPDATEFREQ=200,\t"
      "PRINTLIKES=0,\tINTERMEDSAVE=0,\tPRINTKLD=0,\tPRINTLAMBDA=0,\tANCESTDIST=0,\t"
      "NUMBOXES=1000,\tANCESTPINT=0.90000,\tGENSBACK=2,\tMIGRPRIOR=0.05000,\tPRINTQHAT=0,\t"
      "PRINTQSUM=0,\tALPHA=1.0000,\tFREQSCORR=0,\tFPRIORMEAN=0.1000,\tFPRIORSD=0.1000,\t"
      "ONEFST=0,\tLAMBDA=1.0000,\tUNIFPRIORALPHA=1,\tALPHAMAX=10.0000,\tALPHAPRIORA=1.0000,\t"
      "ALPHAPRIORB=2.0000,\tALPHAPROPSD=0.0500,\tSTARTATPOPINFO=0,\tRANDOMIZE=1,\tSEED=4321,\t"
      "LINKAGE=0,\t"
      "METROFREQ=20,\tREPORTHITRATE=0,\tMARKOVPHASE=-1,\tPHASED=1,\tPLOIDY=2,\tPHASEINFO=0\t"
      "\n[PELTA parameters]:    "
      "NUMSIMSTATS=1000,\tPHENOTYPECOL=-9,\tPOOLFREQ=10,\tLOCUSxONLY=0,\tEMERROR=0.00100,\t"
      "MISSINGPHENO=-9,\t";
  EXPECT_EQ(echo, expected);
  // Without a seeded source the list is as it always was.
  RANDOMIZE = 0;
  echo = CaptureStream([](FILE* f) { PrintAllParams(f); });
  // Deriving the variant from the full list shows that switching RANDOMIZE off changes this entry
  // alone: SEED disappears and the rest stays.
  std::string unseeded = expected;
  const std::string seeded = "RANDOMIZE=1,\tSEED=4321,\t";
  unseeded.replace(unseeded.find(seeded), seeded.size(), "RANDOMIZE=0,\t");
  EXPECT_EQ(echo, unseeded);
  // Back to 1 so that the seeded list is again the base for the next variant.
  RANDOMIZE = 1;
  // The further moves are listed after the ancestry update's keys when they are on.
  MARGINALQ = 1;
  TUNEDRIFT = 1;
  echo = CaptureStream([](FILE* f) { PrintAllParams(f); });
  std::string moves = expected;
  const std::string hitrate = "REPORTHITRATE=0,\t";
  // The insert position is the end of the REPORTHITRATE entry, which puts both keys between it and
  // MARKOVPHASE.
  moves.insert(moves.find(hitrate) + hitrate.size(), "MARGINALQ=1,\tTUNEDRIFT=1,\t");
  EXPECT_EQ(echo, moves);
  MARGINALQ = 0;
  TUNEDRIFT = 0;
}

}  // namespace
