// Process-wide run parameters, one variable per key of the parameter files, named as the key.
// Exceptions: the key INFILE sets DATAFILE and the key PLOIDY sets LINES.
// Flags are ints tested for zero or non-zero; -1 marks a key that was not set.
#pragma once
#include <cstdio>
#include <vector>

constexpr int TEXTLEN = 200;      // DATAFILE and OUTFILE: 199 characters and a terminator
constexpr int FILENAMELEN = 500;  // parameter file names: 499 characters and a terminator
constexpr int KEYLEN = 30;        // directive words: 29 characters and a terminator

extern char DATAFILE[TEXTLEN];
extern char OUTFILE[TEXTLEN];

extern int NUMINDS, NUMLOCI, MISSING, LABEL, POPDATA, MARKERNAMES, PHASEINFO, MAPDISTANCES,
    MARKOVPHASE, LINES, ONEROWPERIND, POPFLAG, PHENOTYPE, EXTRACOLS, MAXPOPS, BURNIN, NUMREPS,
    USEPOPINFO, PFROMPOPFLAGONLY, INFERALPHA, INFERLAMBDA, POPSPECIFICLAMBDA, POPALPHAS,
    COMPUTEPROB, NOADMIX, ADMBURNIN, SITEBYSITE, PHASED, PRINTQHAT, PRINTQSUM, UPDATEFREQ,
    PRINTLIKES, INTERMEDSAVE, PRINTKLD, PRINTLAMBDA, ECHODATA, ANCESTDIST, NUMBOXES, GENSBACK,
    FREQSCORR, ONEFST, UNIFPRIORALPHA, STARTATPOPINFO, RANDOMIZE, LINKAGE, METROFREQ,
    REPORTHITRATE, NONPOLYMORPHICMARKERS, NOQS, POSTERIOR, PICTUREFILE, SINGLER, NUMSIMSTATS,
    POOLFREQ, LOCUSxONLY, PHENOTYPECOL, MISSINGPHENO;

// The seed of the random source when RANDOMIZE is on: 0 or more seeds it with that value,
// below 0 (the preset, -1) seeds it from the clock. Set by the key SEED or the option -S.
extern int SEED;

// Threads of the chain: 1 (the preset) runs it on the calling thread alone, 0 on every core the
// process may run on. Outputs are the same for every count. Set by the key THREADS or -T.
extern int THREADS;
constexpr int kMaxThreads = 1024;

// Further moves of the sampler, each off (0) by default: MARGINALQ the marginal ancestry move,
// TUNEDRIFT the tuned moves of the correlated-frequency model, TUNEALPHA the tuned move of
// Alpha on ln alpha.
extern int MARGINALQ, TUNEDRIFT, TUNEALPHA;

// PRINTQSD 1 (preset 0) also writes OUTFILE_qsd at the end of the run: each individual's
// posterior standard deviation of its ancestry in every cluster, beside the means of OUTFILE_q.
// It adds no draw and leaves every other output as it is. Set by the key or by -q.
extern int PRINTQSD;
// The location prior (docs/location_prior.md), off (0) by default: LOCPRIOR turns it on;
// each individual's location comes from the population column with LOCISPOP 1, otherwise
// from the data row's column LOCCOL (numbered as PHENOTYPECOL; -9, the preset, names none).
// Under admixture with one shared Alpha the locations' mean ancestry is centred on the
// uniform vector; LOCGAMMA 1 gives it a free global centre gamma instead.
extern int LOCPRIOR, LOCISPOP, LOCCOL, LOCGAMMA;
// The burn-in that ends when the chain has settled, off (0) by default: with ADAPTBURNIN 1,
// BURNIN is the least burn-in and MAXBURNIN the most; from BURNIN on, the burn-in ends at the
// first checkpoint whose trend check (report/trend.h) finds nothing. See chain/burnin.h.
extern int ADAPTBURNIN, MAXBURNIN;
// The start near the best mode, off (0) by default: EMSTARTS > 0 runs that many short runs of
// the EM algorithm of the model from random starts, EMSTEPS steps each, and starts the chain at
// the best by likelihood (init/em_start.h). EMANCHORS 1 (preset 0) takes every fit that runs
// its EMSTEPS on all loci to the ends of its clusters (SharpenByAnchors) at its end, and the
// fits are compared there; EMANCHORS 2 also once a third of its EMSTEPS are taken. EMKEEP, when above 0 and below EMSTARTS: every start first
// takes 90 steps on the loci of every EMSCREEN-th block of 256 (preset 1: all loci), and only
// the EMKEEP of highest likelihood there go on by EMSTEPS steps on all loci; EMTOL, when above
// 0: a fit stops where an extrapolation cycle raises ln L by less than EMTOL.
extern int EMSTARTS, EMSTEPS, EMANCHORS, EMKEEP, EMSCREEN;
extern double EMTOL;

