// Process-wide run parameters, one variable per key of the parameter files, named as the key.
// Exceptions: the key INFILE sets DATAFILE and the key PLOIDY sets LINES.
// Flags are ints tested for zero or non-zero; -1 marks a key that was not set.
#pragma once
#include <cstdio>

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

extern double ANCESTPINT, MIGRPRIOR, ALPHA, LOG10RPROPSD, LOG10RMIN, LOG10RMAX, LOG10RSTART,
    FPRIORMEAN, FPRIORSD, LAMBDA, ALPHAMAX, ALPHAPRIORA, ALPHAPRIORB, ALPHAPROPSD, EMERROR;

// The stream of the parameter file being read.
extern FILE* PARAMS;

void GetParams(int argc, char* argv[]);
void PresetValues();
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
int ReadSpaceString(char* text, int size, FILE* stream);
int Whitespace(int character);
void CommandLineValues(int argc, char* argv[]);
int CommandLineInts(const char* text, const char* key);
void CheckIfMissing();
// Stops the run with a message naming the key when MAXPOPS, PLOIDY, NUMBOXES (with
// ANCESTDIST) or GENSBACK (with USEPOPINFO) cannot size the model, or when BURNIN + NUMREPS
// exceeds the range of the iteration count, or when ALPHA, LAMBDA (or, with FREQSCORR, FPRIORMEAN
// and FPRIORSD) lie outside the ranges their priors need.
void CheckDimensions();
int SetUpdateFreq();
