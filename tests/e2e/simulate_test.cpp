// The data simulator: its draws follow the model (checked statistically at fixed seeds against
// the known truth), the data file has the layout the program reads, and the command-line tool
// writes matching parameter files and repeats the bundled example exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/model.h"
#include "base/params.h"
#include "input/datafile.h"
#include "simulate/simulate.h"
#include "support/scoped_params.h"
#include "support/support.h"

namespace {

// Checks simulated data against the settings that produced it, first in memory, then as files.
// Statistical tests call Simulate at a fixed seed and mostly allow five standard errors around the
// model's expectation, so reruns of one build agree. The arrays are flat: genotype and z run by
// individual, copy and locus, freqs by locus, population and allele, q by individual and
// population. Later tests give the same SimData to the writers and split the text again with
// SplitLines, which also accepts a last line without a newline, and SplitTokens, or use the
// program's reader. The last group runs the command-line tool as a process.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Tokens separated by single spaces (fails the test on any other separator).
std::vector<std::string> SplitTokens(const std::string& line) {
  // Cuts at each single space, so a leading, trailing or doubled space yields an empty token: "a
  // b" gives "a", "" and "b". The checks are EXPECT because the ASSERT macros cannot be used in a
  // function that returns a value; the tokens are returned even after a failure.
  std::vector<std::string> tokens;
  size_t start = 0;
  for (;;) {
    size_t end = line.find(' ', start);
    std::string token = line.substr(start, end == std::string::npos ? std::string::npos
                                                                    : end - start);
    EXPECT_FALSE(token.empty()) << "empty token in \"" << line << "\"";
    EXPECT_EQ(token.find_first_of("\t\r"), std::string::npos);
    tokens.push_back(token);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return tokens;
}

// Mean and standard error of a sample.
struct Moments {
  double mean, se;
};
// Takes one pass for the mean and a second for the squared deviations, then divides by n - 1 and
// by n. It needs at least two values. For {1, 3} the mean is 2, the squares sum to 2 and the error
// is sqrt(2 / 1 / 2) = 1.
Moments MeanAndError(const std::vector<double>& x) {
  double n = double(x.size()), sum = 0.0, sq = 0.0;
  for (double v : x) sum += v;
  double mean = sum / n;
  for (double v : x) sq += (v - mean) * (v - mean);
  return {mean, std::sqrt(sq / (n - 1.0) / n)};
}

// ---------------------------------------------------------------------------------------------
// Allele frequencies and origins

struct FreqCase {
  // A min_alleles of 0 means that each locus has exactly numalleles alleles; above 0, a locus may
  // have any number from min_alleles to numalleles.
  const char* name;
  int numalleles, min_alleles, ploidy;
  double lambda;
};

// GoogleTest finds this function by argument-dependent lookup and uses it to print the parameter;
// without it a failing case would be shown as raw bytes.
void PrintTo(const FreqCase& c, std::ostream* os) { *os << c.name; }

class NoAdmixtureCounts : public ::testing::TestWithParam<FreqCase> {};

// Without admixture every copy comes from the individual's population, and the allele counts
// of each population at each locus are multinomial with the true frequencies.
TEST_P(NoAdmixtureCounts, AlleleCountsMatchTrueFrequencies) {
  const FreqCase& c = GetParam();
  SimOptions o;
  o.numinds = 1500;
  o.numloci = 6;
  o.K = 3;
  o.ploidy = c.ploidy;
  o.admixture = false;
  o.numalleles = c.numalleles;
  o.min_alleles = c.min_alleles;
  o.lambda = c.lambda;
  o.allele_base = 7;
  o.seed = 11;
  // Asserted before the simulation so that a bad set of options stops the test here, with the
  // reason shown, instead of failing in the statistics below.
  ASSERT_EQ(CheckSimOptions(o), "");
  SimData d = Simulate(o);
  const int64_t N = o.numinds, L = o.numloci, K = o.K, J = o.ploidy, A = o.numalleles;
  ASSERT_EQ(int64_t(d.genotype.size()), N * J * L);
  ASSERT_EQ(int64_t(d.freqs.size()), L * K * A);

  std::vector<int64_t> members(K, 0);
  // Laid out like d.freqs so that the two can be compared slot by slot. With K = 3 and A = 6,
  // locus 1, population 2, allele 4 is slot (1 * 3 + 2) * 6 + 4 = 34.
  std::vector<double> counts(L * K * A, 0.0);
  for (int64_t i = 0; i < N; ++i) {
    // true_pop and pop count populations from 1, while z and the array indexes count from 0.
    int k = d.true_pop[i] - 1;
    ASSERT_GE(k, 0);
    ASSERT_LT(k, K);
    EXPECT_EQ(d.pop[i], d.true_pop[i]);
    for (int64_t kk = 0; kk < K; ++kk) EXPECT_EQ(d.q[i * K + kk], kk == k ? 1.0 : 0.0);
    ++members[k];
    for (int64_t j = 0; j < J; ++j)
      for (int64_t l = 0; l < L; ++l) {
        // A row of L loci belongs to one copy of one individual. With J = 2 and L = 6, individual
        // 1, copy 1, locus 2 is entry (1 * 2 + 1) * 6 + 2 = 20.
        int64_t e = (i * J + j) * L + l;
        ASSERT_EQ(d.z[e], k);
        int a = d.genotype[e] - o.allele_base;
        ASSERT_GE(a, 0);
        // Compared with the allele number of this locus, which can be below A; A stays the stride
        // of the frequency array for every locus.
        ASSERT_LT(a, d.locus_alleles[l]);
        counts[(l * K + k) * A + a] += 1.0;
      }
  }
  // Populations are equally likely.
  for (int64_t k = 0; k < K; ++k)
    EXPECT_NEAR(double(members[k]), N / 3.0, 5.0 * std::sqrt(N * (1.0 / 3) * (2.0 / 3)));

  for (int64_t l = 0; l < L; ++l) {
    int nl = d.locus_alleles[l];
    if (c.min_alleles > 0) {
      EXPECT_GE(nl, c.min_alleles);
      EXPECT_LE(nl, c.numalleles);
    } else {
      EXPECT_EQ(nl, c.numalleles);
    }
    for (int64_t k = 0; k < K; ++k) {
      // Each member brings J copies to the locus, so n is the number of draws behind the counts of
      // population k.
      double n = double(members[k] * J), total = 0.0;
      for (int64_t a = 0; a < A; ++a) {
        double p = d.freqs[(l * K + k) * A + a];
        double x = counts[(l * K + k) * A + a];
        total += p;
        if (a >= nl) {
          EXPECT_EQ(p, 0.0) << "slot beyond the locus's alleles";
        }
        // Checked exactly, because the tolerance below is 1 at p = 0 and would let a stray draw
        // pass.
        if (p == 0.0) {
          EXPECT_EQ(x, 0.0) << "allele of frequency 0 drawn";
          continue;
        }
        // Five binomial standard deviations plus 1, the 1 leaving room for whole counts when n * p
        // is tiny. For n = 1000 and p = 0.2 the count must lie within about 64 of 200.
        EXPECT_NEAR(x, n * p, 5.0 * std::sqrt(n * p * (1.0 - p)) + 1.0)
            << "locus " << l << " population " << k << " allele " << a;
      }
      EXPECT_NEAR(total, 1.0, 1e-12);
    }
  }
}

// The third set is the one with min_alleles above 0, so it covers loci that differ in allele
// number, together with four copies. The names become part of the test names, so they must be
// unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Loci, NoAdmixtureCounts,
    ::testing::Values(FreqCase{"Microsatellite", 6, 0, 2, 1.0}, FreqCase{"Snp", 2, 0, 1, 1.0},
                      FreqCase{"VariableAllelesTetraploid", 8, 3, 4, 0.7}),
    [](const ::testing::TestParamInfo<FreqCase>& info) { return info.param.name; });

// The true frequencies themselves are Dirichlet(lambda): mean 1/A and variance
// (1/A)(1 - 1/A)/(A lambda + 1) for every component.
TEST(SimulateFrequencies, SymmetricDirichletMoments) {
  struct Case {
    int A;
    double lambda;
  };
  for (Case c : {Case{2, 0.5}, Case{5, 2.0}, Case{4, 0.1}}) {
    SimOptions o;
    // One individual is enough because just the frequencies are examined; 4000 loci in 2
    // populations give 8000 independent vectors.
    o.numinds = 1;
    o.numloci = 4000;
    o.K = 2;
    o.numalleles = c.A;
    o.lambda = c.lambda;
    o.seed = 3;
    SimData d = Simulate(o);
    // Without fst the populations are drawn independently, so there are no ancestral frequencies
    // to report.
    EXPECT_TRUE(d.ancestral.empty());
    for (int a = 0; a < c.A; ++a) {
      std::vector<double> p, p2;
      for (int64_t lk = 0; lk < int64_t(o.numloci) * o.K; ++lk) {
        double v = d.freqs[lk * c.A + a];
        p.push_back(v);
        p2.push_back(v * v);
      }
      // The second moment is tested as var + m * m. For A = 5 and lambda = 2, m is 0.2 and var is
      // 0.16 / 11 = 0.0145, so the mean square should be near 0.0545.
      double m = 1.0 / c.A, var = m * (1.0 - m) / (c.A * c.lambda + 1.0);
      Moments first = MeanAndError(p), second = MeanAndError(p2);
      EXPECT_NEAR(first.mean, m, 5.0 * first.se) << "A " << c.A << " lambda " << c.lambda;
      EXPECT_NEAR(second.mean, var + m * m, 5.0 * second.se)
          << "A " << c.A << " lambda " << c.lambda;
    }
  }
}

// Correlated frequencies: around ancestral frequencies e, a population's frequency has
// E[(p - e)^2 | e] = e (1 - e) F, so sum (p - e)^2 / sum e (1 - e) estimates its Fst.
TEST(SimulateFrequencies, CorrelatedFrequenciesHaveTheirFst) {
  struct Case {
    // One value is shared by the K populations; otherwise there is one for each, in population
    // order.
    std::vector<double> fst;
    int K, A;
  };
  for (const Case& c : {Case{{0.05, 0.3}, 2, 2}, Case{{0.1}, 3, 4}}) {
    SimOptions o;
    o.numinds = 1;
    o.numloci = 4000;
    o.K = c.K;
    o.numalleles = c.A;
    o.fst = c.fst;
    o.seed = 5;
    ASSERT_EQ(CheckSimOptions(o), "");
    SimData d = Simulate(o);
    ASSERT_EQ(int64_t(d.ancestral.size()), int64_t(o.numloci) * c.A);
    // Takes one allele from each locus. The frequencies within a locus sum to 1 and so depend on
    // each other, which would make the standard error wrong if they were pooled.
    std::vector<double> anc0;
    for (int64_t l = 0; l < o.numloci; ++l) {
      double total = 0.0;
      for (int a = 0; a < c.A; ++a) total += d.ancestral[l * c.A + a];
      EXPECT_NEAR(total, 1.0, 1e-12);
      anc0.push_back(d.ancestral[l * c.A]);
    }
    Moments m = MeanAndError(anc0);
    EXPECT_NEAR(m.mean, 1.0 / c.A, 5.0 * m.se);
    for (int k = 0; k < c.K; ++k) {
      double f = c.fst.size() == 1 ? c.fst[0] : c.fst[k];
      // Sums over the loci are divided once at the end. A ratio for each locus would be unstable,
      // or 0 / 0, where the ancestral frequency is near 0 or 1.
      double num = 0.0, den = 0.0;
      for (int64_t l = 0; l < o.numloci; ++l)
        for (int a = 0; a < c.A; ++a) {
          double e = d.ancestral[l * c.A + a], p = d.freqs[(l * c.K + k) * c.A + a];
          num += (p - e) * (p - e);
          den += e * (1.0 - e);
        }
      // The tolerance is relative: an Fst of 0.05 may be off by 0.006, one of 0.3 by 0.036.
      EXPECT_NEAR(num / den, f, 0.12 * f) << "population " << k;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Ancestry

// q ~ Dirichlet(alpha): E q_k = a_k / a0 and E q_k^2 = a_k (a_k + 1) / (a0 (a0 + 1)).
TEST(SimulateAncestry, DirichletMomentsAndOriginsFollowQ) {
  struct Case {
    std::vector<double> alphas;  // empty: alpha for all
    double alpha;
    int K;
  };
  for (const Case& c : {Case{{}, 0.5, 3}, Case{{0.2, 0.5, 1.3}, 1.0, 3}, Case{{}, 5.0, 2}}) {
    SimOptions o;
    o.numinds = 4000;
    o.numloci = 10;
    o.K = c.K;
    o.ploidy = 2;
    o.alpha = c.alpha;
    o.alphas = c.alphas;
    o.numalleles = 2;
    o.seed = 17;
    SimData d = Simulate(o);
    const int64_t N = o.numinds, K = o.K, J = o.ploidy, L = o.numloci;
    double a0 = 0.0;
    // Sum of the Dirichlet parameters, with the shared alpha counted K times when no list is
    // given.
    for (int k = 0; k < K; ++k) a0 += c.alphas.empty() ? c.alpha : c.alphas[k];
    for (int64_t i = 0; i < N; ++i) {
      double total = 0.0;
      int best = 0;
      for (int64_t k = 0; k < K; ++k) {
        EXPECT_GE(d.q[i * K + k], 0.0);
        total += d.q[i * K + k];
        // The strict comparison keeps the lower index on a tie. The individual's true population
        // is the one with the largest share, counted from 1.
        if (d.q[i * K + k] > d.q[i * K + best]) best = int(k);
      }
      EXPECT_NEAR(total, 1.0, 1e-12);
      EXPECT_EQ(d.true_pop[i], best + 1);
      // No mislabelling is asked for here, so the written population must equal the true one.
      EXPECT_EQ(d.pop[i], d.true_pop[i]);
    }
    for (int64_t k = 0; k < K; ++k) {
      double ak = c.alphas.empty() ? c.alpha : c.alphas[k];
      std::vector<double> q, q2;
      // Origins: the copies of individual i from k number Binomial(J L, q_ik).
      double excess = 0.0, variance = 0.0;
      for (int64_t i = 0; i < N; ++i) {
        double v = d.q[i * K + k];
        q.push_back(v);
        q2.push_back(v * v);
        double from_k = 0.0;
        // The origins of one individual form one block of J * L entries: with 2 copies and 10
        // loci, individual 1 owns entries 20 to 39.
        for (int64_t e = i * J * L; e < (i + 1) * J * L; ++e) from_k += d.z[e] == k ? 1.0 : 0.0;
        // Given q, the individuals are independent, so their deviations and their binomial
        // variances can both be added up. The test uses each individual's own share v, not the
        // average share.
        excess += from_k - double(J * L) * v;
        variance += double(J * L) * v * (1.0 - v);
      }
      Moments first = MeanAndError(q), second = MeanAndError(q2);
      EXPECT_NEAR(first.mean, ak / a0, 5.0 * first.se) << "k " << k;
      // For alphas 0.2, 0.5 and 1.3 the sum a0 is 2, so the last component has mean 0.65 and mean
      // square 1.3 * 2.3 / (2 * 3) = 0.498.
      EXPECT_NEAR(second.mean, ak * (ak + 1.0) / (a0 * (a0 + 1.0)), 5.0 * second.se) << "k " << k;
      // No + 1 is needed as slack here: the sum runs over 80000 origins, so the whole-number steps
      // of the counts do not matter.
      EXPECT_LE(std::fabs(excess), 5.0 * std::sqrt(variance)) << "origins, k " << k;
    }
  }
}

// Without admixture and with per-population alphas, populations are drawn in proportion to
// the alphas.
TEST(SimulateAncestry, NoAdmixturePopulationSharesFollowAlphas) {
  SimOptions o;
  o.numinds = 4000;
  o.numloci = 1;
  o.K = 3;
  o.admixture = false;
  o.alphas = {1.0, 2.0, 5.0};
  o.seed = 23;
  SimData d = Simulate(o);
  std::vector<double> members(3, 0.0);
  for (int p : d.true_pop) members[p - 1] += 1.0;
  for (int k = 0; k < 3; ++k) {
    // The alphas add up to 8, so the expected members of 4000 are 500, 1000 and 2500. Change the
    // divisor together with the list.
    double share = o.alphas[k] / 8.0;
    EXPECT_NEAR(members[k], o.numinds * share,
                5.0 * std::sqrt(o.numinds * share * (1.0 - share)));
  }
}

// A written label is wrong with probability mislabel, and a wrong label is any of the other
// K - 1 populations with equal chance.
TEST(SimulateAncestry, MislabelledShareAndSpread) {
  SimOptions o;
  o.numinds = 6000;
  o.numloci = 1;
  o.K = 4;
  o.alpha = 0.3;
  o.mislabel = 0.1;
  o.seed = 29;
  SimData d = Simulate(o);
  std::vector<double> shift(4, 0.0);  // (written - true) mod K
  for (int64_t i = 0; i < o.numinds; ++i) {
    ASSERT_GE(d.pop[i], 1);
    ASSERT_LE(d.pop[i], 4);
    // The remainder of a negative number is negative in C++, hence the second step. Written 1 and
    // true 4 give -3, then -3 + 4 = 1, so the label is one step on, cyclically. Shift 0 holds the
    // correct labels.
    shift[((d.pop[i] - d.true_pop[i]) % 4 + 4) % 4] += 1.0;
  }
  double n = o.numinds, wrong = n - shift[0];
  EXPECT_NEAR(wrong, n * 0.1, 5.0 * std::sqrt(n * 0.1 * 0.9));
  // Conditions on the wrong labels actually drawn, so the test of their spread does not depend on
  // whether their total is right.
  for (int s = 1; s < 4; ++s)
    EXPECT_NEAR(shift[s], wrong / 3.0, 5.0 * std::sqrt(wrong * (1.0 / 3) * (2.0 / 3)));

  // At the two ends chance plays no part, so the comparison is exact: 0 must leave each label
  // right, and 1 must not pick the true population by accident.
  o.mislabel = 0.0;
  SimData right = Simulate(o);
  EXPECT_EQ(right.pop, right.true_pop);
  o.mislabel = 1.0;
  SimData all_wrong = Simulate(o);
  for (int64_t i = 0; i < o.numinds; ++i) EXPECT_NE(all_wrong.pop[i], all_wrong.true_pop[i]);
}

// A panel of unadmixed individuals comes first, population by population; the others are
// admixed, and every copy of a panel individual comes from its population.
TEST(SimulateAncestry, PureIndividualsComeFirstPopulationByPopulation) {
  SimOptions o;
  o.numinds = 20;
  o.numloci = 30;
  o.K = 3;
  // Four for each of the 3 populations, so individuals 0 to 11 form the panel and 12 to 19 are
  // admixed.
  o.pure = 4;
  o.alpha = 1.0;
  o.seed = 31;
  SimData d = Simulate(o);
  for (int64_t i = 0; i < o.numinds; ++i) {
    // Integer division gives the panel's order: 0 to 3 come from population 0, 4 to 7 from 1, 8 to
    // 11 from 2. A value of -1 marks an admixed individual.
    const int64_t from = i < 12 ? i / 4 : -1;
    double largest = 0.0;
    for (int64_t k = 0; k < 3; ++k) {
      if (from >= 0) {
        EXPECT_EQ(d.q[i * 3 + k], k == from ? 1.0 : 0.0) << i;
      }
      largest = std::max(largest, d.q[i * 3 + k]);
    }
    if (from >= 0) {
      EXPECT_EQ(d.true_pop[i], from + 1);
      // The factor 2 is the number of copies. Ploidy is not set in this test, so the indexing
      // rests on the default of SimOptions.
      for (int64_t j = 0; j < 2 * o.numloci; ++j) EXPECT_EQ(d.z[i * 2 * o.numloci + j], from);
    } else {
      EXPECT_LT(largest, 1.0) << i;  // Dirichlet(1) gives no exact 1
    }
  }
  o.pure = 7;  // 21 individuals of 20
  EXPECT_NE(CheckSimOptions(o), "");
}

// ---------------------------------------------------------------------------------------------
// Missing data

TEST(SimulateMissing, ShareOfMissingEntries) {
  // At 0 and 1 the tolerance below becomes 0, so the count must be exactly none or all of the
  // 24000 entries. At 0.08 it must lie within about 210 of 1920.
  for (double missing : {0.0, 0.08, 1.0}) {
    SimOptions o;
    o.numinds = 300;
    o.numloci = 40;
    o.ploidy = 2;
    o.numalleles = 5;
    o.allele_base = 1;
    // Lies outside the alleles 1 to 5, so an entry of -1 can be counted as missing without doubt.
    o.missing_value = -1;
    o.missing = missing;
    o.seed = 31;
    SimData d = Simulate(o);
    double n = double(d.genotype.size()), count = 0.0;
    for (size_t e = 0; e < d.genotype.size(); ++e) {
      if (d.genotype[e] == -1) {
        count += 1.0;
      } else {
        ASSERT_GE(d.genotype[e], 1);
        ASSERT_LE(d.genotype[e], 5);
      }
      ASSERT_GE(d.z[e], 0);  // the origin is drawn for missing entries as well
      ASSERT_LT(d.z[e], o.K);
    }
    EXPECT_NEAR(count, n * missing, 5.0 * std::sqrt(n * missing * (1.0 - missing)))
        << "missing " << missing;
  }
}

// ---------------------------------------------------------------------------------------------
// Linkage

// Along a chromosome the origin stays from locus l-1 to l with probability e = exp(-r d_l) and
// is otherwise redrawn from q, so it changes with probability (1 - e)(1 - q[z_{l-1}]). The
// switches are compared with that expectation in bins of distance, so that a keep probability
// taken from the wrong distance, or without the rate, shows in the short and long bins.
TEST(SimulateLinkage, SwitchRateFollowsKeepProbability) {
  SimOptions o;
  o.numinds = 400;
  // Does not divide evenly by 4 chromosomes, so the rounding of the starts is tested too: c * 101
  // / 4 gives loci 0, 25, 50 and 75.
  o.numloci = 101;
  o.K = 3;
  o.ploidy = 2;
  o.alpha = 1.0;
  o.numalleles = 2;
  o.linkage = true;
  o.chromosomes = 4;
  o.map_distance = 0.4;
  o.recomb_rate = 2.0;
  o.seed = 37;
  ASSERT_EQ(CheckSimOptions(o), "");
  SimData d = Simulate(o);
  const int64_t N = o.numinds, L = o.numloci, K = o.K, J = o.ploidy;

  // Chromosome starts at c * L / C carry -1, every other distance lies in [0, 2 * map).
  for (int64_t l = 0; l < L; ++l) {
    bool start = false;
    for (int64_t c = 0; c < o.chromosomes; ++c) start = start || l == c * L / o.chromosomes;
    if (start) {
      EXPECT_EQ(d.map_distances[l], -1.0) << "locus " << l;
    } else {
      EXPECT_GE(d.map_distances[l], 0.0);
      EXPECT_LT(d.map_distances[l], 0.8);
    }
  }

  const int kBins = 5;  // four distance bins, then the chromosome starts
  std::vector<double> observed(kBins, 0.0), expected(kBins, 0.0), variance(kBins, 0.0);
  // The loci start at 1 because locus 0 has no neighbour before it in the same copy; entry e - 1
  // would belong to another copy or individual.
  for (int64_t i = 0; i < N; ++i)
    for (int64_t j = 0; j < J; ++j)
      for (int64_t l = 1; l < L; ++l) {
        int64_t e = (i * J + j) * L + l;
        double dist = d.map_distances[l];
        // A negative distance marks a chromosome start, where nothing is kept and the origin is
        // drawn afresh from q.
        double keep = dist >= 0.0 ? std::exp(-o.recomb_rate * dist) : 0.0;
        // A redraw can give the same origin again, so only the part 1 - q of the redraws shows as
        // a switch. For distance 0.4 and rate 2, keep is exp(-0.8) = 0.449; with q = 0.5 the
        // switch probability is 0.551 * 0.5 = 0.275.
        double p = (1.0 - keep) * (1.0 - d.q[i * K + d.z[e - 1]]);
        // Bins are 0.2 wide and cover distances up to 0.8. The min keeps a quotient that rounds up
        // to 4 out of the bin reserved for chromosome starts.
        int bin = dist < 0.0 ? 4 : std::min(3, int(dist / 0.2));
        observed[bin] += d.z[e] != d.z[e - 1] ? 1.0 : 0.0;
        expected[bin] += p;
        variance[bin] += p * (1.0 - p);
      }
  for (int b = 0; b < kBins; ++b)
    EXPECT_NEAR(observed[b], expected[b], 5.0 * std::sqrt(variance[b]) + 1.0) << "bin " << b;
}

// Without linkage every locus is unlinked: distances all -1 and origins redrawn at every locus.
TEST(SimulateLinkage, UnlinkedLociRedrawEveryOrigin) {
  SimOptions o;
  o.numinds = 300;
  o.numloci = 50;
  o.K = 2;
  o.alpha = 1.0;
  o.seed = 41;
  SimData d = Simulate(o);
  for (double m : d.map_distances) EXPECT_EQ(m, -1.0);
  double observed = 0.0, expected = 0.0, variance = 0.0;
  const int64_t L = o.numloci, J = o.ploidy, K = o.K;
  for (int64_t i = 0; i < o.numinds; ++i)
    for (int64_t j = 0; j < J; ++j)
      for (int64_t l = 1; l < L; ++l) {
        int64_t e = (i * J + j) * L + l;
        // The same expectation as in the linked test with a keep probability of 0: the origin
        // changes unless the redraw hits the previous population again.
        double p = 1.0 - d.q[i * K + d.z[e - 1]];
        observed += d.z[e] != d.z[e - 1] ? 1.0 : 0.0;
        expected += p;
        variance += p * (1.0 - p);
      }
  EXPECT_NEAR(observed, expected, 5.0 * std::sqrt(variance));
}

// ---------------------------------------------------------------------------------------------
// Map-distance tokens

TEST(FormatMapDistance, FitsNineCharactersWithoutExponent) {
  struct Case {
    double value;
    const char* token;
  };
  // The table covers the edges. A negative value becomes -1, trailing zeros are dropped, and
  // rounding may carry over, as in 9.999999999 to "10". Decimals give way to the integer part:
  // 0.123456789 keeps seven, 12.3456789 six and 123456789.4 none. 0.00000006 rounds up to the last
  // decimal place, 0.00000004 down to 0.
  const Case cases[] = {
      {-1.0, "-1"},           {-0.5, "-1"},       {0.0, "0"},
      {0.5, "0.5"},           {1.0, "1"},         {0.123456789, "0.1234568"},
      {12.3456789, "12.345679"}, {9.999999999, "10"}, {0.00000006, "0.0000001"},
      {0.00000004, "0"},      {123456789.4, "123456789"}, {2500.25, "2500.25"},
  };
  for (const Case& c : cases) {
    char buf[32];
    int len = FormatMapDistance(c.value, buf);
    EXPECT_STREQ(buf, c.token) << c.value;
    // The returned length leaves out the terminating null character.
    EXPECT_EQ(len, int(std::string(c.token).size()));
  }
}

// ---------------------------------------------------------------------------------------------
// The data file

// A data set written out by hand: 2 diploid individuals, 3 loci.
SimData HandData() {
  SimData d;
  d.options.numinds = 2;
  d.options.numloci = 3;
  d.options.K = 2;
  d.options.ploidy = 2;
  // Four rows of three loci: both copies of ind1, then both of ind2. The missing entries sit in
  // different copies, so a writer that mixes up copies or loci gives a different text.
  d.genotype = {101, 102, -9, 100, 103, 101,   // ind1 copy 1, copy 2
                104, 104, 102, 105, -9, 100};  // ind2 copy 1, copy 2
  d.z.assign(12, 0);
  d.q = {0.25, 0.75, 1.0, 0.0};
  d.pop = {2, 1};
  d.true_pop = {2, 1};
  // The first value marks a chromosome start, the others need one and two decimals, so the three
  // kinds of token appear in the expected text.
  d.map_distances = {-1.0, 0.5, 12.25};
  return d;
}

TEST(WriteDataFile, HandWrittenLayouts) {
  struct Case {
    const char* name;
    WriteOptions write;
    const char* text;
  };
  WriteOptions rows;  // label only
  WriteOptions full;
  full.popdata = full.popflag = full.markernames = full.mapdistances = true;
  // Copied from full, so the flags of full must be set before this line.
  WriteOptions onerow = full;
  onerow.onerowperind = true;
  WriteOptions bare;
  bare.label = false;
  bare.onerowperind = true;
  // With one row for each individual the copies of a locus stand side by side: ind1 has 101 102 -9
  // and 100 103 101, which becomes 101 100 102 103 -9 101. The column after the population is the
  // flag, 1 for both individuals.
  const Case cases[] = {
      {"rows", rows,
       "ind1 101 102 -9\nind1 100 103 101\nind2 104 104 102\nind2 105 -9 100\n"},
      {"full", full,
       "L1 L2 L3\n-1 0.5 12.25\n"
       "ind1 2 1 101 102 -9\nind1 2 1 100 103 101\n"
       "ind2 1 1 104 104 102\nind2 1 1 105 -9 100\n"},
      {"onerow", onerow,
       "L1 L2 L3\n-1 0.5 12.25\n"
       "ind1 2 1 101 100 102 103 -9 101\n"
       "ind2 1 1 104 105 104 -9 102 100\n"},
      {"bare", bare, "101 100 102 103 -9 101\n104 105 104 -9 102 100\n"},
  };
  std::string dir = MakeTempDir();
  for (const Case& c : cases) {
    std::string path = dir + "/" + c.name + ".txt";
    ASSERT_TRUE(WriteDataFile(HandData(), c.write, path)) << c.name;
    EXPECT_EQ(ReadFileText(path), c.text) << c.name;
  }
  // The truth file holds the label, the true population counted from 1, and the shares with six
  // decimals.
  ASSERT_TRUE(WriteTruth(HandData(), dir + "/truth.txt"));
  EXPECT_EQ(ReadFileText(dir + "/truth.txt"),
            "ind1 2 0.250000 0.750000\nind2 1 1.000000 0.000000\n");
}

// The VCF of biallelic data: allele base 100 makes 100 REF (0) and 101 ALT (1); -9 is ".".
TEST(WriteVcf, HandWrittenBiallelicData) {
  SimData d;
  d.options.numinds = 2;
  d.options.numloci = 3;
  d.options.ploidy = 2;
  d.genotype = {101, 100, -9, 100, 100, 101,   // ind1 copy 1, copy 2
                101, 101, 100, -9, -9, 101};   // ind2 copy 1, copy 2
  const std::string dir = MakeTempDir();
  ASSERT_TRUE(WriteVcf(d, dir + "/d.vcf"));
  // Calls keep the order of the copies, so 101 and 100 give 1/0 and not 0/1, and one missing copy
  // still leaves the other, as in 1/. for ind2. Positions start at 1001 and rise by 50000 with
  // each locus.
  EXPECT_EQ(ReadFileText(dir + "/d.vcf"),
            "##fileformat=VCFv4.2\n"
            "##contig=<ID=1,length=151000>\n"
            "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
            "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tind1\tind2\n"
            "1\t1001\tL1\tA\tG\t.\tPASS\t.\tGT\t1/0\t1/.\n"
            "1\t51001\tL2\tA\tG\t.\tPASS\t.\tGT\t0/0\t1/.\n"
            "1\t101001\tL3\tA\tG\t.\tPASS\t.\tGT\t./1\t0/1\n");
  // With linkage the loci are split over the chromosomes as the map distances are.
  d.options.linkage = true;
  // Chromosome c starts at locus c * 3 / 2, that is at 0 and 1, so L1 is alone on the first and L2
  // and L3 share the second. Positions begin again at 1001 on each chromosome, and the contig
  // lengths follow the number of loci.
  d.options.chromosomes = 2;
  ASSERT_TRUE(WriteVcf(d, dir + "/two.vcf"));
  const std::string two = ReadFileText(dir + "/two.vcf");
  EXPECT_NE(two.find("##contig=<ID=1,length=51000>\n##contig=<ID=2,length=101000>\n"),
            std::string::npos);
  EXPECT_NE(two.find("\n2\t1001\tL2\t"), std::string::npos);
  EXPECT_NE(two.find("\n2\t51001\tL3\t"), std::string::npos);
}

// For simulated data, every layout has the right rows and tokens, and the tokens hold the
// simulated values in the reader's order.
TEST(WriteDataFile, SimulatedLayoutsHoldTheData) {
  SimOptions o;
  o.numinds = 5;
  o.numloci = 7;
  o.K = 3;
  // Three copies, so a writer that assumes two fails here.
  o.ploidy = 3;
  o.missing = 0.2;
  o.linkage = true;
  o.chromosomes = 2;
  o.map_distance = 3.0;
  o.mislabel = 0.3;
  o.seed = 43;
  SimData d = Simulate(o);
  const int64_t N = o.numinds, L = o.numloci, J = o.ploidy;
  std::string dir = MakeTempDir();
  // The six bits of mask are the six switches of WriteOptions, so 0 to 63 covers each combination
  // once.
  for (int mask = 0; mask < 64; ++mask) {
    WriteOptions w;
    w.label = mask & 1;
    w.popdata = mask & 2;
    w.popflag = mask & 4;
    w.markernames = mask & 8;
    w.mapdistances = mask & 16;
    w.onerowperind = mask & 32;
    std::string path = dir + "/data" + std::to_string(mask) + ".txt";
    ASSERT_TRUE(WriteDataFile(d, w, path));
    std::string text = ReadFileText(path);
    ASSERT_FALSE(text.empty());
    // Checked separately because SplitLines gives the same lines with or without a final newline.
    ASSERT_EQ(text.back(), '\n');
    std::vector<std::string> lines = SplitLines(text);
    int64_t head = (w.markernames ? 1 : 0) + (w.mapdistances ? 1 : 0);
    int64_t rows = w.onerowperind ? 1 : J;
    ASSERT_EQ(int64_t(lines.size()), head + N * rows) << "mask " << mask;
    // Moves on through the file as lines are used, so the order of the blocks below is the order
    // expected in the file: names, distances, then the rows of the individuals.
    size_t line = 0;
    if (w.markernames) {
      std::vector<std::string> t = SplitTokens(lines[line++]);
      ASSERT_EQ(int64_t(t.size()), L);
      for (int64_t l = 0; l < L; ++l) EXPECT_EQ(t[l], "L" + std::to_string(l + 1));
    }
    if (w.mapdistances) {
      std::vector<std::string> t = SplitTokens(lines[line++]);
      ASSERT_EQ(int64_t(t.size()), L);
      for (int64_t l = 0; l < L; ++l) {
        EXPECT_LE(t[l].size(), 9u);
        EXPECT_EQ(t[l].find_first_not_of("0123456789-."), std::string::npos);
        // Compares without tolerance, although a token has at most nine characters. The distances
        // held in the SimData must therefore be the very values that their tokens give when read
        // back.
        EXPECT_EQ(std::strtod(t[l].c_str(), nullptr), d.map_distances[l]) << "locus " << l;
      }
    }
    // Number of columns in front of the genotypes, in the fixed order label, population, flag.
    int64_t fields = (w.label ? 1 : 0) + (w.popdata ? 1 : 0) + (w.popflag ? 1 : 0);
    for (int64_t i = 0; i < N; ++i)
      for (int64_t r = 0; r < rows; ++r) {
        std::vector<std::string> t = SplitTokens(lines[line++]);
        ASSERT_EQ(int64_t(t.size()), fields + (w.onerowperind ? J * L : L)) << "mask " << mask;
        size_t at = 0;
        if (w.label) {
          EXPECT_EQ(t[at++], "ind" + std::to_string(i + 1));
        }
        if (w.popdata) {
          EXPECT_EQ(t[at++], std::to_string(d.pop[i]));
        }
        if (w.popflag) {
          EXPECT_EQ(t[at++], "1");
        }
        for (int64_t l = 0; l < L; ++l)
          for (int64_t j = 0; j < J; ++j) {
            // With one row per copy, row r holds copy r alone. With one row per individual nothing
            // is skipped, and the inner loop over j gives the copies of a locus next to each
            // other.
            if (!w.onerowperind && j != r) continue;
            EXPECT_EQ(t[at++], std::to_string(d.genotype[(i * J + j) * L + l]));
          }
      }
  }
}

// The program's own reader takes every layout back to exactly the simulated values.
TEST(WriteDataFile, ProgramReaderReadsWhatWasSimulated) {
  SimOptions o;
  o.numinds = 9;
  o.numloci = 12;
  o.K = 3;
  o.ploidy = 3;
  o.missing = 0.1;
  o.linkage = true;
  o.chromosomes = 3;
  o.map_distance = 20.0;
  o.mislabel = 0.2;
  o.seed = 53;
  SimData d = Simulate(o);
  const int64_t N = o.numinds, L = o.numloci, J = o.ploidy;
  std::string dir = MakeTempDir();
  // From no extras at all, fields are added step by step up to 31, which has everything in
  // separate rows. 62 is the one-row layout with all but the label, and 63 the one with
  // everything.
  for (int mask : {0, 1, 7, 15, 31, 62, 63}) {
    WriteOptions w;
    w.label = mask & 1;
    w.popdata = mask & 2;
    w.popflag = mask & 4;
    w.markernames = mask & 8;
    w.mapdistances = mask & 16;
    w.onerowperind = mask & 32;
    std::string path = dir + "/d" + std::to_string(mask) + ".txt";
    ASSERT_TRUE(WriteDataFile(d, w, path));
    // The reader takes its settings from global parameters, which are assigned below for the
    // layout under test. The object is created before the first assignment and lives for one pass
    // of the loop.
    const ScopedParams params;
    // The strict comparison leaves room for the null character that strcpy adds.
    ASSERT_LT(path.size(), size_t(TEXTLEN));
    std::strcpy(DATAFILE, path.c_str());
    NUMINDS = o.numinds;
    NUMLOCI = o.numloci;
    // Stays at the ploidy in both layouts; ONEROWPERIND alone tells the reader that the copies
    // share a row.
    LINES = o.ploidy;
    LABEL = w.label;
    POPDATA = w.popdata;
    POPFLAG = w.popflag;
    MARKERNAMES = w.markernames;
    MAPDISTANCES = w.mapdistances;
    ONEROWPERIND = w.onerowperind;
    PHENOTYPE = 0;
    EXTRACOLS = 0;
    // The buffers belong to the test and start out as zeros, so a field that the layout leaves out
    // must still be 0 or an empty string after reading.
    std::vector<int> genotype(N * J * L, 0);
    std::vector<double> map(L, 0.0), phase(N * L, 0.0);
    std::vector<char> names(L * MARKERLEN, 0);
    std::vector<IndRecord> inds(N, IndRecord{});
    std::string out = CaptureMessages([&]() {
      ReadInputFile(genotype.data(), map.data(), names.data(), inds.data(), phase.data(),
                    nullptr, nullptr);
    });
    // Exactly one line is expected, so a warning about the layout would fail the test even if the
    // values were read correctly.
    EXPECT_EQ(out, "Reading file \"" + path + "\".\n") << "mask " << mask;
    EXPECT_EQ(genotype, d.genotype) << "mask " << mask;
    for (int64_t l = 0; l < L; ++l) {
      EXPECT_EQ(map[l], w.mapdistances ? d.map_distances[l] : 0.0) << "locus " << l;
      EXPECT_STREQ(&names[l * MARKERLEN],
                   w.markernames ? ("L" + std::to_string(l + 1)).c_str() : "");
    }
    for (int64_t i = 0; i < N; ++i) {
      EXPECT_STREQ(inds[i].label, w.label ? ("ind" + std::to_string(i + 1)).c_str() : "");
      EXPECT_EQ(inds[i].pop, w.popdata ? d.pop[i] : 0);
      EXPECT_EQ(inds[i].popflag, w.popflag ? 1 : 0);
    }
  }
}

TEST(WriteDataFile, UnwritablePathFails) {
  SimData d = HandData();
  // The parent folders do not exist, so both writers must report failure by returning false and
  // not by creating them.
  std::string path = MakeTempDir() + "/no/such/folder/data.txt";
  EXPECT_FALSE(WriteDataFile(d, WriteOptions(), path));
  EXPECT_FALSE(WriteTruth(d, path));
}

// ---------------------------------------------------------------------------------------------
// Repeatability and checks

TEST(Simulate, SameSeedSameDataOtherSeedOtherData) {
  SimOptions o;
  o.numinds = 30;
  o.numloci = 25;
  // One value for each population; K is left at its default, which has to be 3 for this list to
  // fit.
  o.fst = {0.1, 0.2, 0.3};
  o.missing = 0.05;
  o.linkage = true;
  o.mislabel = 0.1;
  o.seed = 99;
  SimData a = Simulate(o);
  SimOptions other = o;
  other.seed = 100;
  // Another alpha as well as another seed, so the simulation in between differs more strongly from
  // the first and any state it left behind would be more likely to show in b.
  other.alpha = 0.2;
  SimData between = Simulate(other);  // another simulation in between must not matter
  SimData b = Simulate(o);
  EXPECT_EQ(a.genotype, b.genotype);
  EXPECT_EQ(a.z, b.z);
  EXPECT_EQ(a.q, b.q);
  EXPECT_EQ(a.pop, b.pop);
  EXPECT_EQ(a.freqs, b.freqs);
  EXPECT_EQ(a.ancestral, b.ancestral);
  EXPECT_EQ(a.map_distances, b.map_distances);
  std::string dir = MakeTempDir();
  WriteOptions w;
  w.popdata = w.mapdistances = true;
  ASSERT_TRUE(WriteDataFile(a, w, dir + "/a.txt"));
  ASSERT_TRUE(WriteDataFile(b, w, dir + "/b.txt"));
  EXPECT_EQ(ReadFileText(dir + "/a.txt"), ReadFileText(dir + "/b.txt"));

  // Puts alpha back so that c differs from a in the seed alone. Without this the inequalities
  // below could come from the parameter instead.
  other.alpha = o.alpha;
  SimData c = Simulate(other);
  EXPECT_NE(a.genotype, c.genotype);
  EXPECT_NE(a.q, c.q);
  EXPECT_NE(a.freqs, c.freqs);
}

TEST(CheckSimOptions, RefusesWhatCannotBeSimulated) {
  // The defaults must pass, because each case below starts from them and is refused just for what
  // it changes.
  EXPECT_EQ(CheckSimOptions(SimOptions()), "");
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*change)(SimOptions&);
  };
  // Several cases depend on the defaults of SimOptions: lists of two values, 11 as the minimum of
  // alleles, 105 as the missing value and 21 chromosomes are wrong only in relation to them. After
  // a change of defaults, check that these still break the rule they are named for. The map and
  // rate cases also switch linkage on, since they concern linked loci.
  const Case cases[] = {
      {"no individuals", [](SimOptions& o) { o.numinds = 0; }},
      {"labels too long", [](SimOptions& o) { o.numinds = 100000000; }},
      {"no loci", [](SimOptions& o) { o.numloci = 0; }},
      {"K 0", [](SimOptions& o) { o.K = 0; }},
      {"ploidy 0", [](SimOptions& o) { o.ploidy = 0; }},
      {"alpha 0", [](SimOptions& o) { o.alpha = 0.0; }},
      {"alpha NaN", [](SimOptions& o) { o.alpha = std::nan(""); }},
      {"alphas count", [](SimOptions& o) { o.alphas = {1.0, 1.0}; }},
      {"alphas negative", [](SimOptions& o) { o.alphas = {1.0, -1.0, 1.0}; }},
      {"no alleles", [](SimOptions& o) { o.numalleles = 0; }},
      {"min alleles above", [](SimOptions& o) { o.min_alleles = 11; }},
      {"lambda 0", [](SimOptions& o) { o.lambda = 0.0; }},
      {"fst count", [](SimOptions& o) { o.fst = {0.1, 0.2}; }},
      {"fst 0", [](SimOptions& o) { o.fst = {0.0}; }},
      {"fst 1", [](SimOptions& o) { o.fst = {1.0}; }},
      {"missing above 1", [](SimOptions& o) { o.missing = 1.5; }},
      {"mislabel negative", [](SimOptions& o) { o.mislabel = -0.1; }},
      {"missing value is an allele", [](SimOptions& o) { o.missing_value = 105; }},
      {"allele too long", [](SimOptions& o) { o.allele_base = 999999995; }},
      {"chromosomes above loci", [](SimOptions& o) { o.linkage = true; o.chromosomes = 21; }},
      {"negative map", [](SimOptions& o) { o.linkage = true; o.map_distance = -1.0; }},
      {"negative rate", [](SimOptions& o) { o.linkage = true; o.recomb_rate = -1.0; }},
  };
  for (const Case& c : cases) {
    SimOptions o;
    c.change(o);
    EXPECT_NE(CheckSimOptions(o), "") << c.name;
  }
}

// Very small Dirichlet parameters make every gamma draw underflow; the draws must still be
// valid frequency vectors and ancestries (all mass on one component).
TEST(Simulate, TinyParametersStillGiveValidVectors) {
  SimOptions o;
  o.numinds = 200;
  o.numloci = 50;
  o.K = 3;
  o.alpha = 1e-4;
  o.lambda = 1e-4;
  o.numalleles = 4;
  o.seed = 47;
  SimData d = Simulate(o);
  for (int64_t i = 0; i < o.numinds; ++i) {
    double total = 0.0;
    for (int k = 0; k < 3; ++k) {
      // A comparison with NaN is false, so this also catches a vector that was divided by a sum of
      // 0.
      ASSERT_TRUE(d.q[i * 3 + k] >= 0.0);
      total += d.q[i * 3 + k];
    }
    EXPECT_NEAR(total, 1.0, 1e-9);
  }
  // Steps through the vectors of four frequencies, one for each pair of locus and population.
  for (size_t lk = 0; lk * 4 < d.freqs.size(); ++lk) {
    double total = 0.0;
    for (int a = 0; a < 4; ++a) {
      ASSERT_TRUE(d.freqs[lk * 4 + a] >= 0.0);
      total += d.freqs[lk * 4 + a];
    }
    EXPECT_NEAR(total, 1.0, 1e-9);
  }
  // Four alleles from the default base of 100. An index taken outside a degenerate frequency
  // vector would fall out of this range.
  for (int g : d.genotype) {
    EXPECT_GE(g, 100);
    EXPECT_LE(g, 103);
  }
}

// ---------------------------------------------------------------------------------------------
// The command-line tool

// The directives of a parameter file; fails the test on a line that is not one.
std::map<std::string, std::string> Directives(const std::string& path) {
  std::map<std::string, std::string> keys;
  std::string text = ReadFileText(path);
  EXPECT_FALSE(text.empty()) << path;
  for (const std::string& line : SplitLines(text)) {
    // Reading with >> stops at a blank, so a value that contains a space is cut to its first word;
    // such values need a check on the raw text.
    std::istringstream in(line);
    std::string define, key, value;
    in >> define >> key >> value;
    EXPECT_EQ(define, "#define") << line;
    // A second # would mean that two directives ended up on one line.
    EXPECT_EQ(line.find('#', 1), std::string::npos) << line;
    EXPECT_NE(line.find("// "), std::string::npos) << "comment missing: " << line;
    keys[key] = value;
  }
  return keys;
}

TEST(SimTool, HelpAndErrors) {
  std::string dir = MakeTempDir();
  RunResult help = RunProgram(dir, {"--help"}, QUORVEN_SIM_BINARY);
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(help.out.rfind("Usage: quorven-sim", 0), 0u);
  for (const char* option : {"--inds", "--noadmix", "--fst", "--linkage", "--params", "--truth",
                             "--onerowperind", "--burnin", "--numreps"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  EXPECT_FALSE(FileExists(dir + "/data.txt"));

  // In order: an unknown option, an option without its value, text after a number, a negative
  // alpha, a list with a bad item, zero populations, a range from high to low and a negative seed.
  const std::vector<std::vector<std::string>> bad = {
      {"--frobnicate"}, {"--inds"}, {"--inds", "12x"}, {"--alpha", "-1"},
      {"--fst", "0.1,abc"}, {"--K", "0"}, {"--alleles", "9-3"}, {"--seed", "-4"},
  };
  for (const auto& args : bad) {
    RunResult r = RunProgram(dir, args, QUORVEN_SIM_BINARY);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_NE(r.out.find("quorven-sim: "), std::string::npos) << args[0];
    // data.txt is the name used when no -o is given, so its absence shows that the tool stopped
    // before writing.
    EXPECT_FALSE(FileExists(dir + "/data.txt")) << args[0];
  }
}

// Sizes that pass the checks but not the machine's memory (here under a limit of 300 MB):
// one message naming them and the closing line, status 1, no data file.
TEST(SimTool, SizesBeyondTheMemoryAreRefusedWithOneMessage) {
#if defined(__SANITIZE_ADDRESS__)
  // The address sanitizer reserves a huge range of virtual addresses at the start, so it cannot
  // run under such a limit.
  GTEST_SKIP() << "no limit on the address space under the sanitizer";
#endif
  const std::string dir = MakeTempDir();
  // ulimit -v counts in units of 1024 bytes, so 307200 is 300 MB. The 10000000 * 2 * 100 genotypes
  // are 2 * 10^9 entries and cannot fit. && keeps the tool from running without the limit if the
  // shell refuses to set it.
  const RunResult r = RunProgram(
      dir, {"-c", "ulimit -v 307200 && exec \"$0\" --inds 10000000 --loci 100 -o data.txt",
            QUORVEN_SIM_BINARY},
      "/bin/sh", 60);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.out,
            "quorven-sim: not enough memory to simulate 10000000 individuals x 2 copies x 100 "
            "loci\n\nExiting the program due to error(s) listed above.\n\n");
  // An uncaught exception would make the runtime print its name here, so this checks that the
  // failure was handled.
  EXPECT_EQ(r.err.find("bad_alloc"), std::string::npos) << r.err;
  EXPECT_FALSE(FileExists(dir + "/data.txt"));
}

TEST(SimTool, WritesDataTruthAndMatchingParameters) {
  std::string dir = MakeTempDir();
  // Many values are set explicitly so that the parameter files can be checked for following the
  // command line. The data file name has a space to test that it is passed on whole.
  const std::vector<std::string> args = {
      "--inds", "12", "--loci", "9", "--K", "4", "--ploidy", "3", "--alleles", "2",
      "--noadmix", "--missing", "0.1", "--missing-value", "-1", "--allele-base", "0",
      "--popdata", "--popflag", "--markernames", "--onerowperind", "--seed", "5",
      "-o", "sim data.txt", "--truth", "truth.txt", "--params", "run", "--burnin", "300",
      "--numreps", "700", "--outfile", "results/out"};
  RunResult r = RunProgram(dir, args, QUORVEN_SIM_BINARY);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string data = ReadFileText(dir + "/sim data.txt");
  std::vector<std::string> lines = SplitLines(data);
  ASSERT_EQ(lines.size(), 1u + 12u);  // marker names, then one row per individual
  // Label, population and flag, then 3 copies at 9 loci: 30 tokens in a row.
  EXPECT_EQ(SplitTokens(lines[1]).size(), 3u + 3u * 9u);
  EXPECT_EQ(SplitLines(ReadFileText(dir + "/truth.txt")).size(), 12u);

  std::map<std::string, std::string> main = Directives(dir + "/run/mainparams");
  const std::map<std::string, std::string> want_main = {
      {"INFILE", "sim"},  // the stream reader stops at the space; the value is checked below
      {"OUTFILE", "results/out"}, {"NUMINDS", "12"}, {"NUMLOCI", "9"}, {"PLOIDY", "3"},
      {"MISSING", "-1"}, {"ONEROWPERIND", "1"}, {"LABEL", "1"}, {"POPDATA", "1"},
      {"POPFLAG", "1"}, {"PHENOTYPE", "0"}, {"EXTRACOLS", "0"}, {"MARKERNAMES", "1"},
      {"MAPDISTANCES", "0"}, {"MAXPOPS", "4"}, {"BURNIN", "300"}, {"NUMREPS", "700"}};
  // Indexing a map with an absent key gives an empty string, so a directive missing from the file
  // fails here as well.
  for (const auto& [key, value] : want_main) EXPECT_EQ(main[key], value) << key;
  EXPECT_NE(ReadFileText(dir + "/run/mainparams").find("#define INFILE         sim data.txt "),
            std::string::npos);

  std::map<std::string, std::string> extra = Directives(dir + "/run/extraparams");
  EXPECT_EQ(extra["NOADMIX"], "1");
  EXPECT_EQ(extra["LINKAGE"], "0");
  EXPECT_EQ(extra["FREQSCORR"], "0");
  EXPECT_EQ(extra["RANDOMIZE"], "0");
  EXPECT_LT(std::atoi(extra["ADMBURNIN"].c_str()), 300);  // must end before the burn-in

  // The same command gives the same files.
  std::string again = MakeTempDir();
  // The same relative names in a second folder, so the files can be compared byte for byte.
  ASSERT_EQ(RunProgram(again, args, QUORVEN_SIM_BINARY).status, 0);
  EXPECT_EQ(ReadFileText(again + "/sim data.txt"), data);
  EXPECT_EQ(ReadFileText(again + "/truth.txt"), ReadFileText(dir + "/truth.txt"));
}

TEST(SimTool, LinkageWritesDistancesAndLinkageParameters) {
  std::string dir = MakeTempDir();
  RunResult r = RunProgram(dir,
                           {"--inds", "6", "--loci", "10", "--linkage", "--chromosomes", "2",
                            "--fst", "0.2", "--params", ".", "--burnin", "100"},
                           QUORVEN_SIM_BINARY);
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<std::string> lines = SplitLines(ReadFileText(dir + "/data.txt"));
  // One row of distances, then two rows for each of the 6 individuals.
  ASSERT_EQ(lines.size(), 1u + 12u);
  std::vector<std::string> distances = SplitTokens(lines[0]);
  ASSERT_EQ(distances.size(), 10u);
  EXPECT_EQ(distances[0], "-1");
  // Ten loci on two chromosomes start at loci 0 and 5.
  EXPECT_EQ(distances[5], "-1");
  std::map<std::string, std::string> main = Directives(dir + "/mainparams");
  EXPECT_EQ(main["MAPDISTANCES"], "1");
  EXPECT_EQ(main["INFILE"], "data.txt");
  std::map<std::string, std::string> extra = Directives(dir + "/extraparams");
  EXPECT_EQ(extra["LINKAGE"], "1");
  EXPECT_EQ(extra["NOADMIX"], "0");
  // The --fst option alone must switch on correlated frequencies, and its single value must be
  // passed on as one Fst shared by the populations.
  EXPECT_EQ(extra["FREQSCORR"], "1");
  EXPECT_EQ(extra["ONEFST"], "1");
  EXPECT_LT(std::atoi(extra["ADMBURNIN"].c_str()), 100);
}

// The bundled example is exactly what its documented command produces.
TEST(SimTool, BundledExampleRepeats) {
  const std::string examples = std::string(QUORVEN_SOURCE_DIR) + "/examples";
  const std::vector<std::string> args = {
      "--inds", "120", "--K", "3", "--loci", "25", "--alleles", "8-12", "--alpha", "0.5",
      "--missing", "0.02", "--popdata", "--seed", "2024", "-o", "data.txt", "--truth",
      "truth.txt", "--params", ".", "--burnin", "2000", "--numreps", "5000", "--outfile",
      "results/example"};
  std::string command = "quorven-sim";
  // Joined with single spaces in the order of args, so the README must show the options in this
  // order and on one line.
  for (const std::string& a : args) command += " " + a;
  EXPECT_NE(ReadFileText(examples + "/README.md").find(command), std::string::npos)
      << "README must show: " << command;
  std::string dir = MakeTempDir();
  RunResult r = RunProgram(dir, args, QUORVEN_SIM_BINARY);
  ASSERT_EQ(r.status, 0) << r.out;
  // Compared byte for byte. A change in the order of the random draws, in a default or in the text
  // of the parameter files makes this fail until the example files are written again with the
  // command above.
  for (const char* file : {"data.txt", "truth.txt", "mainparams", "extraparams"})
    EXPECT_EQ(ReadFileText(dir + "/" + file), ReadFileText(examples + "/" + file)) << file;
}

}  // namespace