extern double ANCESTPINT, MIGRPRIOR, ALPHA, LOG10RPROPSD, LOG10RMIN, LOG10RMAX, LOG10RSTART,
    FPRIORMEAN, FPRIORSD, LAMBDA, ALPHAMAX, ALPHAPRIORA, ALPHAPRIORB, ALPHAPROPSD, EMERROR;

// Upper end of the uniform prior of Lambda on (0, kLambdaPriorMax): the Lambda update draws
// within it, and the parameter check refuses a starting LAMBDA beyond it.
inline constexpr double kLambdaPriorMax = 10.0;

// The stream of the parameter file being read.
extern FILE* PARAMS;

void GetParams(int argc, char* argv[]);
void PresetValues();
// A copy of the value of every key, and its return: for a caller that must leave the
// process-wide parameters as it found them (the tests' scoped parameters).
std::vector<char> SaveKeyValues();
void RestoreKeyValues(const std::vector<char>& saved);
void InputFileNames(int argc, char* argv[], char* name, const char* option);
void OpenFile(const char* name);
// Opens a file for reading; null when it cannot be opened or is not a regular file. A folder,
// a device or a pipe is refused before it is opened: read as a parameter or data file it
// would look empty, never end, or wait for a writer.
FILE* OpenRegularFile(const char* name);
// Opens the parameter file (stopping the run when it cannot), reads every key it sets and
// closes it again.
void ReadParamFile(const char* name);
void ReadFile();
void GetParamValue();
void SetValue(const char* key);
int ReadString(char* word, int size, FILE* stream);
// ReadString that also gives the character that ended the word: the separator it consumed,
// or EOF.
int ReadWord(char* word, int size, FILE* stream, int* separator);
int ReadSpaceString(char* text, int size, FILE* stream);
int Whitespace(int character);
void CommandLineValues(int argc, char* argv[]);
// Warns about every command-line word that sets nothing: a word that is no option and no
// option's value, a later -m or -e with its words, and an option with no word after it.
void WarnIgnoredWords(int argc, char* argv[]);
int CommandLineInts(const char* text, const char* key);
void CheckIfMissing();
// Stops the run with a message naming the key and its value when MAXPOPS, PLOIDY, NUMBOXES
// (with ANCESTDIST) or GENSBACK (with USEPOPINFO) cannot size the model, when BURNIN is
// negative, NUMREPS below 1 or BURNIN + NUMREPS beyond the range of the iteration count, when
// a real key is not a finite number, or when a real key that the model uses lies outside the
// range where the model is defined (see CheckRealRanges), or when MARGINALQ, TUNEDRIFT, TUNEALPHA,
// ADAPTBURNIN or LOCPRIOR (and, with it, LOCISPOP and LOCGAMMA) is neither 0 nor 1; with ADAPTBURNIN, when
// BURNIN is below 200 or MAXBURNIN below BURNIN or beyond the range with NUMREPS; when EMSTARTS
// is below 0 or, with it, EMSTEPS below 1; when EMSCREEN is below 1; when EMANCHORS is not 0, 1
// or 2.
void CheckDimensions();
// The ranges of the real keys, each tested only under the settings that use the key: the
// priors of alpha (ALPHA above 0 and at most 1e100; with INFERALPHA, ALPHAPROPSD above 0 and
// at most 1e100 and either ALPHAMAX above
// 0 with ALPHA not above it, or ALPHAPRIORA and ALPHAPRIORB above 0), LAMBDA above 0 (not above
// the prior's upper end 10 with INFERLAMBDA), the drift prior with FREQSCORR (FPRIORMEAN in
// [1e-300, 1), FPRIORSD above 0), ANCESTPINT in [0, 1) with ANCESTDIST, MIGRPRIOR in [0, 1] with
// USEPOPINFO, and with LINKAGE the bounds of log10 r within [-100, 100], the lower below the
// upper, and LOG10RPROPSD above 0. Prints one message per bad key; gives 1 when any was bad.
int CheckRealRanges();
// The settings of the inference of alpha (ALPHAPROPSD; ALPHAMAX and ALPHA within it, or the
// gamma prior's ALPHAPRIORA and ALPHAPRIORB), each named in a message when out of range;
// gives 1 when one is. Under USEPOPINFO (admixture model) they are tested by CheckPopPriors,
// once it is known whether alpha is inferred at all.
int CheckAlphaInference();
int SetUpdateFreq();
