// Reference panels: the samples of known population are flagged and their populations are the
// clusters; the others are placed against them, and on simulated data with known ancestry
// they are placed closer to the truth than without the panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "convert/convert.h"
#include "convert_fixture.h"
#include "simulate/simulate.h"
#include "support/support.h"

namespace {

// Six samples at two sites; the reference names s4, s2 and s5 (its populations in the order
// West, East), a popmap names s1 (a population of the reference) and s3.
struct Panel {
  std::string in;
  Panel() : in(MakeTempDir()) {
    WriteFile(in + "/in.vcf",
              VcfText({"s1", "s2", "s3", "s4", "s5", "s6"},
                      {{"1", 100, ".", "A", "C", {"0/0", "0/1", "1/1", "0/0", "1/0", "1/1"}},
                       {"2", 100, ".", "G", "T", {"1/1", "0/0", "./.", "0/1", "0/0", "0/0"}}}));
    WriteFile(in + "/ref.tsv", "sample\tpopulation\ns4\tWest\ns2\tEast\ns5\tWest\n");
    WriteFile(in + "/pops.tsv", "s1\tEast\ns3\tNorth\n");
  }
};

TEST(ConvertReference, ThePanelIsFlaggedAndItsPopulationsAreTheClusters) {
  const Panel p;
  const std::string out = p.in + "/out";
  const ConvertRun r = Convert({"--vcf", p.in + "/in.vcf", "--reference", p.in + "/ref.tsv",
                                "-o", out});
  ASSERT_EQ(r.status, 0) << r.err;
  // Label, population, flag, alleles. The reference's populations are 1 (West) and 2 (East);
  // the samples without one share the next number.
  EXPECT_EQ(ReadFileText(out + "/data.txt"),
            "1:100 2:100\n"
            "s1 3 0 0 1\ns1 3 0 0 1\n"
            "s2 2 1 0 0\ns2 2 1 1 0\n"
            "s3 3 0 1 -9\ns3 3 0 1 -9\n"
            "s4 1 1 0 0\ns4 1 1 0 1\n"
            "s5 1 1 1 0\ns5 1 1 0 0\n"
            "s6 3 0 1 0\ns6 3 0 1 0\n");
  EXPECT_EQ(ReadFileText(out + "/populations.tsv"),
            "population\tname\n1\tWest\n2\tEast\n3\tother\n");
  const std::string main = ReadFileText(out + "/mainparams");
  for (const char* line : {"\n#define POPDATA 1\n", "\n#define POPFLAG 1 ", "\n#define MAXPOPS 2 "})
    EXPECT_NE(main.find(line), std::string::npos) << line << main;
  const std::string extra = ReadFileText(out + "/extraparams");
  EXPECT_NE(extra.find("\n#define USEPOPINFO 1 "), std::string::npos) << extra;
  EXPECT_EQ(extra.find("PFROMPOPFLAGONLY"), std::string::npos) << extra;
  EXPECT_NE(r.out.find("\nReference: its first line, \"sample\tpopulation\", names the columns "
                       "and was skipped\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nReference: 3 samples of 2 populations, their priors (USEPOPINFO, "
                       "flag 1 in data.txt), one cluster each (MAXPOPS 2); 3 other samples "
                       "placed against them\n"),
            std::string::npos)
      << r.out;
}

// With a popmap the other samples keep their populations, numbered after the reference's (a
// name of the reference keeps its number, unflagged); --subset leaves out the samples that
// neither names; --reference-freqs takes the allele frequencies from the panel alone.
TEST(ConvertReference, OtherSamplesKeepThePopmapsPopulationsAfterThePanels) {
  const Panel p;
  const std::string out = p.in + "/out";
  const ConvertRun r =
      Convert({"--vcf", p.in + "/in.vcf", "--reference", p.in + "/ref.tsv", "--popmap",
               p.in + "/pops.tsv", "--subset", "--reference-freqs", "-o", out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFileText(out + "/data.txt"),
            "1:100 2:100\n"
            "s1 2 0 0 1\ns1 2 0 0 1\n"
            "s2 2 1 0 0\ns2 2 1 1 0\n"
            "s3 3 0 1 -9\ns3 3 0 1 -9\n"
            "s4 1 1 0 0\ns4 1 1 0 1\n"
            "s5 1 1 1 0\ns5 1 1 0 0\n");
  EXPECT_EQ(ReadFileText(out + "/populations.tsv"),
            "population\tname\n1\tWest\n2\tEast\n3\tNorth\n");
  EXPECT_NE(ReadFileText(out + "/extraparams").find("\n#define PFROMPOPFLAGONLY 1 "),
            std::string::npos);
  EXPECT_NE(r.out.find("  dropped, not named in the popmap or the reference (--subset): 1\n"
                       "Samples kept: 5\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("; 2 other samples placed against them, allele frequencies from the "
                       "reference alone (PFROMPOPFLAGONLY)\n"),
            std::string::npos)
      << r.out;
}

TEST(ConvertReference, APanelOfSamplesTheInputLacksIsRefused) {
  const Panel p;
  WriteFile(p.in + "/bad.tsv", "s4\tWest\nzz\tEast\n");
  const ConvertRun r = Convert({"--vcf", p.in + "/in.vcf", "--reference", p.in + "/bad.tsv",
                                "-o", p.in + "/out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: the reference " + p.in +
                       "/bad.tsv names 1 sample that the input does not hold:\n  zz (line 2)\n");
  EXPECT_FALSE(FileExists(p.in + "/out"));
}

// The root mean squared difference between the estimated ancestry of samples first .. N - 1
// (rows of a results_q file, the last K fields of each) and the truth, under the matching of
// the clusters that makes it least (match), or with cluster k taken as population k + 1.
double PlacedRmse(const std::string& qfile, const SimData& truth, int64_t first, bool match) {
  const int64_t K = truth.options.K, n = truth.options.numinds;
  std::vector<double> est;
  std::istringstream in(qfile);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string w; fields >> w;) words.push_back(w);
    if (static_cast<int64_t>(words.size()) < K) continue;
    for (int64_t k = 0; k < K; ++k) est.push_back(std::stod(words[words.size() - K + k]));
  }
  EXPECT_EQ(static_cast<int64_t>(est.size()), n * K);
  if (static_cast<int64_t>(est.size()) != n * K) return 1.0;
  std::vector<int> perm(K);
  for (int64_t k = 0; k < K; ++k) perm[k] = static_cast<int>(k);
  double best = 1e300;
  do {
    double sum = 0.0;
    for (int64_t i = first; i < n; ++i)
      for (int64_t k = 0; k < K; ++k) {
        const double d = est[i * K + perm[k]] - truth.q[i * K + k];
        sum += d * d;
      }
    best = std::min(best, sum);
  } while (match && std::next_permutation(perm.begin(), perm.end()));
  return std::sqrt(best / static_cast<double>((n - first) * K));
}

// Three populations drifted apart (Fst 0.05) at 150 SNPs: 20 unadmixed samples of each, then
// 30 admixed ones (Dirichlet(1)). On such weak data a run without the panel often settles
// with the admixed samples blurred or the clusters split another way; the panel, as priors,
// gives them the clusters to be placed against. The error is pooled over three data sets, as
// one data set alone can fall either way by chance.
TEST(ConvertReference, APanelPlacesAdmixedSamplesCloserToTheTruth) {
  double squares[2] = {0.0, 0.0}, numbered_squares = 0.0;
  for (int seed = 1; seed <= 3; ++seed) {
    SimOptions o;
    o.K = 3;
    o.pure = 20;
    o.numinds = 3 * o.pure + 30;
    o.numloci = 150;
    o.numalleles = 2;
    o.fst = {0.05};
    o.alpha = 1.0;
    o.missing = 0.01;
    o.allele_base = 0;
    o.seed = static_cast<uint64_t>(seed);
    const SimData sim = Simulate(o);
    const std::string in = MakeTempDir();
    std::vector<std::string> names;
    for (int i = 0; i < o.numinds; ++i) names.push_back("s" + std::to_string(i + 1));
    std::vector<VcfSite> sites;
    for (int l = 0; l < o.numloci; ++l) {
      VcfSite s{"1", 1000 + 50000 * static_cast<int64_t>(l), ".", "A", "G", {}};
      for (int i = 0; i < o.numinds; ++i) {
        std::string gt;
        for (int j = 0; j < 2; ++j) {
          const int a = sim.genotype[(static_cast<int64_t>(i) * 2 + j) * o.numloci + l];
          gt += (j ? "/" : "") + (a == o.missing_value ? std::string(".") : std::to_string(a));
        }
        s.gt.push_back(gt);
      }
      sites.push_back(s);
    }
    WriteFile(in + "/in.vcf", VcfText(names, sites));
    std::string reference;
    for (int i = 0; i < 3 * o.pure; ++i)
      reference += names[i] + "\tP" + std::to_string(sim.true_pop[i]) + "\n";
    WriteFile(in + "/ref.tsv", reference);

    for (int panel = 0; panel < 2; ++panel) {
      const std::string dir = in + (panel ? "/panel" : "/none");
      std::vector<std::string> args = {"--vcf", in + "/in.vcf", "-o", dir};
      if (panel) args.insert(args.end(), {"--reference", in + "/ref.tsv"});
      const ConvertRun c = Convert(args);
      ASSERT_EQ(c.status, 0) << c.err;
      WriteFile(dir + "/short", ReadFileText(dir + "/extraparams") +
                                    "#define BURNIN 300\n#define NUMREPS 600\n"
                                    "#define RANDOMIZE 1\n#define SEED 1\n");
      const RunResult r = RunProgram(dir, {"-K", "3", "-e", "short"});
      ASSERT_EQ(r.status, 0) << r.out;
      const std::string q = ReadFileText(dir + "/results_q");
      const double e = PlacedRmse(q, sim, 3 * o.pure, true);
      squares[panel] += e * e;
      if (panel) {
        const double n = PlacedRmse(q, sim, 3 * o.pure, false);
        numbered_squares += n * n;
      }
    }
  }
  const double without = std::sqrt(squares[0] / 3), with = std::sqrt(squares[1] / 3);
  // Less error by a twentieth at the least (0.90 of it here; 0.86 to 0.94 for five other
  // triples of data sets; over the seeds 1 to 6 of the runs 0.76 to 0.95, with the preset seed
  // 0.98; the same run twice gives 1); and the panel's clusters need no matching: cluster k is
  // the panel's population k (P1, P2, P3 as the reference names them).
  EXPECT_LT(with, 0.95 * without) << "with the panel " << with << ", without " << without;
  EXPECT_DOUBLE_EQ(std::sqrt(numbered_squares / 3), with);
}

}  // namespace
