// The final and intermediate results files.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/model.h"
#include "base/temp_file.h"
#include "report/location_summary.h"

// The proposals of the further moves after the burn-in and those accepted, for the results
// file; a move with proposed below 0 is off and not listed.
struct MoveAcceptance {
  int64_t marginal_accepted = 0, marginal_proposed = -1;    // MARGINALQ, per individual
  int64_t ancestral_accepted = 0, ancestral_proposed = -1;  // TUNEDRIFT, per locus
  int64_t drift_accepted = 0, drift_proposed = -1;          // TUNEDRIFT, on ln F
  int64_t alpha_accepted = 0, alpha_proposed = -1;          // TUNEALPHA, on ln alpha
};
// The acceptance rate (accepted / proposed) of each move that is on, one line each.
void PrintMoveAcceptance(FILE* file, const MoveAcceptance& moves);

// Writes the results file, with the location prior's section after the other estimates when
// location is given, and the acceptance of the further moves after the sums when moves is.
// Gives 0 on success and 1 when the file (or, for the final results, the requested ancestry
// file) could not be written completely.
int OutPutResults(CopiesView Genotype, int rep, int IntermedSaveFreq,
                  const IndRecord* Individuals, const double* PSum, const double* QSum,
                  const double* SiteProbs, const double* FstSum, const int* AncestDistCounts,
                  const double* PopInfoProbs, double LikeSum, double LikeSqSum,
                  const double* AlphaSum, const double* RSum, const double* RSqSum,
                  const int* NumAlleles, const int* Translation, int final,
                  const char* MarkerNames, const double* EpsilonSum, const double* LambdaSum,
                  const int* NonpolyAlleles, const char* NonpolyNames, int argc, char* argv[],
                  const LocationReport* location = nullptr,
                  const MoveAcceptance* moves = nullptr);
void PrintMainParams(FILE* file, int rep, int argc, char* argv[]);
void PrintSums(FILE* file, int rep, double LikeSum, double LikeSqSum, const double* FstSum,
               const double* AlphaSum, const double* LambdaSum, const double* RSum,
               const double* RSqSum);
void PrintQ(FILE* file, CopiesView Genotype, int rep, const double* QSum,
            const IndRecord* Individuals, const int* AncestDistCounts,
            const double* PopInfoProbs);
void PrintGeogQ(FILE* file, int i, int pop, const double* PopInfoProbs, int rep);
void PrintAncestDist(FILE* file, const int* AncestDistCounts, int i, int rep);
int MissingInd(CopiesView Genotype, int i);

// Output files are written under a temporary name in the same folder (NAME.tmp.PID) and
// renamed over NAME once complete, so that a failed run never leaves a half-written file.
std::string TemporaryOutputName(const char* name);
// Opens the temporary file of name for writing, after removing stale ones (above); when it cannot be created, prints
// "WARNING: Unable to open output file NAME." and gives null.
FILE* OpenOutputFile(const char* name);
// Closes the temporary file of name and renames it over name. Gives 0 on success; on a write,
// close or rename failure prints "WARNING: Unable to write output file NAME.", removes the
// temporary file and gives 1.
int CloseOutputFile(FILE* file, const char* name);
