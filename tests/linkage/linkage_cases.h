// Small linkage cases and their exact answers by enumeration of every hidden configuration
// (origin paths of both chromosomes and, for unphased diploids, the phase at every locus).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

enum class Variant { Phased, IndependentPhase, MarkovPhase };

struct LinkageCase {
  std::string name;
  Variant variant;
  int K;
  int L;
  int lines;                  // LINES (2 for unphased)
  double r;
  std::vector<double> q;      // K
  std::vector<double> dist;   // L, dist[0] unused
  std::vector<int> geno;      // lines * L, allele index or -1 for missing
  std::vector<double> phase;  // L (unphased only)
  int alleles = 3;            // alleles per locus
  double scale = 1.0;         // multiplies every frequency (tiny values force rescaling)
  uint32_t pseed = 7;         // seed of the test's own frequency generator
};

// The process-wide parameters and model arrays for one case: two individuals, the case's data
// on individual 1 and different data on individual 0, so that an index slip shows.
struct LinkageData {
  std::vector<double> P, q, dist, phase;
  std::vector<int> geno, Z, ZDraw, phaseModel;
  std::vector<double> siteProbs, table, fscratch, bscratch;
  static constexpr int kInd = 1;
};

// Sets PresetValues() and the parameters of the case, fills the arrays.
LinkageData SetUpCase(const LinkageCase& c);

// A hidden configuration in the order the backward pass draws its variables: phased, for each
// line j the origins of loci L-1 .. 0; independent phase, the chromosome pairs a*K+b of loci
// L-1 .. 0 then the phase choices of loci 0 .. L-1; Markov phase, the pairs of listed copies of
// loci L-1 .. 0.
struct Enumeration {
  std::vector<std::vector<int>> configs;
  std::vector<double> probs;
  std::vector<int> categories;  // number of values of each variable
  double total = 0.0;
};

Enumeration Enumerate(const LinkageCase& c, const LinkageData& d);

// Z (and ZDraw for the independent-phase model) of the tested individual that a configuration
// gives, as one key: lines * L values of Z, then lines * L of ZDraw (independent phase only).
std::vector<int> OutcomeOf(const LinkageCase& c, const std::vector<int>& config);
// The same key read from the arrays after a backward pass.
std::vector<int> OutcomeFromArrays(const LinkageCase& c, const LinkageData& d);

// The configuration that sequential draws from the exact conditionals give, with one
// RandomReal(0, 1) per variable in order.
std::vector<int> ReplayDraws(const Enumeration& e);

// Exact posterior marginal of the state at locus l: phased, [j][k] (lines * K values);
// unphased, [a][b] over the pair (first chromosome / line 0, second / line 1), K * K values.
std::vector<double> Marginal(const LinkageCase& c, const Enumeration& e, int l);

// The test's table of cases.
std::vector<LinkageCase> AllCases();

// Forward and Backward on the tested individual of a case (with the test's scratch, or none).
double RunForward(const LinkageCase& c, LinkageData& d, bool withScratch = true);
void RunBackward(const LinkageCase& c, LinkageData& d, int iter, bool withScratch = true);

// Pearson chi-square of observed counts against expected probabilities over n draws; cells
// expecting fewer than 5 draws are pooled. df receives the degrees of freedom.
double ChiSquare(const std::map<std::vector<int>, double>& expected,
                 const std::map<std::vector<int>, int>& observed, int n, int* df);
// Upper quantile of the chi-square distribution at about 1e-6 (Wilson-Hilferty).
double ChiSquareCritical(int df);
