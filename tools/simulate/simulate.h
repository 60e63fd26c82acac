// Simulation of genotype data from the model that the sampler fits, with the truth kept, for
// the bundled example, the statistical tests and the benchmarks.
//
// Model: K populations; at each locus each population has allele frequencies drawn from a
// symmetric Dirichlet(lambda) (or, with fst > 0, from Dirichlet(t * ancestral) with
// t = (1 - F) / F around ancestral frequencies drawn from Dirichlet(lambda)). Each individual
// has ancestry q from Dirichlet(alpha) (admixture) or belongs wholly to one population (no
// admixture). Each allele copy draws its origin from q (or, with linkage, follows along its
// chromosome a Markov chain that keeps its origin between loci l-1 and l with probability
// exp(-r * d_l) and otherwise redraws it from q) and its allele from that origin's frequencies.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "input/map_token.h"  // FormatMapDistance, the map-distance token of the data file

struct SimOptions {
  int numinds = 100;
  int numloci = 20;
  int K = 3;
  int ploidy = 2;
  bool admixture = true;       // false: every individual comes wholly from one population,
                               // chosen with probabilities alphas / sum (uniform without alphas)
  double alpha = 1.0;          // Dirichlet parameter of the ancestry proportions
  std::vector<double> alphas;  // per-population alpha (overrides alpha when non-empty)
  int numalleles = 10;         // alleles per locus (2 gives SNP-like loci)
  // Above 0 and below numalleles: each locus has its own number of alleles, uniform on
  // min_alleles .. numalleles (microsatellite-like variety); the arrays keep numalleles slots.
  int min_alleles = 0;
  double lambda = 1.0;         // Dirichlet parameter of the allele frequencies
  std::vector<double> fst;     // non-empty: correlated frequencies, one Fst per population
                               // (or a single Fst shared by all)
  double missing = 0.0;        // probability that an entry is missing
  int missing_value = -9;      // value written for a missing entry
  int allele_base = 100;       // allele index a is written as allele_base + a
  // Linkage: loci on chromosomes of numloci / chromosomes loci each (chromosome c holds loci
  // c*numloci/chromosomes .. (c+1)*numloci/chromosomes - 1), map distance between
  // neighbours uniform in [0, 2 * map_distance); the first locus of each chromosome gets -1.
  bool linkage = false;
  int chromosomes = 1;
  double map_distance = 1.0;
  double recomb_rate = 1.0;    // r, switches per unit of map distance
  // Population labels for the data file: the population an individual was drawn from (no
  // admixture) or its largest ancestry component (admixture), numbered from 1.
  double mislabel = 0.0;       // probability that a written population label is wrong
  // Above 0: the first pure * K individuals come wholly from one population each, pure of
  // population 1 first, then pure of population 2, ... (a reference panel); the others follow
  // the model above.
  int pure = 0;
  uint64_t seed = 1;
};

struct SimData {
  SimOptions options;
  std::vector<int> genotype;        // [i][j][l] at (i*ploidy + j)*numloci + l; raw allele values
  std::vector<int> z;               // true origin of every copy, same layout (0 .. K-1),
                                    // drawn for missing entries too
  std::vector<double> q;            // true ancestry [i][k] at i*K + k
  std::vector<int> pop;             // population label written for individual i (1 .. K)
  std::vector<int> true_pop;        // population with the largest true ancestry (1 .. K)
  std::vector<double> freqs;        // true frequencies [l][k][a] at (l*K + k)*numalleles + a
  std::vector<double> ancestral;    // ancestral frequencies [l][a] (correlated model only)
  std::vector<double> map_distances;  // [l]; -1 at the first locus of a chromosome
                                      // (every locus without linkage)
  std::vector<int> locus_alleles;   // number of alleles of locus l (slots beyond have freq 0)
};

// Checks the options before a simulation: empty when they can be simulated, otherwise the
// problem in one line (which option and why).
std::string CheckSimOptions(const SimOptions& options);

// Draws a data set. Deterministic for a given seed on every platform. The options must pass
// CheckSimOptions. Map distances are rounded to what the data file can hold (9 characters),
// so the file and the truth agree exactly.
SimData Simulate(const SimOptions& options);

struct WriteOptions {
  bool label = true;         // a label column (ind1, ind2, ...)
  bool popdata = false;      // a population column
  bool popflag = false;      // a population flag column (all 1)
  bool markernames = false;  // a first row of marker names (L1, L2, ...)
  bool mapdistances = false; // a row of map distances
  bool onerowperind = false; // all copies of an individual on one row
};

// Writes the data file in the layout the program reads. False when the file cannot be written.
bool WriteDataFile(const SimData& data, const WriteOptions& write, const std::string& path);
// Writes the data as an uncompressed VCF of biallelic sites (every locus must have 2 alleles):
// samples ind1, ind2, ..., each locus a site 50 kb after the last on its chromosome (the
// chromosomes of the linkage options, else one), REF A and ALT G, genotypes unphased with a
// "." for a missing copy; allele 0 is REF. False when the file cannot be written.
bool WriteVcf(const SimData& data, const std::string& path);
// Writes the true ancestry, one row per individual: label, population label, q values.
bool WriteTruth(const SimData& data, const std::string& path);
