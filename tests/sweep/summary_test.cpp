// The summary of a sweep: reading results files, delta K, alignment of replicates, modes,
// plain ancestry files and the SVG pictures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <set>

#include "support/support.h"
#include "sweep/summary.h"

namespace {

// What fn writes on standard error (file descriptor 2), captured through a file.
std::string CaptureStandardError(const std::function<void()>& fn) {
  const std::string path = MakeTempDir() + "/stderr";
  fflush(stderr);
  const int saved = dup(2);
  FILE* f = fopen(path.c_str(), "w");
  dup2(fileno(f), 2);
  fn();
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  fclose(f);
  return ReadFileText(path);
}

// ---- A small XML reader for the pictures: well-formedness and element counts ----

struct XmlCheck {
  const std::string& s;
  size_t p = 0;
  int bars = 0;      // <g class="bar"> elements
  int elements = 0;
  std::string error;

  bool Fail(const std::string& why) {
    if (error.empty()) error = why + " at " + std::to_string(p);
    return false;
  }
  static bool NameChar(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '-' || c == ':' || c == '_'; }
  bool Entity() {  // at '&'
    for (const char* e : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
      if (s.compare(p, strlen(e), e) == 0) {
        p += strlen(e);
        return true;
      }
    return Fail("bare &");
  }
  void Blanks() {
    while (p < s.size() && isspace(static_cast<unsigned char>(s[p]))) ++p;
  }
  bool Element() {  // at '<'
    ++p;
    size_t start = p;
    while (p < s.size() && NameChar(s[p])) ++p;
    std::string name = s.substr(start, p - start);
    if (name.empty()) return Fail("element without a name");
    ++elements;
    bool bar = false;
    for (;;) {
      Blanks();
      if (p >= s.size()) return Fail("unclosed tag");
      if (s[p] == '/' || s[p] == '>') break;
      size_t a = p;
      while (p < s.size() && NameChar(s[p])) ++p;
      std::string attr = s.substr(a, p - a);
      if (attr.empty() || p >= s.size() || s[p] != '=' || s[p + 1] != '"')
        return Fail("bad attribute in <" + name + ">");
      p += 2;
      size_t v = p;
      while (p < s.size() && s[p] != '"') {
        if (s[p] == '<') return Fail("< in an attribute");
        if (s[p] == '&') {
          if (!Entity()) return false;
        } else {
          ++p;
        }
      }
      if (p >= s.size()) return Fail("unclosed attribute");
      if (name == "g" && attr == "class" && s.substr(v, p - v) == "bar") bar = true;
      ++p;
    }
    if (bar) ++bars;
    if (s[p] == '/') {
      if (s[p + 1] != '>') return Fail("bad />");
      p += 2;
      return true;
    }
    ++p;
    if (!Content()) return false;
    std::string close = "</" + name + ">";
    if (s.compare(p, close.size(), close) != 0) return Fail("expected " + close);
    p += close.size();
    return true;
  }
  bool Content() {
    while (p < s.size()) {
      if (s[p] == '<') {
        if (s[p + 1] == '/') return true;
        if (!Element()) return false;
      } else if (s[p] == '&') {
        if (!Entity()) return false;
      } else {
        ++p;
      }
    }
    return true;
  }
  bool Document() {
    if (s.compare(0, 5, "<?xml") == 0) {
      p = s.find("?>");
      if (p == std::string::npos) return Fail("unclosed declaration");
      p += 2;
    }
    Blanks();
    if (p >= s.size() || s[p] != '<') return Fail("no root element");
    if (!Element()) return false;
    Blanks();
    if (p != s.size()) return Fail("text after the root element");
    return true;
  }
};

// ---- Results files written by hand from the layout of the results file ----

struct FakeRun {
  int k;
  double lnpd, mean, var, alpha;
  const char* seed;
  std::vector<double> q;  // 6 x k
};

const char* kLabels[6] = {"ind1", "ind2", "ind3", "ind4", "ind5", "ind6"};
const int kPops[6] = {1, 1, 2, 2, 3, 3};

std::string ResultsText(const FakeRun& r) {
  char buf[256];
  std::string t = "\n\nCommand line arguments:   quorven -K " + std::to_string(r.k) + " -S " +
                  r.seed + " \nInput File:    data.txt\n\nRun parameters:\n   6 individuals\n"
                  "   4 loci\n   " + std::to_string(r.k) + " populations assumed\n"
                  "   100 Burn-in period\n   200 Reps\n\n"
                  "--------------------------------------------\n";
  snprintf(buf, sizeof buf,
           "Estimated Ln Prob of Data   = %1.1f\nMean value of ln likelihood = %1.1f\n"
           "Variance of ln likelihood   = %1.1f\n", r.lnpd, r.mean, r.var);
  t += buf;
  if (r.k > 1) {
    snprintf(buf, sizeof buf, "Mean value of alpha         = %1.4f\n", r.alpha);
    t += buf;
  }
  t += "Allele frequencies uncorrelated\n\n\nInferred ancestry of individuals:\n"
       "        Label (%Miss) Pop:  Inferred clusters\n";
  for (int i = 0; i < 6; ++i) {
    snprintf(buf, sizeof buf, "%3d %8s  %s  (%d)   %2d :  ", i + 1, kLabels[i], "", 0, kPops[i]);
    t += buf;
    for (int a = 0; a < r.k; ++a) {
      snprintf(buf, sizeof buf, "%1.3f ", r.q[i * r.k + a]);
      t += buf;
    }
    t += "\n";
  }
  return t + "\n\nEstimated Allele Frequencies in each population\n";
}

std::vector<double> Swap2(const std::vector<double>& q) {
  std::vector<double> out(q.size());
  for (size_t i = 0; i < q.size() / 2; ++i) out[2 * i] = q[2 * i + 1], out[2 * i + 1] = q[2 * i];
  return out;
}

TEST(SummaryResults, ReadsTheRunAndItsAncestryTable) {
  FakeRun fr{2, -123.4, -110.2, 26.4, 0.0512, "99",
             {0.9, 0.1, 0.8, 0.2, 0.3, 0.7, 0.25, 0.75, 0.5, 0.5, 0.0, 1.0}};
  RunSummary r;
  std::string error;
  ASSERT_TRUE(ParseResultsText(ResultsText(fr), r, error)) << error;
  EXPECT_EQ(r.k, 2);
  EXPECT_EQ(r.numinds, 6);
  EXPECT_EQ(r.numloci, 4);
  EXPECT_EQ(r.seed, "99");
  EXPECT_TRUE(r.has_lnpd && r.has_mean_like && r.has_var_like && r.has_alpha);
  EXPECT_DOUBLE_EQ(r.lnpd, -123.4);
  EXPECT_DOUBLE_EQ(r.mean_like, -110.2);
  EXPECT_DOUBLE_EQ(r.var_like, 26.4);
  EXPECT_DOUBLE_EQ(r.mean_alpha, 0.0512);
  ASSERT_EQ(r.q.size(), 12u);
  for (size_t x = 0; x < 12; ++x) EXPECT_DOUBLE_EQ(r.q[x], fr.q[x]);
  EXPECT_EQ(r.labels[4], "ind5");
  EXPECT_EQ(r.pops, (std::vector<int>{1, 1, 2, 2, 3, 3}));
}

TEST(SummaryResults, TablesWithoutLabelOrPopulationAndShortRuns) {
  // No label and no population columns; one alpha per cluster; two post-burn-in iterations,
  // so only the mean of the ln likelihood.
  std::string text =
      "\nInput File:    d\n\nRun parameters:\n   2 individuals\n   3 loci\n"
      "   2 populations assumed\n   10 Burn-in period\n   2 Reps\n\n"
      "--------------------------------------------\nMean value of ln likelihood = -50.5\n\n"
      "Mean value of alpha_1       = 0.2000\nMean value of alpha_2       = 0.4000\n"
      "\nInferred ancestry of individuals:\n     (%Miss) :  Inferred clusters\n"
      "  1    (0)   :  0.400 0.600 \n  2    (33)   :  1.000 0.000 \n";
  RunSummary r;
  std::string error;
  ASSERT_TRUE(ParseResultsText(text, r, error)) << error;
  EXPECT_FALSE(r.has_lnpd);
  EXPECT_TRUE(r.has_mean_like);
  EXPECT_DOUBLE_EQ(r.mean_like, -50.5);
  EXPECT_NEAR(r.mean_alpha, 0.3, 1e-12);
  EXPECT_EQ(r.seed, "NA");
  EXPECT_EQ(r.q, (std::vector<double>{0.4, 0.6, 1.0, 0.0}));
  EXPECT_TRUE(r.pops.empty());

  // Probability intervals after the values are ignored; rows of individuals with population
  // priors hold no proportions, so the table is not used.
  std::string intervals = text;
  intervals.replace(intervals.find("0.600 \n"), 7, "0.600     (0.100,0.700) (0.300,0.900) \n");
  ASSERT_TRUE(ParseResultsText(intervals, r, error)) << error;
  EXPECT_EQ(r.q, (std::vector<double>{0.4, 0.6, 1.0, 0.0}));
  std::string prior = text;
  prior.replace(prior.find("1.000 0.000 \n"), 13, "0.950 | Pop 2: 0.010 0.020 0.020  |  \n");
  ASSERT_TRUE(ParseResultsText(prior, r, error)) << error;
  EXPECT_TRUE(r.q.empty());

  EXPECT_FALSE(ParseResultsText("Not a results file\n", r, error));
  std::string cut = text.substr(0, text.find("  2    (33)"));
  EXPECT_FALSE(ParseResultsText(cut, r, error));
  EXPECT_NE(error.find("ends after 1 rows"), std::string::npos) << error;
}

// Two runs per K: K = 1 at -1000 and -1002 (mean -1001, sd 1.414214), K = 2 at -900 and
// -904 (mean -902, sd 2.828427), K = 3 at -880 and -882 (mean -881), K = 4 at -878 and -879
// (mean -878.5). L'(2) = 99, L'(3) = 21, L'(4) = 2.5; |L''(2)| = 78, |L''(3)| = 18.5;
// delta K(2) = 78 / 2.828427 = 27.577164, delta K(3) = 18.5 / 1.414214 = 13.081475.
TEST(SummaryDeltaK, HandWorkedTable) {
  std::vector<std::string> sentences;
  std::vector<DeltaKRow> rows = DeltaK({1, 1, 2, 2, 3, 3, 4, 4},
                                       {-1000, -1002, -900, -904, -880, -882, -878, -879}, true,
                                       sentences);
  EXPECT_TRUE(sentences.empty());
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_DOUBLE_EQ(rows[0].mean, -1001);
  EXPECT_NEAR(rows[0].sd, 1.414214, 1e-6);
  EXPECT_NEAR(rows[1].sd, 2.828427, 1e-6);
  EXPECT_NEAR(rows[3].sd, 0.707107, 1e-6);
  EXPECT_FALSE(rows[0].has_l1 || rows[0].has_l2 || rows[0].has_delta);
  EXPECT_NEAR(rows[1].l1, 99, 1e-9);
  EXPECT_NEAR(rows[2].l1, 21, 1e-9);
  EXPECT_NEAR(rows[3].l1, 2.5, 1e-9);
  EXPECT_NEAR(rows[1].l2, 78, 1e-9);
  EXPECT_NEAR(rows[2].l2, 18.5, 1e-9);
  EXPECT_FALSE(rows[3].has_l2 || rows[3].has_delta);
  ASSERT_TRUE(rows[1].has_delta && rows[2].has_delta);
  EXPECT_NEAR(rows[1].delta, 27.577164, 1e-5);
  EXPECT_NEAR(rows[2].delta, 13.081475, 1e-5);
}

TEST(SummaryDeltaK, EachFailedPreconditionIsSaid) {
  struct Case {
    std::vector<int> ks;
    std::vector<double> lnpd;
    bool same;
    const char* sentence;
  } cases[] = {
      {{1, 1, 2, 2, 3, 3}, {-10, -12, -5, -7, -4, -6}, false,
       "Delta K cannot be computed: the runs do not all have the same individuals and loci."},
      {{1, 1, 2, 2, 4, 4}, {-10, -12, -5, -7, -4, -6}, true,
       "Delta K cannot be computed: it needs runs for at least three consecutive values of K."},
      {{1, 2, 2, 3, 3}, {-10, -5, -7, -4, -6}, true,
       "Delta K cannot be computed: it needs at least two runs for every K, and K = 1 has "
       "fewer."},
      {{1, 2, 3}, {-10, -5, -4}, true,
       "Delta K cannot be computed: it needs at least two runs for every K, and K = 1, 2, 3 "
       "have fewer."},
      {{1, 1, 2, 2, 3, 3}, {-10, -12, -5, -5, -4, -6}, true,
       "Delta K is not defined for K = 2: the standard deviation of its ln P(D) is 0."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> sentences;
    std::vector<DeltaKRow> rows = DeltaK(c.ks, c.lnpd, c.same, sentences);
    EXPECT_NE(std::find(sentences.begin(), sentences.end(), c.sentence), sentences.end())
        << c.sentence;
    for (const DeltaKRow& r : rows) EXPECT_FALSE(r.has_delta) << c.sentence;
  }
}

std::vector<double> RandomQ(int n, int k, std::mt19937_64& gen) {
  std::gamma_distribution<double> g(0.7, 1.0);
  std::vector<double> q(static_cast<size_t>(n) * k);
  for (int i = 0; i < n; ++i) {
    double sum = 0;
    for (int a = 0; a < k; ++a) sum += (q[i * k + a] = g(gen) + 1e-9);
    for (int a = 0; a < k; ++a) q[i * k + a] /= sum;
  }
  return q;
}

double Cost(const std::vector<double>& ref, const std::vector<double>& b,
            const std::vector<int>& perm, int n, int k) {
  double c = 0;
  for (int i = 0; i < n; ++i)
    for (int a = 0; a < k; ++a) c += std::pow(ref[i * k + a] - b[i * k + perm[a]], 2);
  return c;
}

TEST(SummaryAlign, KnownPermutationIsUndoneExactly) {
  std::mt19937_64 gen(11);
  for (int k : {1, 2, 3, 5, 10, 12}) {
    const int n = 40;
    std::vector<double> ref = RandomQ(n, k, gen);
    std::vector<int> shuffle(k);
    std::iota(shuffle.begin(), shuffle.end(), 0);
    std::shuffle(shuffle.begin(), shuffle.end(), gen);
    std::vector<double> permuted = PermuteColumns(ref, shuffle, n, k);
    std::vector<int> perm = AlignColumns(ref, permuted, n, k);
    EXPECT_EQ(PermuteColumns(permuted, perm, n, k), ref) << "K = " << k;
    EXPECT_DOUBLE_EQ(Similarity(ref, PermuteColumns(permuted, perm, n, k), n, k), 1.0);
  }
}

// Against every permutation, on noisy matrices where greedy matching often goes wrong.
TEST(SummaryAlign, MinimumOverAllPermutations) {
  std::mt19937_64 gen(5);
  for (int trial = 0; trial < 60; ++trial) {
    int k = 2 + trial % 5, n = 3 + trial % 4;
    std::vector<double> a = RandomQ(n, k, gen), b = RandomQ(n, k, gen);
    std::vector<int> perm = AlignColumns(a, b, n, k);
    std::vector<int> sorted = perm;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> p(k);
    std::iota(p.begin(), p.end(), 0);
    ASSERT_EQ(sorted, p) << "not a permutation";
    double best = 1e300;
    do best = std::min(best, Cost(a, b, p, n, k));
    while (std::next_permutation(p.begin(), p.end()));
    EXPECT_NEAR(Cost(a, b, perm, n, k), best, 1e-12) << "trial " << trial;
  }
}

TEST(SummaryAlign, ClustersOfTheLargerKMatchTheSmallerWithTheNewOneLast) {
  std::mt19937_64 gen(3);
  const int n = 30, k = 4;
  // cur: cluster 1 a small one that split off cluster 2 of prev.
  std::vector<double> cur = RandomQ(n, k, gen);
  for (int i = 0; i < n; ++i) {
    cur[i * k + 1] *= 0.2;
    double sum = cur[i * k] + cur[i * k + 1] + cur[i * k + 2] + cur[i * k + 3];
    for (int a = 0; a < k; ++a) cur[i * k + a] /= sum;
  }
  // prev: the clusters 2, 0 and 3 of cur, with cluster 1 folded into the first of them.
  std::vector<double> prev(n * (k - 1));
  for (int i = 0; i < n; ++i) {
    prev[i * 3 + 0] = cur[i * k + 2] + cur[i * k + 1];
    prev[i * 3 + 1] = cur[i * k + 0];
    prev[i * 3 + 2] = cur[i * k + 3];
  }
  std::vector<int> perm = AlignToSmallerK(prev, cur, n, k);
  EXPECT_EQ(perm, (std::vector<int>{2, 0, 3, 1}));
}

TEST(SummarySimilarity, IdenticalPermutedAndOpposite) {
  std::vector<double> a = {1, 0, 1, 0, 0, 1}, swapped = {0, 1, 0, 1, 1, 0};
  EXPECT_DOUBLE_EQ(Similarity(a, a, 3, 2), 1.0);
  EXPECT_NEAR(Similarity(a, swapped, 3, 2), 0.0, 1e-15);  // every individual moved wholly
  EXPECT_DOUBLE_EQ(Similarity(a, PermuteColumns(swapped, AlignColumns(a, swapped, 3, 2), 3, 2), 3, 2),
                   1.0);
  // [[1, 0], [0.5, 0.5]] against [[0.5, 0.5], [0.5, 0.5]]: ||.||_F = sqrt(0.5), sqrt(2N) = 2.
  EXPECT_NEAR(Similarity({1, 0, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5}, 2, 2), 1 - std::sqrt(0.5) / 2,
              1e-15);
}

TEST(SummaryModes, TwoModesOfCraftedReplicates) {
  const int n = 20, k = 2;
  std::vector<double> x(n * k), y(n * k);
  for (int i = 0; i < n; ++i) {
    int cx = i < 10 ? 0 : 1, cy = (i % 10) < 5 ? 0 : 1;
    x[i * k + cx] = 1;
    y[i * k + cy] = 1;
  }
  std::vector<double> x_noisy = Swap2(x);
  for (int i = 0; i < n; ++i) {  // a little noise, G stays near 1
    x_noisy[i * k] = 0.95 * x_noisy[i * k] + 0.025;
    x_noisy[i * k + 1] = 0.95 * x_noisy[i * k + 1] + 0.025;
  }
  std::vector<int> modes = FindModes({x, Swap2(y), x_noisy, y, x}, n, k, 0.9);
  EXPECT_EQ(modes, (std::vector<int>{0, 1, 0, 1, 0}));
  EXPECT_EQ(FindModes({x}, n, k, 0.9), (std::vector<int>{0}));
}

TEST(SummaryPlainQ, ReadsBackToTheSameNumbers) {
  std::mt19937_64 gen(9);
  std::vector<double> q = RandomQ(7, 3, gen);
  for (double& v : q) v = std::round(v * 1e6) / 1e6;  // the file keeps six decimals
  std::string text = PlainQText(q, 7, 3);
  std::vector<double> back;
  int n = 0, k = 0;
  ASSERT_TRUE(ReadPlainQ(text, back, n, k));
  EXPECT_EQ(n, 7);
  EXPECT_EQ(k, 3);
  ASSERT_EQ(back.size(), q.size());
  for (size_t x = 0; x < q.size(); ++x) EXPECT_NEAR(back[x], q[x], 1e-12);
  EXPECT_EQ(PlainQText({0.5, 0.25, 0.25}, 1, 3), "0.500000 0.250000 0.250000\n");
  EXPECT_FALSE(ReadPlainQ("0.1 0.9\n0.3\n", back, n, k));
  EXPECT_FALSE(ReadPlainQ("0.1 x\n", back, n, k));
}

TEST(SummaryPictures, WellFormedWithOneBarPerIndividual) {
  std::mt19937_64 gen(2);
  std::vector<double> q = RandomQ(6, 3, gen);
  std::string svg = BarPlotSvg(q, 6, 3, {3, 1, 2, 1, 3, 1}, "K = 3 & <more>");
  XmlCheck check{svg, 0, 0, 0, ""};
  ASSERT_TRUE(check.Document()) << check.error << "\n" << svg;
  EXPECT_EQ(check.bars, 6);
  // Every bar holds K rectangles whose heights add up to the panel height.
  size_t at = svg.find("<g class=\"bar\">");
  size_t end = svg.find("</g>", at);
  std::string bar = svg.substr(at, end - at);
  int rects = 0;
  double height = 0;
  for (size_t r = bar.find("height=\""); r != std::string::npos; r = bar.find("height=\"", r + 1)) {
    height += std::atof(bar.c_str() + r + 8);
    ++rects;
  }
  EXPECT_EQ(rects, 3);
  EXPECT_NEAR(height, 140, 0.02);

  KSummary k2, k3;
  k2.k = 2, k2.runs = 2, k2.modes = 1, k2.major_size = 2, k2.reps = {1, 2}, k2.mean = RandomQ(6, 2, gen);
  k3.k = 3, k3.runs = 2, k3.modes = 1, k3.major_size = 2, k3.reps = {1, 2}, k3.mean = q;
  std::string all = StackedBarPlotsSvg({k2, k3}, 6, {});
  XmlCheck all_check{all, 0, 0, 0, ""};
  ASSERT_TRUE(all_check.Document()) << all_check.error;
  EXPECT_EQ(all_check.bars, 12);

  std::vector<std::string> sentences;
  std::vector<DeltaKRow> rows = DeltaK({1, 1, 2, 2, 3, 3}, {-10, -12, -5, -7, -4, -6}, true,
                                       sentences);
  RunSummary run;
  run.k = 2;
  run.has_lnpd = true;
  run.lnpd = -5;
  std::string plot = LnPDSvg({run}, rows);
  XmlCheck plot_check{plot, 0, 0, 0, ""};
  EXPECT_TRUE(plot_check.Document()) << plot_check.error;
}

void WriteRun(const std::string& dir, const FakeRun& run, int rep, const std::string& text = "") {
  std::string folder = dir + "/K" + std::to_string(run.k) + "/rep" + std::to_string(rep);
  ASSERT_EQ(system(("mkdir -p " + folder).c_str()), 0);
  WriteFile(folder + "/results_f", text.empty() ? ResultsText(run) : text);
}

// The six runs of the folder test below.
std::vector<FakeRun> SixRuns() {
  std::vector<double> q2 = {0.9, 0.1, 0.8, 0.2, 0.3, 0.7, 0.25, 0.75, 0.5, 0.5, 0.0, 1.0};
  std::vector<double> q3 = {0.7, 0.2, 0.1, 0.6, 0.3, 0.1, 0.1, 0.8, 0.1,
                            0.2, 0.7, 0.1, 0.1, 0.1, 0.8, 0.0, 0.2, 0.8};
  return {
      {1, -1000, -990, 20, 0, "11", std::vector<double>(6, 1.0)},
      {1, -1002, -991, 22, 0, "12", std::vector<double>(6, 1.0)},
      {2, -900, -880, 40, 0.5, "21", q2},
      {2, -904, -882, 44, 0.25, "22", Swap2(q2)},
      {3, -880, -860, 40, 0.125, "31", q3},
      {3, -882, -861, 42, 0.0625, "32", PermuteColumns(q3, {2, 0, 1}, 6, 3)},
  };
}

std::string Replaced(std::string s, const std::string& from, const std::string& to) {
  size_t at = s.find(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// With the location prior the results file has the means of r and of ln r after the other
// means; the runs' table then shows them in two columns of their own (NA for a run without
// them), and a folder without them keeps its columns.
TEST(SummaryFolder, TheLocationPriorsRInTheTableOfRuns) {
  const std::vector<FakeRun> six = SixRuns();
  const std::string dir = MakeTempDir();
  for (size_t n = 0; n < six.size(); ++n) {
    std::string text = ResultsText(six[n]);
    // One location of 2 individuals, its mean ancestry even over the run's K clusters.
    std::string eta;
    const char* share = six[n].k == 1 ? " 1.000" : six[n].k == 2 ? " 0.500" : " 0.333";
    for (int a = 0; a < six[n].k; ++a) eta += share;
    if (n != 1)
      text = Replaced(text, "Allele frequencies uncorrelated\n",
                      "Allele frequencies uncorrelated\n\nLocation prior: 1 locations\n"
                      "Mean value of location r    = " + std::to_string(n + 1) + ".5000\n"
                      "Mean value of ln location r = -0." + std::to_string(n + 1) + "000\n"
                      "Location   Inds:  Mean ancestry of the location (eta)\n"
                      "       1      2: " + eta + "\n");
    WriteRun(dir, six[n], n % 2 + 1, text);
  }
  RunSummary r;
  std::string error;
  ASSERT_TRUE(ParseResultsText(ReadFileText(dir + "/K1/rep1/results_f"), r, error)) << error;
  EXPECT_TRUE(r.has_location_r && r.has_ln_location_r);
  EXPECT_DOUBLE_EQ(r.mean_location_r, 1.5);
  EXPECT_DOUBLE_EQ(r.mean_ln_location_r, -0.1);
  EXPECT_EQ(r.q, std::vector<double>(6, 1.0));
  CaptureMessages([&] { SummarizeSweep(dir); });
  const std::string lnpd = ReadFileText(dir + "/lnpd.tsv");
  EXPECT_EQ(lnpd.substr(0, lnpd.find('\n') + 1),
            "K\treplicate\tseed\tln_p_d\tmean_ln_likelihood\tvariance_ln_likelihood\tmean_alpha\t"
            "mean_location_r\tmean_ln_location_r\tpath\tflag\n");
  EXPECT_NE(lnpd.find("2\t1\t21\t-900.0\t-880.0\t40.0\t0.5000\t3.5000\t-0.3000\t" + dir +
                      "/K2/rep1/results_f\tok\n"),
            std::string::npos)
      << lnpd;
  EXPECT_NE(lnpd.find("1\t2\t12\t-1002.0\t-991.0\t22.0\tNA\tNA\tNA\t" + dir +
                      "/K1/rep2/results_f\tok\n"),
            std::string::npos)
      << lnpd;

  const std::string plain = MakeTempDir();
  for (size_t n = 0; n < six.size(); ++n) WriteRun(plain, six[n], n % 2 + 1);
  CaptureMessages([&] { SummarizeSweep(plain); });
  EXPECT_EQ(ReadFileText(plain + "/lnpd.tsv").find("location"), std::string::npos);
}

// The location prior's section: the section heading, r and ln r, then the heading of the
// locations' rows and one row per location, "label individuals:" and the location's mean
// ancestry, under admixture "|" and its Dirichlet parameters.
std::string LocationSection(const std::string& r, const std::string& log_r,
                            const std::vector<std::string>& rows, bool admixture) {
  std::string t = "\nLocation prior: " + std::to_string(rows.size()) + " locations\n" +
                  "Mean value of location r    = " + r + "\nMean value of ln location r = " +
                  log_r + "\nLocation   Inds:  Mean ancestry of the location (eta)" +
                  (admixture ? "  |  Dirichlet parameters (alpha)" : "") + "\n";
  for (const std::string& row : rows) t += row + "\n";
  return t;
}

std::string WithLocations(const FakeRun& run, const std::string& section) {
  return Replaced(ResultsText(run), "Allele frequencies uncorrelated\n",
                  "Allele frequencies uncorrelated\n" + section);
}

// Each location's rows are read with the run's K: its label, its individuals, K values of
// eta and, under admixture, K of alpha, then a blank line. A table that no run writes (a row
// that cannot be read, more or fewer rows than the section's count, labels not from 1 up in
// increasing order, individuals below 0 or beyond the run's, a value that is no number, an
// eta that does not sum to 1) or an r that no run gives makes the run unusable, said with the
// row, as a damaged ancestry table does; it is not left silently without its rows.
TEST(SummaryResults, ReadsTheRowsOfTheLocations) {
  const FakeRun two{2, -900, -880, 40, 0.5, "21",
                    {0.9, 0.1, 0.8, 0.2, 0.3, 0.7, 0.25, 0.75, 0.5, 0.5, 0.0, 1.0}};
  struct Case {
    std::vector<std::string> rows;
    bool admixture;
    int drop;  // rows cut from the end of the section after its count was written
    std::vector<int> labels, members;
    std::vector<double> eta, alpha;
    std::string unusable = "";
    std::string r = "2.5000";
    std::string count = "";  // the section's count of locations, when not that of its rows
  } cases[] = {
      {{"       4      2:  0.850 0.150  | 0.8500 0.1500",
        "      17      4:  0.300 0.700  | 0.3000 0.7000"},
       true, 0, {4, 17}, {2, 4}, {0.85, 0.15, 0.3, 0.7}, {0.85, 0.15, 0.3, 0.7}},
      {{"       4      2:  0.850 0.150", "      17      4:  0.300 0.700"},
       false, 0, {4, 17}, {2, 4}, {0.85, 0.15, 0.3, 0.7}, {}},
      // One value short, a value that is not a number, a missing colon, no bar.
      {{"       4      2:  0.850 0.150", "      17      4:  0.300"}, false, 0, {}, {}, {}, {},
       "its location table cannot be read at row 2"},
      {{"       4      2:  0.850 nan"}, false, 0, {}, {}, {}, {},
       "its location table reads nan at row 1"},
      {{"       4      2   0.850 0.150"}, false, 0, {}, {}, {}, {},
       "its location table cannot be read at row 1"},
      {{"       4      2:  0.850 0.150    0.8500 0.1500"}, true, 0, {}, {}, {}, {},
       "its location table cannot be read at row 1"},
      // Fewer rows than the count, more rows than the count, a count below 1.
      {{"       4      2:  0.850 0.150", "      17      4:  0.300 0.700"}, false, 1, {}, {}, {},
       {}, "its location table cannot be read at row 2"},
      {{"       4      2:  0.850 0.150", "      17      4:  0.300 0.700"}, false, 0, {}, {}, {},
       {}, "its location table holds more rows than its 1 locations", "2.5000", "1"},
      {{"       4      2:  0.850 0.150"}, false, 0, {}, {}, {}, {},
       "its location prior reads -1 locations", "2.5000", "-1"},
      // Labels below 1 or not increasing, individuals below 0 or beyond the run's 6.
      {{"       0      2:  0.850 0.150"}, false, 0, {}, {}, {}, {},
       "its location table cannot be read at row 1"},
      {{"       4      2:  0.850 0.150", "       4      4:  0.300 0.700"}, false, 0, {}, {}, {},
       {}, "its location table cannot be read at row 2"},
      {{"       4     -2:  0.850 0.150"}, false, 0, {}, {}, {}, {},
       "its location table cannot be read at row 1"},
      {{"       4      7:  0.850 0.150"}, false, 0, {}, {}, {}, {},
       "its location table cannot be read at row 1"},
      // A mean ancestry that does not sum to 1, an alpha below 0.
      {{"       4      2:  0.850 0.250"}, false, 0, {}, {}, {}, {},
       "its location table gives location 4 a mean ancestry that sums to 1.100"},
      {{"       4      2:  0.850 0.150  | 0.8500 -0.1500"}, true, 0, {}, {}, {}, {},
       "its location table reads -0.1500 at row 1"},
      // An r of no number or below 0, an ln r of no number.
      {{"       4      2:  0.850 0.150"}, false, 0, {4}, {2}, {0.85, 0.15}, {},
       "its mean location r reads -2.5000", "-2.5000"},
      {{"       4      2:  0.850 0.150"}, false, 0, {4}, {2}, {0.85, 0.15}, {},
       "its mean location r reads nan", "nan"},
  };
  for (size_t c = 0; c < std::size(cases); ++c) {
    const Case& k = cases[c];
    std::string section = LocationSection(k.r, "0.1000", k.rows, k.admixture);
    if (k.drop) section = section.substr(0, section.rfind('\n', section.size() - 2) + 1);
    if (!k.count.empty())
      section = Replaced(section, std::to_string(k.rows.size()) + " locations", k.count + " locations");
    RunSummary r;
    std::string error;
    ASSERT_TRUE(ParseResultsText(WithLocations(two, section), r, error)) << error;
    EXPECT_EQ(r.unusable, k.unusable) << "case " << c;
    if (k.r == "2.5000") {
      EXPECT_TRUE(r.has_location_r) << "case " << c;
      EXPECT_DOUBLE_EQ(r.mean_location_r, 2.5) << "case " << c;
    }
    EXPECT_EQ(r.location_labels, k.labels) << "case " << c;
    EXPECT_EQ(r.location_members, k.members) << "case " << c;
    EXPECT_EQ(r.location_eta, k.eta) << "case " << c;
    EXPECT_EQ(r.location_alpha, k.alpha) << "case " << c;
    EXPECT_EQ(r.q.size(), 12u) << "case " << c;
  }
}

// The location tables of a folder: every run's rows with the clusters numbered as in its
// K<k>.rep<r>.Q (replicate 2 has the clusters of replicate 1 the other way round), the mean
// of each K's plotted mode in K<k>.locations.tsv, the means of r per K in deltak.tsv, and the
// page's section; a run without an ancestry table keeps its own cluster numbers. Locations
// are named as the converter's locations.tsv beside the data names them (7 it does not).
TEST(SummaryFolder, TheLocationsTablesWithTheSummarysClusters) {
  const std::vector<double> q2 = {0.9, 0.1, 0.8, 0.2, 0.3, 0.7, 0.25, 0.75, 0.5, 0.5, 0.0, 1.0};
  const FakeRun first{2, -900, -880, 40, 0.5, "21", q2};
  const FakeRun second{2, -904, -882, 44, 0.25, "22", Swap2(q2)};
  const FakeRun third{3, -880, -860, 40, 0, "31", std::vector<double>(18, 1.0 / 3)};
  const std::string dir = MakeTempDir();
  WriteRun(dir, first, 1,
           WithLocations(first, LocationSection("2.0000", "-1.0000",
                                                {"       4      2:  0.850 0.150  | 0.8500 0.1500",
                                                 "       7      4:  0.300 0.700  | 0.3000 0.7000"},
                                                true)));
  WriteRun(dir, second, 2,
           WithLocations(second, LocationSection("4.0000", "0.5000",
                                                 {"       4      2:  0.250 0.750  | 0.5000 1.5000",
                                                  "       7      4:  0.600 0.400  | 1.2000 0.8000"},
                                                 true)));
  // No admixture, and the file cut before its ancestry table.
  std::string cut = WithLocations(third, LocationSection("1000.0000", "6.9000",
                                                         {"       4      2:  0.100 0.200 0.700",
                                                          "       7      4:  0.500 0.300 0.200"},
                                                         false));
  WriteRun(dir, third, 1, cut.substr(0, cut.find("\nInferred ancestry")));
  const std::string data = MakeTempDir();
  WriteFile(data + "/data.txt", "ignored\n");
  WriteFile(data + "/locations.tsv", "location\tname\n4\tHigh hill\n");
  for (const char* rep : {"/K2/rep1", "/K2/rep2"})
    WriteFile(dir + rep + "/command",
              "cd " + data + " && /bin/quorven -K 2 -o x/results > x/stdout 2> x/stderr\n");
  CaptureMessages([&] { SummarizeSweep(dir); });

  EXPECT_EQ(ReadFileText(dir + "/location_prior.tsv"),
            "K\treplicate\tlocation\tname\tindividuals\tcluster\trun_cluster\tmean_eta\t"
            "mean_alpha\n"
            "2\t1\t4\tHigh hill\t2\t1\t1\t0.850\t0.8500\n"
            "2\t1\t4\tHigh hill\t2\t2\t2\t0.150\t0.1500\n"
            "2\t1\t7\t7\t4\t1\t1\t0.300\t0.3000\n"
            "2\t1\t7\t7\t4\t2\t2\t0.700\t0.7000\n"
            "2\t2\t4\tHigh hill\t2\t1\t2\t0.750\t1.5000\n"
            "2\t2\t4\tHigh hill\t2\t2\t1\t0.250\t0.5000\n"
            "2\t2\t7\t7\t4\t1\t2\t0.400\t0.8000\n"
            "2\t2\t7\t7\t4\t2\t1\t0.600\t1.2000\n"
            "3\t1\t4\tHigh hill\t2\tNA\t1\t0.100\tNA\n"
            "3\t1\t4\tHigh hill\t2\tNA\t2\t0.200\tNA\n"
            "3\t1\t4\tHigh hill\t2\tNA\t3\t0.700\tNA\n"
            "3\t1\t7\t7\t4\tNA\t1\t0.500\tNA\n"
            "3\t1\t7\t7\t4\tNA\t2\t0.300\tNA\n"
            "3\t1\t7\t7\t4\tNA\t3\t0.200\tNA\n");
  // Both replicates form one mode: the means of the aligned values.
  EXPECT_EQ(ReadFileText(dir + "/K2.locations.tsv"),
            "location\tname\tindividuals\truns\teta_1\teta_2\talpha_1\talpha_2\n"
            "4\tHigh hill\t2\t2\t0.800\t0.200\t1.1750\t0.3250\n"
            "7\t7\t4\t2\t0.350\t0.650\t0.5500\t0.9500\n");
  EXPECT_FALSE(FileExists(dir + "/K3.locations.tsv"));
  const std::string dk = ReadFileText(dir + "/deltak.tsv");
  EXPECT_EQ(dk.substr(0, dk.find('\n')),
            "K\truns\tmean_ln_p_d\tsd_ln_p_d\tl_prime_k\tabs_l_double_prime_k\tdelta_k\t"
            "mean_location_r\tmean_ln_location_r");
  EXPECT_NE(dk.find("\n2\t2\t-902.0000\t"), std::string::npos) << dk;
  EXPECT_NE(dk.find("\t3.0000\t-0.2500\n"), std::string::npos) << dk;
  EXPECT_NE(dk.find("\t1000.0000\t6.9000\n"), std::string::npos) << dk;
  const std::string page = ReadFileText(dir + "/summary.html");
  const size_t section = page.find("<h2 id=\"locations\">Location prior</h2>");
  ASSERT_NE(section, std::string::npos);
  EXPECT_NE(page.find("<tr><td>4</td><td>High hill</td><td>2</td><td>2</td><td>0.800</td>"
                      "<td>0.200</td><td>1.1750</td><td>0.3250</td></tr>", section),
            std::string::npos);
  EXPECT_LT(section, page.find("<h2>Runs</h2>"));

  // A later summary of the folder without the location prior removes its tables.
  for (const char* run : {"/K2/rep1", "/K2/rep2", "/K3/rep1"})
    ASSERT_EQ(system(("rm -r " + dir + std::string(run)).c_str()), 0);
  WriteRun(dir, first, 1);
  WriteRun(dir, second, 2);
  CaptureMessages([&] { SummarizeSweep(dir); });
  EXPECT_FALSE(FileExists(dir + "/location_prior.tsv"));
  EXPECT_FALSE(FileExists(dir + "/K2.locations.tsv"));
  EXPECT_EQ(ReadFileText(dir + "/deltak.tsv").find("location"), std::string::npos);
  EXPECT_EQ(ReadFileText(dir + "/summary.html").find("Location prior"), std::string::npos);
}

// Without any ancestry table there are no per-K means: the page shows every run's rows.
TEST(SummaryFolder, TheLocationsRowsOnThePageWithoutAncestry) {
  const FakeRun run{2, -900, -880, 40, 0.5, "21", std::vector<double>(12, 0.5)};
  const std::string dir = MakeTempDir();
  const std::string text = WithLocations(
      run, LocationSection("2.0000", "-1.0000", {"       4      2:  0.850 0.150"}, false));
  WriteRun(dir, run, 1, text.substr(0, text.find("\nInferred ancestry")));
  CaptureMessages([&] { SummarizeSweep(dir); });
  EXPECT_EQ(ReadFileText(dir + "/location_prior.tsv"),
            "K\treplicate\tlocation\tname\tindividuals\tcluster\trun_cluster\tmean_eta\t"
            "mean_alpha\n"
            "2\t1\t4\t4\t2\tNA\t1\t0.850\tNA\n"
            "2\t1\t4\t4\t2\tNA\t2\t0.150\tNA\n");
  const std::string page = ReadFileText(dir + "/summary.html");
  const size_t section = page.find("<h2 id=\"locations\">Location prior</h2>");
  ASSERT_NE(section, std::string::npos);
  EXPECT_NE(page.find("<tr><td>2</td><td>1</td><td>4</td><td>4</td><td>2</td><td>NA</td>"
                      "<td>2</td><td>0.150</td><td>NA</td></tr>",
                      section),
            std::string::npos);
  EXPECT_NE(page.find("cluster NA", section), std::string::npos);
}

// A value that is not a number makes its run unusable: no table, plot or page shows nan or
// inf, each such run has its own sentence, and delta K, the modes and the Q files are those
// of the other runs.
TEST(SummaryFolder, RunsWithValuesThatAreNotNumbersAreLeftOutWithASentence) {
  std::string clean = MakeTempDir(), dir = MakeTempDir();
  std::vector<FakeRun> six = SixRuns();
  for (size_t r = 0; r < six.size(); ++r) {
    WriteRun(clean, six[r], static_cast<int>(r % 2 + 1));
    WriteRun(dir, six[r], static_cast<int>(r % 2 + 1));
  }
  struct Bad {
    int k, rep;
    std::string from, to, why;
  } bad[] = {
      {2, 3, "Estimated Ln Prob of Data   = -900.0", "Estimated Ln Prob of Data   = -nan",
       "its ln P(D) reads -nan"},
      {3, 3, "Variance of ln likelihood   = 40.0", "Variance of ln likelihood   = inf",
       "its variance of the ln likelihood reads inf"},
      {1, 3, "(0)    1 :  1.000", "(0)    1 :  nan", "its ancestry table reads nan for individual 1"},
      // Finite, but beyond what any run gives: added up for delta K or placed on the plot it
      // would overflow to inf and nan.
      {2, 4, "Estimated Ln Prob of Data   = -900.0", "Estimated Ln Prob of Data   = -1e308",
       "its ln P(D) reads -1e308"},
      // Numbers that no run can give: a variance or an alpha below 0, proportions that do not
      // sum to 1 (0.7 + 0.2 + 0.5 = 1.4).
      {3, 4, "Variance of ln likelihood   = 40.0", "Variance of ln likelihood   = -40.0",
       "its variance of the ln likelihood reads -40.0"},
      {2, 5, "Mean value of alpha         = 0.5000", "Mean value of alpha         = -0.5000",
       "its mean alpha reads -0.5000"},
      {3, 5, "0.700 0.200 0.100", "0.700 0.200 0.500", "the ancestry of individual 1 sums to 1.400"},
  };
  for (const Bad& b : bad) {
    FakeRun run = six[(b.k - 1) * 2];
    std::string text = ResultsText(run);
    ASSERT_NE(text.find(b.from), std::string::npos) << b.from;
    WriteRun(dir, run, b.rep, Replaced(text, b.from, b.to));
  }
  std::string said;
  int status = -1;
  CaptureMessages([&] { SummarizeSweep(clean); });
  said = CaptureMessages([&] { status = SummarizeSweep(dir); });
  EXPECT_EQ(status, 0) << said;
  for (const Bad& b : bad) {
    std::string sentence = "K = " + std::to_string(b.k) + " replicate " + std::to_string(b.rep) +
                           " is unusable (" + b.why + "): it is left out of delta K, the modes, " +
                           "the Q files and the plots.";
    EXPECT_NE(said.find(sentence + "\n"), std::string::npos) << said;
    for (const char* table : {"lnpd.tsv", "deltak.tsv"})
      EXPECT_NE(ReadFileText(dir + "/notes.txt").find(table + std::string(": ") + sentence + "\n"),
                std::string::npos)
          << table << "\n" << ReadFileText(dir + "/notes.txt");
    EXPECT_NE(ReadFileText(dir + "/summary.html").find("<p>" + sentence + "</p>"),
              std::string::npos);
    EXPECT_FALSE(FileExists(dir + "/K" + std::to_string(b.k) + ".rep" + std::to_string(b.rep) + ".Q"));
  }
  // The row of each: NA where the value is not a number, flagged.
  std::string lnpd = ReadFileText(dir + "/lnpd.tsv");
  EXPECT_NE(lnpd.find("2\t3\t21\tNA\t-880.0\t40.0\t0.5000\t" + dir + "/K2/rep3/results_f\tunusable\n"),
            std::string::npos) << lnpd;
  EXPECT_NE(lnpd.find("3\t3\t31\t-880.0\t-860.0\tNA\t0.1250\t" + dir + "/K3/rep3/results_f\tunusable\n"),
            std::string::npos) << lnpd;
  // Nothing else changes: the tables of delta K, the modes and the ancestry are those of the
  // clean folder.
  auto body = [](const std::string& text) {  // without the notes and the sentences
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      std::string line = text.substr(start, end - start);
      if (line.rfind("# ", 0) != 0 && line.find(" is unusable (") == std::string::npos &&
          line.find("unusable runs left out") == std::string::npos)
        out += line + "\n";
      start = end + 1;
    }
    return out;
  };
  for (const char* f : {"/deltak.tsv", "/modes.tsv", "/similarity.tsv", "/K1.Q", "/K2.Q", "/K3.Q",
                        "/K2.rep2.Q", "/all.svg", "/lnpd.svg"})
    EXPECT_EQ(body(ReadFileText(dir + f)), body(ReadFileText(clean + f))) << f;
  EXPECT_NE(ReadFileText(dir + "/lnpd.svg").find(">7 unusable runs left out (see lnpd.tsv)<"),
            std::string::npos);
  // No picture, table or page holds a value that is not a number.
  for (const char* f : {"/lnpd.tsv", "/deltak.tsv", "/modes.tsv", "/similarity.tsv", "/lnpd.svg",
                        "/all.svg", "/K2.svg", "/K2.Q", "/summary.html"}) {
    std::string text = ReadFileText(dir + f);
    for (size_t at = text.find(dir); at != std::string::npos; at = text.find(dir))
      text.replace(at, dir.size(), "DIR");
    std::string no_notes = body(text);
    for (const char* word : {"nan", "inf\t", "\"inf", "-inf"})
      EXPECT_EQ(no_notes.find(word), std::string::npos) << f << " holds " << word;
  }
}

// A results file cut short is never taken silently: cut inside the ancestry table it is
// skipped, cut before it its estimates count and the missing table is said; neither adds a
// Q file.
TEST(SummaryFolder, ResultsFilesCutShortAreSaid) {
  std::vector<FakeRun> six = SixRuns();
  const std::string full = ResultsText(six[2]);  // K = 2
  const size_t table = full.find("Inferred ancestry of individuals:");
  const size_t third_row = full.find("\n  3 ", table) + 1;
  ASSERT_NE(table, std::string::npos);
  ASSERT_NE(third_row, std::string::npos + 1);
  const struct {
    std::string text, said;
    bool row;  // its row is in lnpd.tsv
  } cuts[] = {
      {full.substr(0, table),
       "has no ancestry table (a file cut short?): its estimates are used, but it enters no Q "
       "file, mode or bar plot\n",
       true},
      {full.substr(0, third_row), ": the ancestry table ends after 2 rows\n", false},
  };
  for (const auto& cut : cuts) {
    std::string dir = MakeTempDir();
    for (size_t r = 0; r < six.size(); ++r) WriteRun(dir, six[r], static_cast<int>(r % 2 + 1));
    WriteRun(dir, six[2], 3, cut.text);
    const std::string path = dir + "/K2/rep3/results_f";
    std::string said = CaptureMessages([&] { SummarizeSweep(dir); });
    const std::string expected = cut.row ? "Summary: " + path + " " + cut.said
                                         : "Summary: skipped " + path + cut.said;
    EXPECT_NE(said.find(expected), std::string::npos) << said;
    EXPECT_EQ(ReadFileText(dir + "/lnpd.tsv").find(path) != std::string::npos, cut.row);
    EXPECT_FALSE(FileExists(dir + "/K2.rep3.Q"));
    EXPECT_TRUE(FileExists(dir + "/K2.rep2.Q"));
  }
}

// A run with population priors lists the flagged individuals by their hypotheses; the
// summary takes every individual's ancestry from the ancestry file beside the results file,
// and says so when that file is missing.
TEST(SummaryFolder, RunsWithPopulationPriorsTakeTheirAncestryFileBesideThem) {
  std::vector<FakeRun> six = SixRuns();
  std::string text = ResultsText(six[2]);  // K = 2: the first row becomes a prior row
  const size_t row = text.find("\n  1 ");
  ASSERT_NE(row, std::string::npos);
  const size_t colon = text.find(": ", row);
  text.replace(colon + 2, text.find('\n', colon) - colon - 2,
               " 0.950 | Pop 2: 0.010 0.020 0.020  |  ");
  for (const bool with_q : {true, false}) {
    std::string dir = MakeTempDir();
    for (size_t r = 0; r < six.size(); ++r) WriteRun(dir, six[r], static_cast<int>(r % 2 + 1));
    WriteRun(dir, six[2], 3, text);
    const std::string path = dir + "/K2/rep3/results_f";
    // The ancestry file: label, population, then the K proportions (those of the table).
    if (with_q)
      WriteFile(dir + "/K2/rep3/results_q",
                "  a 1 0.9000 0.1000\n  b 1 0.8000 0.2000\n  c 2 0.3000 0.7000\n"
                "  d 2 0.2500 0.7500\n  e 3 0.5000 0.5000\n  f 3 0.0000 1.0000\n");
    const std::string said = CaptureMessages([&] { SummarizeSweep(dir); });
    EXPECT_EQ(FileExists(dir + "/K2.rep3.Q"), with_q) << said;
    if (with_q) {
      // The same ancestry as replicate 1, aligned to it: the same Q file.
      EXPECT_EQ(ReadFileText(dir + "/K2.rep3.Q"), ReadFileText(dir + "/K2.rep1.Q"));
    } else {
      EXPECT_NE(said.find("Summary: " + path + " lists individuals with population priors by "
                          "their hypotheses, and " + dir + "/K2/rep3/results_q, which would "
                          "give the ancestry of all, is not there: it enters no Q file, mode "
                          "or bar plot\n"),
                std::string::npos)
          << said;
    }
  }
}

// Results files edited by hand or damaged: each one the summary cannot use is skipped with its
// reason (its counts are checked before the table is sized), the rest summarised; links that
// loop back are not followed again; a file with carriage returns before its line ends is read
// as it stands. The summary is written, soon, with status 0.
TEST(SummaryFolder, DamagedResultsFilesAndLoopingLinksAreSkippedWithTheirReason) {
  std::vector<FakeRun> six = SixRuns();
  const std::string k2 = ResultsText(six[2]);
  auto crlf = [](const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };
  const struct {
    const char* name;
    std::string text;  // of K2/rep3/results_f; empty: none
    std::vector<std::string> links;  // made beside the runs: {name, target} pairs
    std::string said;  // a part of what the summary says, DIR for the folder
    bool row;          // K2/rep3/results_f has its row in lnpd.tsv
  } cases[] = {
      {"negative count of individuals", Replaced(k2, "   6 individuals", "   -6 individuals"), {},
       "Summary: skipped DIR/K2/rep3/results_f: its counts read -6 individuals and 2 "
       "populations\n",
       false},
      {"huge count of populations",
       Replaced(k2, "   2 populations assumed", "   2000000000 populations assumed"), {},
       "Summary: skipped DIR/K2/rep3/results_f: its counts of 6 individuals and 2000000000 "
       "populations do not fit in its ",
       false},
      {"count of populations not its folder's",
       Replaced(k2, "   2 populations assumed", "   3 populations assumed"), {},
       "Summary: skipped DIR/K2/rep3/results_f: it says 3 populations assumed, but lies in the "
       "folder of K = 2\n",
       false},
      {"huge count of individuals", Replaced(k2, "   6 individuals", "   2147483647 individuals"),
       {}, "Summary: skipped DIR/K2/rep3/results_f: its counts of 2147483647 individuals and 2 "
       "populations do not fit in its ",
       false},
      {"line ends with carriage returns", crlf(k2), {}, "", true},
      {"link that loops", "", {"again", "."},
       "Summary: skipped DIR/again: a link to a folder searched already\n", false},
      {"two links that loop", "", {"K1/up", "..", "K2/up", ".."},
       "Summary: skipped DIR/K1/up: a link to a folder searched already\n", false},
      // A run's output that is a device or a pipe is not read: it would never end.
      {"output that never ends", "",
       {"K2/rep1/stdout", "/dev/zero", "K2/rep2/stderr", "../../pipe"}, "", false},
  };
  for (const auto& c : cases) {
    const std::string dir = MakeTempDir();
    for (size_t r = 0; r < six.size(); ++r) WriteRun(dir, six[r], static_cast<int>(r % 2 + 1));
    if (!c.text.empty()) WriteRun(dir, six[2], 3, c.text);
    ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0644), 0);
    for (size_t l = 0; l + 1 < c.links.size(); l += 2)
      ASSERT_EQ(symlink(c.links[l + 1].c_str(), (dir + "/" + c.links[l]).c_str()), 0);
    const RunResult r = RunProgram(dir, {"--summarize", dir}, QUORVEN_SWEEP_BINARY, 30);
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.out << r.err;
    std::string said = r.out;
    for (size_t at = said.find(dir); at != std::string::npos; at = said.find(dir))
      said.replace(at, dir.size(), "DIR");
    EXPECT_NE(said.find(c.said), std::string::npos) << c.name << "\n" << said;
    EXPECT_EQ(said.find("cut short"), std::string::npos) << c.name << "\n" << said;
    EXPECT_TRUE(FileExists(dir + "/summary.html")) << c.name;
    // The six runs once each, and the edited one where it can be used.
    const std::string lnpd = ReadFileText(dir + "/lnpd.tsv");
    int rows = 0;
    for (size_t at = lnpd.find("/results_f"); at != std::string::npos;
         at = lnpd.find("/results_f", at + 1))
      ++rows;
    EXPECT_EQ(rows, 6 + (c.row ? 1 : 0)) << c.name << "\n" << lnpd;
    EXPECT_EQ(FileExists(dir + "/K2.rep3.Q"), c.row) << c.name;
  }
}

// A population names file that is not a regular file, or larger than the stated limit, is
// refused before it is read: soon, with status 1, and no summary page.
TEST(SummaryFolder, PopulationNamesFileThatIsNoRegularFileIsRefused) {
  const std::string dir = MakeTempDir();
  std::vector<FakeRun> six = SixRuns();
  for (size_t r = 0; r < six.size(); ++r) WriteRun(dir, six[r], static_cast<int>(r % 2 + 1));
  const std::string names = MakeTempDir();
  ASSERT_EQ(mkfifo((names + "/pipe").c_str(), 0644), 0);
  // 256 MiB and one byte, its room never written (a sparse file).
  WriteFile(names + "/huge.tsv", "");
  ASSERT_EQ(truncate((names + "/huge.tsv").c_str(), (int64_t{256} << 20) + 1), 0);
  const struct {
    std::string file, why;
  } cases[] = {
      {names, "it is a folder"},
      {names + "/pipe", "it is a pipe, not a regular file"},
      {"/dev/zero", "it is a device, not a regular file"},
      {names + "/huge.tsv", "it is larger than 256 MiB, the limit of such a file"},
  };
  for (const auto& c : cases) {
    const RunResult r =
        RunProgram(dir, {"--summarize", dir, "--popnames", c.file}, QUORVEN_SWEEP_BINARY, 30);
    EXPECT_EQ(r.status, 1) << c.file;
    EXPECT_NE(r.err.find("quorven-sweep: cannot read the population names file " + c.file + ": " +
                         c.why + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(FileExists(dir + "/summary.html")) << c.file;
  }
}

// After runs were removed, a new summary removes the per-replicate and per-K files of the runs
// it no longer uses; its closing line names only the files it wrote.
TEST(SummaryFolder, StaleFilesRemovedAndTheClosingLineNamesWhatWasWritten) {
  std::string dir = MakeTempDir();
  std::vector<FakeRun> six = SixRuns();
  for (size_t r = 0; r < six.size(); ++r) WriteRun(dir, six[r], static_cast<int>(r % 2 + 1));
  WriteRun(dir, six[2], 3);
  FakeRun k4{4, -879, -850, 60, 0.1, "41", std::vector<double>(24, 0.25)};
  WriteRun(dir, k4, 1);
  std::string said = CaptureMessages([&] { SummarizeSweep(dir); });
  for (const char* f : {"/K2.rep3.Q", "/K4.rep1.Q", "/K4.Q", "/K4.svg"})
    ASSERT_TRUE(FileExists(dir + f)) << f;
  WriteFile(dir + "/K12.Q.notes", "kept: not a file of the summary\n");
  WriteFile(dir + "/K9.rep1.Q", "the user's own, written by no summary\n");
  ASSERT_EQ(system(("rm -r " + dir + "/K2/rep3 " + dir + "/K4").c_str()), 0);
  int status = -1;
  said = CaptureMessages([&] { status = SummarizeSweep(dir); });
  EXPECT_EQ(status, 0) << said;
  EXPECT_NE(said.find("Summary: removed the files of runs no longer summarised: K2.rep3.Q, "
                      "K4.Q, K4.ancestry.tsv, K4.combined.params, K4.combined.txt, K4.indivq, "
                      "K4.popq, K4.populations.tsv, K4.rep1.Q, K4.svg\n"),
            std::string::npos)
      << said;
  for (const char* f : {"/K2.rep3.Q", "/K4.rep1.Q", "/K4.Q", "/K4.svg", "/K4.populations.tsv"})
    EXPECT_FALSE(FileExists(dir + f)) << f;
  EXPECT_TRUE(FileExists(dir + "/K12.Q.notes"));
  EXPECT_TRUE(FileExists(dir + "/K9.rep1.Q"));
  // A sweep folder (it holds the sweep's seed file) summarised before the list of written
  // files was kept: every per-K and per-replicate file the summary does not write is stale.
  ASSERT_EQ(unlink((dir + "/.summary_files").c_str()), 0);
  WriteFile(dir + "/seed", "5\n");
  said = CaptureMessages([&] { SummarizeSweep(dir); });
  EXPECT_NE(said.find("Summary: removed the files of runs no longer summarised: K9.rep1.Q\n"),
            std::string::npos)
      << said;
  // Any other folder without the list: nothing is removed.
  std::string plain = MakeTempDir();
  WriteRun(plain, six[0], 1);
  WriteFile(plain + "/K7.Q", "mine\n");
  CaptureMessages([&] { SummarizeSweep(plain); });
  EXPECT_TRUE(FileExists(plain + "/K7.Q"));
  EXPECT_TRUE(FileExists(dir + "/K2.rep2.Q"));
  EXPECT_NE(said.find("Summary of 6 runs in " + dir + ": lnpd.tsv, warnings.tsv, deltak.tsv, "
                      "individuals.tsv, K<k>.Q (3 files), K<k>.rep<r>.Q (6 files), "
                      "K<k>.populations.tsv (3 files), K<k>.svg (3 files), modes.tsv, "
                      "similarity.tsv, all.svg, K<k>.ancestry.tsv (3 files), K<k>.combined.txt "
                      "(3 files), K<k>.combined.params (3 files), K<k>.indivq (3 files), "
                      "K<k>.popq (3 files), pong.ind2pop, pong.poporder, runs.populations.txt, "
                      "populations.label, pong.filemap, runs.bestk.txt, runs.zip, lnpd.svg, "
                      "summary.html, notes.txt\n"),
            std::string::npos)
      << said;

  // A file that cannot be written is said on standard error and left out of the closing line.
  ASSERT_EQ(system(("rm " + dir + "/modes.tsv && mkdir " + dir + "/modes.tsv").c_str()), 0);
  said = CaptureMessages([&] { status = SummarizeSweep(dir); });
  EXPECT_EQ(status, 1);
  size_t closing = said.find("Summary of 6 runs in ");
  ASSERT_NE(closing, std::string::npos) << said;
  EXPECT_EQ(said.find("modes.tsv", closing), std::string::npos) << said;
  EXPECT_NE(said.find("similarity.tsv", closing), std::string::npos) << said;
}

// A folder of hand-written results files, two replicates per K, the second replicate's
// clusters a permutation of the first's.
TEST(SummaryFolder, TablesAndAlignedFilesFromHandWrittenRuns) {
  std::string dir = MakeTempDir();
  std::vector<double> q2 = {0.9, 0.1, 0.8, 0.2, 0.3, 0.7, 0.25, 0.75, 0.5, 0.5, 0.0, 1.0};
  std::vector<double> q3 = {0.7, 0.2, 0.1, 0.6, 0.3, 0.1, 0.1, 0.8, 0.1,
                            0.2, 0.7, 0.1, 0.1, 0.1, 0.8, 0.0, 0.2, 0.8};
  std::vector<int> rot = {2, 0, 1};
  FakeRun runs[] = {
      {1, -1000, -990, 20, 0, "11", std::vector<double>(6, 1.0)},
      {1, -1002, -991, 22, 0, "12", std::vector<double>(6, 1.0)},
      {2, -900, -880, 40, 0.5, "21", q2},
      {2, -904, -882, 44, 0.25, "22", Swap2(q2)},
      {3, -880, -860, 40, 0.125, "31", q3},
      {3, -882, -861, 42, 0.0625, "32", PermuteColumns(q3, rot, 6, 3)},
  };
  for (int r = 0; r < 6; ++r) {
    std::string run = dir + "/K" + std::to_string(runs[r].k) + "/rep" + std::to_string(r % 2 + 1);
    ASSERT_EQ(system(("mkdir -p " + run).c_str()), 0);
    WriteFile(run + "/results_f", ResultsText(runs[r]));
  }
  // Files that are not results files are passed over with a note.
  WriteFile(dir + "/notes_f", "nothing here\n");
  std::string said;
  int status = -1;
  said = CaptureMessages([&] { status = SummarizeSweep(dir); });
  EXPECT_EQ(status, 0) << said;
  EXPECT_NE(said.find("skipped " + dir + "/notes_f"), std::string::npos) << said;
  EXPECT_NE(said.find("Delta K is largest at K = 2.\n"), std::string::npos) << said;

  EXPECT_EQ(ReadFileText(dir + "/lnpd.tsv"),
            "K\treplicate\tseed\tln_p_d\tmean_ln_likelihood\tvariance_ln_likelihood\tmean_alpha\t"
            "path\tflag\n"
            "1\t1\t11\t-1000.0\t-990.0\t20.0\tNA\t" + dir + "/K1/rep1/results_f\tok\n"
            "1\t2\t12\t-1002.0\t-991.0\t22.0\tNA\t" + dir + "/K1/rep2/results_f\tok\n"
            "2\t1\t21\t-900.0\t-880.0\t40.0\t0.5000\t" + dir + "/K2/rep1/results_f\tok\n"
            "2\t2\t22\t-904.0\t-882.0\t44.0\t0.2500\t" + dir + "/K2/rep2/results_f\tok\n"
            "3\t1\t31\t-880.0\t-860.0\t40.0\t0.1250\t" + dir + "/K3/rep1/results_f\tok\n"
            "3\t2\t32\t-882.0\t-861.0\t42.0\t0.0625\t" + dir + "/K3/rep2/results_f\tok\n");
  // Means -1001, -902, -881; sds 1.4142, 2.8284, 1.4142; L' 99 and 21; |L''(2)| = 78;
  // delta K(2) = 78 / 2.828427 = 27.5772.
  EXPECT_EQ(ReadFileText(dir + "/deltak.tsv"),
            "K\truns\tmean_ln_p_d\tsd_ln_p_d\tl_prime_k\tabs_l_double_prime_k\tdelta_k\n"
            "1\t2\t-1001.0000\t1.4142\tNA\tNA\tNA\n"
            "2\t2\t-902.0000\t2.8284\t99.0000\t78.0000\t27.5772\n"
            "3\t2\t-881.0000\t1.4142\t21.0000\tNA\tNA\n");
  EXPECT_EQ(ReadFileText(dir + "/modes.tsv"),
            "K\tmode\truns\treplicates\tmean_ln_p_d\tmajor\n"
            "1\t1\t2\t1,2\t-1001.00\tyes\n"
            "2\t1\t2\t1,2\t-902.00\tyes\n"
            "3\t1\t2\t1,2\t-881.00\tyes\n");
  EXPECT_EQ(ReadFileText(dir + "/notes.txt"),
            "deltak.tsv: Delta K is largest at K = 2.\n"
            "modes.tsv: The plotted mode of each K is the one with the most runs; among modes of "
            "equal size, the one with the highest mean ln P(D).\n");
  EXPECT_EQ(ReadFileText(dir + "/individuals.tsv"),
            "row\tlabel\tpop\tsample\tpopulation\n1\tind1\t1\tind1\t1\n2\tind2\t1\tind2\t1\n"
            "3\tind3\t2\tind3\t2\n4\tind4\t2\tind4\t2\n5\tind5\t3\tind5\t3\n"
            "6\tind6\t3\tind6\t3\n");
  // The permuted replicates are aligned back onto the first ones, and the mean of the mode
  // is the same matrix.
  for (int k : {2, 3}) {
    std::string rep1 = ReadFileText(dir + "/K" + std::to_string(k) + ".rep1.Q");
    EXPECT_EQ(ReadFileText(dir + "/K" + std::to_string(k) + ".rep2.Q"), rep1) << "K = " << k;
    EXPECT_EQ(ReadFileText(dir + "/K" + std::to_string(k) + ".Q"), rep1) << "K = " << k;
    std::vector<double> back;
    int n = 0, kk = 0;
    ASSERT_TRUE(ReadPlainQ(rep1, back, n, kk));
    EXPECT_EQ(n, 6);
    EXPECT_EQ(kk, k);
  }
  // Clusters across K: at K = 2 the cluster nearer the single one of K = 1 (summed squared
  // difference to 1: 1.8525 for the second column of the first replicate, 2.3525 for the
  // first) comes first. At K = 3 the first replicate's columns c0 = (0.7 0.6 0.1 0.2 0.1 0),
  // c1 = (0.2 0.3 0.8 0.7 0.1 0.2), c2 = (0.1 0.1 0.1 0.1 0.8 0.8) meet those of K = 2,
  // A = (0.1 0.2 0.7 0.75 0.5 1) and B = (0.9 0.8 0.3 0.25 0.5 0): A - c1 costs 0.8325 and
  // A - c2 0.9225, B goes with c0, so the order is c1, c0 and the new cluster c2.
  std::vector<double> k2, k3;
  int n = 0, kk = 0;
  ASSERT_TRUE(ReadPlainQ(ReadFileText(dir + "/K2.Q"), k2, n, kk));
  EXPECT_EQ(std::vector<double>(k2.begin(), k2.begin() + 4), (std::vector<double>{0.1, 0.9, 0.2, 0.8}));
  ASSERT_TRUE(ReadPlainQ(ReadFileText(dir + "/K3.Q"), k3, n, kk));
  EXPECT_EQ(std::vector<double>(k3.begin(), k3.begin() + 3), (std::vector<double>{0.2, 0.7, 0.1}));
  EXPECT_EQ(ReadFileText(dir + "/similarity.tsv"),
            "K\treplicate_a\treplicate_b\tG\n1\t1\t2\t1.0000\n2\t1\t2\t1.0000\n3\t1\t2\t1.0000\n");
  for (const char* svg : {"/K1.svg", "/K2.svg", "/K3.svg", "/all.svg", "/lnpd.svg"}) {
    std::string text = ReadFileText(dir + svg);
    XmlCheck check{text, 0, 0, 0, ""};
    EXPECT_TRUE(check.Document()) << svg << ": " << check.error;
    int bars = std::string(svg) == "/all.svg" ? 18 : std::string(svg) == "/lnpd.svg" ? 0 : 6;
    EXPECT_EQ(check.bars, bars) << svg;
  }
  std::string page = ReadFileText(dir + "/summary.html");
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(page.find("<td>27.5772</td>"), std::string::npos);
  EXPECT_EQ(page.find("<?xml"), std::string::npos);  // pictures inlined as elements
  EXPECT_NE(page.find("<svg"), std::string::npos);
}

TEST(SummaryFolder, EmptyFolderIsSaid) {
  std::string dir = MakeTempDir();
  int status = 0;
  std::string said = CaptureMessages([&] { status = SummarizeSweep(dir); });
  EXPECT_EQ(status, 1);
  EXPECT_NE(said.find("no results files (*_f) under " + dir), std::string::npos);
}

// ---- The plotted mode, outliers, names, per-population tables and the plots ----

TEST(SummaryModes, MostRunsFirstThenTheHighestMeanLnPD) {
  struct Case {
    std::vector<int> size;
    std::vector<bool> has;
    std::vector<double> mean;
    int major;
  } cases[] = {
      {{2, 2}, {true, true}, {-951, -900.5}, 1},        // equal size: the better ln P(D)
      {{2, 2}, {true, true}, {-900, -950}, 0},
      {{3, 2}, {true, true}, {-1000, -900}, 0},         // the larger mode, whatever it scores
      {{1, 1, 1}, {true, true, true}, {-10, -5, -7}, 1},  // every run its own mode
      {{2, 2}, {false, true}, {0, -5000}, 1},           // a mode without an estimate comes last
      {{2, 2}, {true, false}, {-5000, 0}, 0},
      {{2, 2}, {true, true}, {-900, -900}, 0},          // a full tie: the first
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseMajorMode(c.size, c.has, c.mean), c.major)
        << c.mean[0] << " " << c.mean[1];
}

// A larger mode far below a smaller one, beyond 10 spreads of ln P(D) within modes (at least
// 1), gives way to it; within 10 spreads it keeps its place.
TEST(SummaryModes, TheBestLnPDWinsWhenFarBeyondTheSpread) {
  struct Case {
    std::vector<int> size;
    std::vector<double> mean;
    double spread;
    int major;
  } cases[] = {
      {{3, 1}, {-1000, -900}, 5.0, 1},     // 100 above, 20 spreads
      {{3, 1}, {-1000, -960}, 5.0, 0},     // 40 above, 8 spreads
      {{3, 1}, {-1000, -995}, 0.2, 0},     // 5 above: the spread counts as at least 1
      {{3, 1}, {-1000, -980}, 0.2, 1},     // 20 above
      {{3, 2, 1}, {-1000, -500, -400}, 5.0, 2},  // the best of all, not the first better
      {{3, 1}, {-1000, -900}, -1.0, 0},    // no spread known: the size decides
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseMajorMode(c.size, std::vector<bool>(c.size.size(), true), c.mean, c.spread),
              c.major)
        << c.mean[0] << " " << c.mean[1] << " " << c.spread;
  EXPECT_EQ(ModeOrder(3, 2), (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(ModeOrder(3, 0), (std::vector<int>{0, 1, 2}));
  // Runs 0, 1 in mode 0 (ln P(D) 1 apart), 2 alone, 3 and 4 in mode 2 (2 apart, one of them
  // without an estimate, so not counted): sqrt(0.5 / 1).
  EXPECT_NEAR(WithinModeSpread({0, 0, 1, 2, 2}, {-10, -11, -5, -1, -3},
                               {true, true, true, true, false}),
              std::sqrt(0.5), 1e-12);
  EXPECT_LT(WithinModeSpread({0, 1}, {-1, -2}, {true, true}), 0.0);
}

// Two modes of two runs each; the second (replicates 3 and 4) scores 50 units higher, so it is
// the one plotted and written to K2.Q.
TEST(SummaryModes, TheBetterOfTwoEqualModesIsPlotted) {
  std::string dir = MakeTempDir();
  std::vector<double> x = {1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1};   // 1 2 3 | 4 5 6
  std::vector<double> y = {1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1};   // alternate
  FakeRun runs[] = {{2, -950, -900, 100, 0.5, "1", x},
                    {2, -952, -901, 102, 0.5, "2", Swap2(x)},
                    {2, -900, -880, 40, 0.5, "3", y},
                    {2, -901, -881, 40, 0.5, "4", y}};
  for (int r = 0; r < 4; ++r) WriteRun(dir, runs[r], r + 1);
  std::string said = CaptureMessages([&] { SummarizeSweep(dir); });
  EXPECT_EQ(ReadFileText(dir + "/modes.tsv"),
            "K\tmode\truns\treplicates\tmean_ln_p_d\tmajor\n"
            "2\t2\t2\t3,4\t-900.50\tyes\n"
            "2\t1\t2\t1,2\t-951.00\tno\n");
  std::vector<double> q;
  int n = 0, k = 0;
  ASSERT_TRUE(ReadPlainQ(ReadFileText(dir + "/K2.Q"), q, n, k));
  ASSERT_EQ(n, 6);
  EXPECT_NEAR(Similarity(y, PermuteColumns(q, AlignColumns(y, q, 6, 2), 6, 2), 6, 2), 1.0, 1e-9);
  EXPECT_NE(ReadFileText(dir + "/K2.svg").find("K = 2: mean of mode 2 (2 of 4 runs, mean ln P(D) "
                                               "-900.5)"),
            std::string::npos);
  std::string page = ReadFileText(dir + "/summary.html");
  EXPECT_NE(page.find("<tr><td>2</td><td>2</td><td>2</td><td>3,4</td><td>-900.50</td><td>yes</td></tr>"),
            std::string::npos);
  // 50.5 units apart, with ln P(D) within each mode 1 or 2 apart (a pooled standard deviation
  // of sqrt((2 + 0.5) / 2) = 1.1): far beyond their spread, which the page says.
  EXPECT_NE(page.find("<p>The runs fell into 2 modes whose ln P(D) differ far beyond their "
                      "spread (a standard deviation of 1.1 among the runs of a mode): drawn first "
                      "is mode 2, of the best mean ln P(D), -900.5 (2 of 4 runs). The others were "
                      "left behind: mode 1 (2 of 4 runs) by 50.5.</p>"),
            std::string::npos);
  // The other mode is drawn and written too, its clusters matched to the plotted one's: mode 1
  // is x (individuals 1 to 3 in one cluster), whichever way round its replicates came.
  const std::string mode1 = "K = 2: mean of mode 1 (2 of 4 runs, mean ln P(D) -951.0)";
  EXPECT_NE(ReadFileText(dir + "/K2.mode1.svg").find(mode1), std::string::npos);
  EXPECT_NE(ReadFileText(dir + "/K2.mode2.svg").find("K = 2: mean of mode 2"), std::string::npos);
  EXPECT_NE(page.find(mode1), std::string::npos);
  ASSERT_TRUE(ReadPlainQ(ReadFileText(dir + "/K2.mode1.Q"), q, n, k));
  ASSERT_EQ(n, 6);
  EXPECT_NEAR(Similarity(x, PermuteColumns(q, AlignColumns(x, q, 6, 2), 6, 2), 6, 2), 1.0, 1e-9);
  EXPECT_EQ(ReadFileText(dir + "/K2.mode2.Q"), ReadFileText(dir + "/K2.Q"));
}

TEST(SummaryOutliers, FarBelowOrFarMoreVariableThanTheOtherReplicates) {
  struct Case {
    std::vector<double> lnpd, var;
    std::vector<bool> outlier;
  } cases[] = {
      // median -901.5, deviations 1.5 0.5 0.5 198.5: robust sd max(1.4826 x 1, 1) = 1.48
      {{-900, -901, -902, -1100}, {40, 42, 41, 43}, {false, false, false, true}},
      {{-900, -901, -902, -903}, {40, 42, 41, 200}, {false, false, false, true}},  // 200 > 3 x 41.5
      {{-900, -901, -902, -903}, {40, 42, 41, 120}, {false, false, false, false}},  // 120 < 124.5
      {{-900, -1100}, {40, 400}, {false, false}},   // two runs: nothing to compare with
      {{-900, -900, -900, -905}, {1, 1, 1, 1}, {false, false, false, false}},  // 5 x 1 below: not more
      {{-900, -900, -900, -905.5}, {1, 1, 1, 1}, {false, false, false, true}},
      // a spread-out K: median -4015, robust sd 1.4826 x 10; -4040 is 1.7 of them below
      {{-4000, -4010, -4020, -4030, -4040}, {9, 9, 9, 9, 9}, {false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    std::vector<RunSummary> runs;
    for (size_t r = 0; r < c.lnpd.size(); ++r) {
      RunSummary run;
      run.k = 3;
      run.rep = static_cast<int>(r + 1);
      run.has_lnpd = run.has_var_like = true;
      run.lnpd = c.lnpd[r];
      run.var_like = c.var[r];
      runs.push_back(run);
    }
    RunSummary other;  // another K and an unusable run do not count
    other.k = 4, other.has_lnpd = true, other.lnpd = -5;
    runs.push_back(other);
    FlagOutliers(runs);
    for (size_t r = 0; r < c.lnpd.size(); ++r)
      EXPECT_EQ(!runs[r].outlier.empty(), c.outlier[r]) << c.lnpd[r] << " " << c.var[r];
  }
}

TEST(SummaryOutliers, FlaggedInTheTableAndLeftOutOfThePlottedMean) {
  std::string dir = MakeTempDir();
  std::vector<FakeRun> six = SixRuns();
  for (size_t r = 0; r < six.size(); ++r) WriteRun(dir, six[r], static_cast<int>(r % 2 + 1));
  FakeRun third = six[2], stuck = six[2];
  third.lnpd = -902;
  stuck.lnpd = -1500;
  WriteRun(dir, third, 3);
  WriteRun(dir, stuck, 4);
  std::string said = CaptureMessages([&] { SummarizeSweep(dir); });
  std::string lnpd = ReadFileText(dir + "/lnpd.tsv");
  EXPECT_NE(lnpd.find("2\t4\t21\t-1500.0\t-880.0\t40.0\t0.5000\t" + dir + "/K2/rep4/results_f\toutlier\n"),
            std::string::npos) << lnpd;
  EXPECT_NE(lnpd.find("2\t3\t21\t-902.0\t-880.0\t40.0\t0.5000\t" + dir + "/K2/rep3/results_f\tok\n"),
            std::string::npos) << lnpd;
  // median of -900 -904 -902 -1500 is -903.0
  const std::string sentence = "K = 2 replicate 4 is an outlier (its ln P(D) -1500.0 lies far below "
                               "the median -903.0 of the replicates of K = 2): it is left out of "
                               "the plotted mean ln P(D).";
  EXPECT_NE(ReadFileText(dir + "/notes.txt").find("lnpd.tsv: " + sentence + "\n"), std::string::npos);
  EXPECT_NE(said.find(sentence), std::string::npos) << said;
  std::string svg = ReadFileText(dir + "/lnpd.svg");
  EXPECT_NE(svg.find(">1 outlier run (red) left out of the mean<"), std::string::npos);
  size_t outlier = svg.find("class=\"outlier\"");
  ASSERT_NE(outlier, std::string::npos);
  EXPECT_EQ(svg.find("class=\"outlier\"", outlier + 1), std::string::npos);
  // The plotted mean of K = 2 is that of -900, -904 and -902, so -902: drawn at the height of
  // the run at -902 (runs of K = 2 at x = 262, their mean at x = 254).
  auto cy_at = [&](const std::string& head) {
    std::vector<std::string> found;
    for (size_t at = svg.find(head); at != std::string::npos; at = svg.find(head, at + 1))
      found.push_back(svg.substr(at + head.size(), svg.find('"', at + head.size()) - at - head.size()));
    return found;
  };
  std::vector<std::string> grey = cy_at("<circle cx=\"262.00\" cy=\"");
  std::vector<std::string> mean = cy_at("<circle cx=\"254.00\" cy=\"");
  ASSERT_EQ(grey.size(), 3u);  // the outlier is drawn apart
  ASSERT_EQ(mean.size(), 1u);
  EXPECT_NE(std::find(grey.begin(), grey.end(), mean[0]), grey.end()) << mean[0];
  // The delta K table keeps every usable run: K = 2 has 4 runs.
  EXPECT_NE(ReadFileText(dir + "/deltak.tsv").find("\n2\t4\t"), std::string::npos);
}

// A converted data set's folder beside the runs: population names and full sample names.
class SummaryNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir();
    data_ = MakeTempDir();
    WriteFile(data_ + "/data.txt", "ignored\n");
    WriteFile(data_ + "/populations.tsv", "population\tname\n1\tAngus\n2\tHereford\n3\tpop three\n");
    WriteFile(data_ + "/labels.tsv", "label\tsample\nind1\tSAMPLE-0001.long\nind2\tSAMPLE-0002.long\n");
    std::vector<double> q2 = {0.9, 0.1, 0.8, 0.2, 0.3, 0.7, 0.25, 0.75, 0.5, 0.5, 0.0, 1.0};
    FakeRun runs[] = {{2, -900, -880, 40, 0.5, "21", q2}, {2, -904, -882, 44, 0.25, "22", Swap2(q2)}};
    for (int r = 0; r < 2; ++r) {
      WriteRun(dir_, runs[r], r + 1);
      WriteFile(dir_ + "/K2/rep" + std::to_string(r + 1) + "/command",
                "cd " + data_ + " && /bin/quorven -K 2 -o x/results > x/stdout 2> x/stderr\n");
    }
  }
  std::string dir_, data_;
};

// A tab or another control character inside a name beside the data file would give rows with
// more fields than the heading: each is shown as a space, and said.
TEST_F(SummaryNamesTest, TabsAndControlCharactersInNamesBecomeSpaces) {
  WriteFile(data_ + "/populations.tsv",
            "population\tname\n1\tAngus\tNorth\n2\tHere\x01" "ford\n3\tpop three\n");
  WriteFile(data_ + "/labels.tsv", "label\tsample\nind1\tSAMPLE\t0001\nind2\tSAMPLE-0002\n");
  int status = -1;
  const std::string said = CaptureMessages([&] { status = SummarizeSweep(dir_); });
  ASSERT_EQ(status, 0) << said;
  EXPECT_NE(said.find("Summary: the name of population 1 (line 2) holds a tab or another control "
                      "character; each is shown as a space: Angus North\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("Summary: the name of population 2 (line 3) holds a tab or another control "
                      "character; each is shown as a space: Here ford\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("Summary: the sample name of label ind1 holds a tab or another control "
                      "character; each is shown as a space: SAMPLE 0001\n"),
            std::string::npos)
      << said;
  EXPECT_EQ(ReadFileText(dir_ + "/individuals.tsv"),
            "row\tlabel\tpop\tsample\tpopulation\n"
            "1\tind1\t1\tSAMPLE 0001\tAngus North\n2\tind2\t1\tSAMPLE-0002\tAngus North\n"
            "3\tind3\t2\tind3\tHere ford\n4\tind4\t2\tind4\tHere ford\n"
            "5\tind5\t3\tind5\tpop three\n6\tind6\t3\tind6\tpop three\n");
  EXPECT_EQ(ReadFileText(dir_ + "/K2.populations.tsv"),
            "population\tname\tindividuals\tcluster_1\tcluster_2\n"
            "1\tAngus North\t2\t0.850\t0.150\n2\tHere ford\t2\t0.275\t0.725\n"
            "3\tpop three\t2\t0.250\t0.750\n");
}

TEST_F(SummaryNamesTest, NamesBesideTheDataFileReachEveryTableAndPlot) {
  int status = -1;
  std::string said = CaptureMessages([&] { status = SummarizeSweep(dir_); });
  ASSERT_EQ(status, 0) << said;
  EXPECT_EQ(ReadFileText(dir_ + "/individuals.tsv"),
            "row\tlabel\tpop\tsample\tpopulation\n"
            "1\tind1\t1\tSAMPLE-0001.long\tAngus\n2\tind2\t1\tSAMPLE-0002.long\tAngus\n"
            "3\tind3\t2\tind3\tHereford\n4\tind4\t2\tind4\tHereford\n"
            "5\tind5\t3\tind5\tpop three\n6\tind6\t3\tind6\tpop three\n");
  // Means of the populations: (0.9 + 0.8) / 2, (0.3 + 0.25) / 2, (0.5 + 0) / 2 in cluster 1.
  EXPECT_EQ(ReadFileText(dir_ + "/K2.populations.tsv"),
            "population\tname\tindividuals\tcluster_1\tcluster_2\n"
            "1\tAngus\t2\t0.850\t0.150\n2\tHereford\t2\t0.275\t0.725\n3\tpop three\t2\t0.250\t0.750\n");
  for (const char* f : {"/K2.svg", "/all.svg", "/summary.html"}) {
    std::string text = ReadFileText(dir_ + f);
    for (const char* name : {">Angus<", ">Hereford<", ">pop three<"})
      EXPECT_NE(text.find(name), std::string::npos) << f << " lacks " << name;
    EXPECT_NE(text.find("<title>SAMPLE-0001.long (Angus): 0.900 0.100</title>"), std::string::npos)
        << f;
  }
  EXPECT_NE(ReadFileText(dir_ + "/summary.html").find("<td>Hereford</td><td>2</td><td>0.275</td>"),
            std::string::npos);
}

TEST_F(SummaryNamesTest, GivenNamesOrderTitleAndWidth) {
  WriteFile(dir_ + "/names", "# mine\n3 Charolais x\n1\tAngus\n");
  SummaryOptions o;
  o.popnames = dir_ + "/names";
  o.pop_order = {"Charolais x", "2", "Nowhere"};
  o.title = "Cattle <breeds>";
  o.width = 600;
  int status = -1;
  std::string said = CaptureStandardError([&] {
    CaptureMessages([&] { status = SummarizeSweep(dir_, o); });
  });
  // A name that is no population fails the summary, which is still written in the order of the
  // rest; the message gives the populations there are, named or by number.
  EXPECT_EQ(status, 1) << said;
  EXPECT_NE(said.find("quorven-sweep: --pop-order names \"Nowhere\", which is no population of "
                      "the data; it is passed over. The populations are: Angus (1), 2, "
                      "Charolais x (3)\n"),
            std::string::npos) << said;
  EXPECT_EQ(ReadFileText(dir_ + "/K2.populations.tsv"),
            "population\tname\tindividuals\tcluster_1\tcluster_2\n"
            "3\tCharolais x\t2\t0.250\t0.750\n2\t2\t2\t0.275\t0.725\n1\tAngus\t2\t0.850\t0.150\n");
  std::string svg = ReadFileText(dir_ + "/K2.svg");
  size_t c = svg.find(">Charolais x<"), h = svg.find(">2</text>", svg.find("class=\"pop\"")),
         a = svg.find(">Angus<");
  ASSERT_NE(c, std::string::npos);
  ASSERT_NE(a, std::string::npos);
  EXPECT_LT(c, h);
  EXPECT_LT(h, a);
  // 600 pixels of bars: six of 100 each from x = 40.
  EXPECT_NE(svg.find("<rect x=\"540.00\" y=\""), std::string::npos);
  EXPECT_NE(svg.find("width=\"660.00\""), std::string::npos);
  std::string page = ReadFileText(dir_ + "/summary.html");
  EXPECT_NE(page.find("<title>Cattle &lt;breeds&gt;</title>"), std::string::npos);
  EXPECT_NE(ReadFileText(dir_ + "/all.svg").find(">Cattle &lt;breeds&gt;</text>"), std::string::npos);

  SummaryOptions missing = o;
  missing.popnames = dir_ + "/none";
  EXPECT_EQ(SummarizeSweep(dir_, missing), 1);
  WriteFile(dir_ + "/bad", "1 Angus\nAngus 2\n");
  missing.popnames = dir_ + "/bad";
  EXPECT_EQ(SummarizeSweep(dir_, missing), 1);
}

// Names that do not fit under their group are written at a slant, cut to 30 characters, with
// room made for them to the left and below; the tooltips keep them whole.
TEST(SummaryPictures, LongPopulationNamesAtASlant) {
  SummaryNames names;
  for (int p = 1; p <= 6; ++p)
    names.pops[p] = "A population with a forty-character name" + std::to_string(p);
  BarStyle style;
  style.names = &names;
  std::vector<int> pops = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6};
  std::mt19937_64 gen(6);
  std::string svg = BarPlotSvg(RandomQ(12, 2, gen), 12, 2, pops, "slanted", style);
  XmlCheck check{svg, 0, 0, 0, ""};
  ASSERT_TRUE(check.Document()) << check.error;
  EXPECT_NE(svg.find("transform=\"rotate(-45 "), std::string::npos);
  EXPECT_NE(svg.find(">A population with a forty-c...</text>"), std::string::npos);
  EXPECT_NE(svg.find("(A population with a forty-character name1): "), std::string::npos);
  // The first bar starts right of the room the first name needs (30 x 4.6 pixels).
  double x = std::atof(svg.c_str() + svg.find("<rect x=\"", svg.find("<g class=\"bar\">")) + 9);
  EXPECT_GE(x, 30 * 4.6);
  // Short names under wide groups stay level.
  SummaryNames short_names;
  short_names.pops = {{1, "A"}, {2, "B"}};
  style.names = &short_names;
  std::string level = BarPlotSvg(RandomQ(4, 2, gen), 4, 2, {1, 1, 2, 2}, "level", style);
  EXPECT_EQ(level.find("rotate(-45"), std::string::npos);
  EXPECT_NE(level.find(">A</text>"), std::string::npos);
}

// A slanted name runs down to the left from the middle of its group, about 4.6 pixels across
// per character (30 at most): every one must stay on the picture, and a long name far from the
// left edge must not push the bars away from it.
TEST(SummaryPictures, SlantedNamesStayOnThePictureWithoutWastedRoom) {
  SummaryNames names;
  names.pops = {{1, "A"}, {2, "B"}, {3, "C"}, {4, "A population with a forty-character name"}};
  BarStyle style;
  style.names = &names;
  struct Case {
    std::vector<int> pops;
    std::vector<int> order;
    double first_bar_at_most;  // where the first bar may start at most
  };
  const Case cases[] = {
      // The long name last: the bars start at the usual 40.
      {{1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}, {}, 40},
      // The long name second, after a group of one: it needs room, less than its whole reach.
      {{1, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, {}, 10 + 30 * 4.6},
      // The long name first (by the order given): its whole reach.
      {{1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}, {4}, 1e9},
  };
  std::mt19937_64 gen(9);
  for (const Case& c : cases) {
    style.pop_order = c.order;
    int n = static_cast<int>(c.pops.size());
    std::string svg = BarPlotSvg(RandomQ(n, 2, gen), n, 2, c.pops, "slanted", style);
    ASSERT_NE(svg.find("rotate(-45 "), std::string::npos);
    double first_bar = std::atof(svg.c_str() + svg.find("<rect x=\"", svg.find("<g class=\"bar\">")) + 9);
    EXPECT_LE(first_bar, c.first_bar_at_most);
    int seen = 0;
    for (size_t at = svg.find("class=\"pop\""); at != std::string::npos;
         at = svg.find("class=\"pop\"", at + 1)) {
      size_t tag = svg.rfind("<text x=\"", at);
      double x = std::atof(svg.c_str() + tag + 9);
      size_t open = svg.find('>', at), close = svg.find("</text>", open);
      size_t length = std::min<size_t>(close - open - 1, 30);
      EXPECT_GE(x - length * 4.6, 0.0) << svg.substr(open + 1, close - open - 1);
      ++seen;
    }
    EXPECT_EQ(seen, static_cast<int>(std::set<int>(c.pops.begin(), c.pops.end()).size()));
  }
}

// True when s is well-formed UTF-8 with no character that XML 1.0 forbids.
bool WellFormedUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
    if (extra == 9 || c == 0xC0 || c == 0xC1 || i + extra >= s.size()) return false;
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    for (size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

// Names in other alphabets or with accents: a slanted name is cut between characters, never
// inside one, and bytes that are no UTF-8 (a names file in another encoding) or control
// characters are written as the replacement character, so every picture and the page stay
// documents that a browser or an XML reader opens.
TEST(SummaryPictures, NamesOutsideAsciiKeepThePicturesWellFormed) {
  SummaryNames names;
  // 26 letters, then a two-byte letter across the 27th and 28th byte, where a name is cut.
  names.pops = {{1, "abcdefghijklmnopqrstuvwxyz\xC3\xA9_and_more_words"},
                {2, "Montb\xC3\xA9liarde"},
                {3, "latin1 \xE9t\xE9"},
                {4, "bell\x07"}};
  BarStyle style;
  style.names = &names;
  std::vector<int> pops = {1, 2, 3, 4};
  std::mt19937_64 gen(3);
  std::string svg = BarPlotSvg(RandomQ(4, 2, gen), 4, 2, pops, "names", style);
  EXPECT_TRUE(WellFormedUtf8(svg));
  XmlCheck check{svg, 0, 0, 0, ""};
  ASSERT_TRUE(check.Document()) << check.error;
  ASSERT_NE(svg.find("rotate(-45 "), std::string::npos);
  // Cut to 27 characters and the dots, the accented letter whole.
  EXPECT_NE(svg.find(">abcdefghijklmnopqrstuvwxyz\xC3\xA9...</text>"), std::string::npos) << svg;
  EXPECT_NE(svg.find(">Montb\xC3\xA9liarde</text>"), std::string::npos);
  EXPECT_NE(svg.find(">latin1 \xEF\xBF\xBDt\xEF\xBF\xBD</text>"), std::string::npos);
  EXPECT_NE(svg.find(">bell\xEF\xBF\xBD</text>"), std::string::npos);
  // The tooltips keep the whole name.
  EXPECT_NE(svg.find("(abcdefghijklmnopqrstuvwxyz\xC3\xA9_and_more_words): "), std::string::npos);
}

TEST(SummaryNames, ReadingTheNameFiles) {
  std::map<int, std::string> pops;
  std::string error;
  ASSERT_TRUE(ParsePopulationNames("population\tname\n1\tA b\r\n# c\n\n 7  Seven  \n", pops, error))
      << error;
  EXPECT_EQ(pops, (std::map<int, std::string>{{1, "A b"}, {7, "Seven"}}));
  EXPECT_FALSE(ParsePopulationNames("1 A\nB 2\n", pops, error));
  EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  EXPECT_FALSE(ParsePopulationNames("1\n", pops, error));
  std::map<std::string, std::string> samples;
  ParseSampleNames("label\tsample\nind1\tSample One\nind2\t\n", samples);
  EXPECT_EQ(samples, (std::map<std::string, std::string>{{"ind1", "Sample One"}}));
}

// A names file that cannot be read is left unused as a whole: none of the names of the lines
// before the bad one is kept (the summary says the file is unused), nor their control
// characters said; its messages name what the file numbers.
TEST(SummaryNames, AFileThatCannotBeReadGivesNoName) {
  struct Case {
    std::string text;
    const char* what;
    std::string error, said;
    std::map<int, std::string> names;
  } cases[] = {
      {"location\tname\n1\tHill\n2\ta\x01" "b\n3\t\n", "location",
       "line 4 gives location 3 no name", "", {}},
      {"1\tHill\nx\tRiver\n", "location", "line 2 does not start with a location number: x\tRiver",
       "", {}},
      {"1\tA\n2\n", "population", "line 2 gives population 2 no name", "", {}},
      {"1\tHill\n2\ta\x01" "b\n", "location", "",
       "Summary: the name of location 2 (line 2) holds a tab or another control character; each "
       "is shown as a space: a b\n",
       {{1, "Hill"}, {2, "a b"}}},
  };
  for (const Case& c : cases) {
    std::map<int, std::string> names = {{9, "before"}};
    std::string error;
    bool ok = false;
    const std::string said =
        CaptureMessages([&] { ok = ParsePopulationNames(c.text, names, error, c.what); });
    EXPECT_EQ(ok, c.error.empty()) << c.text;
    if (!ok) {
      EXPECT_EQ(error, c.error) << c.text;
    }
    EXPECT_EQ(said, c.said) << c.text;
    EXPECT_EQ(names, c.names) << c.text;
  }
}

// A names file saved by a spreadsheet may begin with a byte-order mark: the first line still
// counts (here population 1 would otherwise be taken for a heading and lose its name).
TEST(SummaryNames, ByteOrderMarkIsPassedOver) {
  std::map<int, std::string> pops;
  std::string error;
  ASSERT_TRUE(ParsePopulationNames("\xEF\xBB\xBF" "1\tAngus\r\n2\tHereford\r\n", pops, error)) << error;
  EXPECT_EQ(pops, (std::map<int, std::string>{{1, "Angus"}, {2, "Hereford"}}));
  ASSERT_TRUE(ParsePopulationNames("\xEF\xBB\xBFpopulation\tname\n3\tGir\n", pops, error)) << error;
  EXPECT_EQ(pops, (std::map<int, std::string>{{3, "Gir"}}));
}

// The summary's Q files hold rows that sum to 1: the tables' rounded values are scaled back.
TEST(SummaryPlainQ, RowsOfTheWrittenFilesSumToOne) {
  std::string dir = MakeTempDir();
  std::vector<double> q = {0.333, 0.333, 0.333, 0.5, 0.25, 0.251, 0.1, 0.1, 0.799,
                           0.334, 0.333, 0.334, 0.0, 0.999, 0.0, 0.6, 0.2, 0.2};
  FakeRun a{3, -10, -9, 2, 0.5, "1", q}, b{3, -11, -9, 2, 0.5, "2", q};
  WriteRun(dir, a, 1);
  WriteRun(dir, b, 2);
  CaptureMessages([&] { SummarizeSweep(dir); });
  for (const char* f : {"/K3.Q", "/K3.rep1.Q", "/K3.rep2.Q"}) {
    std::string text = ReadFileText(dir + f);
    EXPECT_EQ(text.substr(0, 27), "0.333333 0.333333 0.333333\n") << f;
    std::vector<double> back;
    int n = 0, k = 0;
    ASSERT_TRUE(ReadPlainQ(text, back, n, k));
    for (int i = 0; i < n; ++i)
      EXPECT_NEAR(back[i * 3] + back[i * 3 + 1] + back[i * 3 + 2], 1.0, 2e-6) << f << " row " << i;
  }
}

// CIE L*a*b* of an sRGB colour "#RRGGBB" (D65).
std::vector<double> Lab(const std::string& hex) {
  double rgb[3];
  for (int c = 0; c < 3; ++c) {
    double v = std::stoi(hex.substr(1 + 2 * c, 2), nullptr, 16) / 255.0;
    rgb[c] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  }
  double x = (0.4124 * rgb[0] + 0.3576 * rgb[1] + 0.1805 * rgb[2]) / 0.95047;
  double y = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
  double z = (0.0193 * rgb[0] + 0.1192 * rgb[1] + 0.9505 * rgb[2]) / 1.08883;
  auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
  return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

TEST(SummaryPictures, ClusterColoursStayApartAndNeverRepeat) {
  // The first 24 at least 20 units apart in CIELAB (clusters 3 and 10 of the old list were 15
  // apart, and it repeated after 16); the next ones all different from each other and the list.
  for (int a = 0; a < 24; ++a)
    for (int b = a + 1; b < 24; ++b) {
      std::vector<double> la = Lab(ClusterColour(a)), lb = Lab(ClusterColour(b));
      double d = std::sqrt(std::pow(la[0] - lb[0], 2) + std::pow(la[1] - lb[1], 2) +
                           std::pow(la[2] - lb[2], 2));
      EXPECT_GE(d, 20.0) << a + 1 << " and " << b + 1 << ": " << ClusterColour(a) << " "
                         << ClusterColour(b);
    }
  std::set<std::string> seen;
  for (int c = 0; c < 200; ++c) {
    std::string colour = ClusterColour(c);
    ASSERT_EQ(colour.size(), 7u);
    EXPECT_TRUE(seen.insert(colour).second) << "cluster " << c + 1 << " repeats " << colour;
    std::vector<double> lab = Lab(colour);
    EXPECT_LT(lab[0], 92) << "cluster " << c + 1 << " is too light for a white page";
  }
}

TEST(SummaryPictures, BarsAbutAndTheLegendListsOnlyClustersThatShow) {
  // Seven individuals on an odd width, so that positions fall between pixels; cluster 2 of
  // three is nowhere above 0.4 %.
  std::vector<double> q = {0.7, 0.004, 0.296, 0.1, 0.0, 0.9, 0.5, 0.001, 0.499, 0.3, 0.0, 0.7,
                           1.0, 0.0, 0.0, 0.2, 0.002, 0.798, 0.45, 0.0, 0.55};
  BarStyle style;
  style.width = 333;
  std::string svg = BarPlotSvg(q, 7, 3, {}, "seams", style);
  XmlCheck check{svg, 0, 0, 0, ""};
  ASSERT_TRUE(check.Document()) << check.error;
  EXPECT_EQ(check.bars, 7);
  EXPECT_NE(svg.find("<g shape-rendering=\"crispEdges\">"), std::string::npos);
  // Within a bar the rectangles stack without gaps; each bar starts where the last ended.
  std::vector<double> starts, ends;
  for (size_t at = svg.find("<g class=\"bar\">"); at != std::string::npos;
       at = svg.find("<g class=\"bar\">", at + 1)) {
    std::string bar = svg.substr(at, svg.find("</g>", at) - at);
    double x = -1, w = -1, next_top = -1, total = 0;
    for (size_t r = bar.find("<rect"); r != std::string::npos; r = bar.find("<rect", r + 1)) {
      double rx = std::atof(bar.c_str() + bar.find("x=\"", r) + 3);
      double ry = std::atof(bar.c_str() + bar.find(" y=\"", r) + 4);
      double rw = std::atof(bar.c_str() + bar.find("width=\"", r) + 7);
      double rh = std::atof(bar.c_str() + bar.find("height=\"", r) + 8);
      if (x >= 0) {
        EXPECT_DOUBLE_EQ(rx, x);
        EXPECT_DOUBLE_EQ(rw, w);
        EXPECT_NEAR(ry + rh, next_top, 1e-9);  // on the one below
      } else {
        EXPECT_NEAR(ry + rh, 30 + 140, 1e-9);  // the lowest stands on the axis
      }
      x = rx, w = rw, next_top = ry, total += rh;
    }
    EXPECT_NEAR(total, 140, 0.011);
    starts.push_back(x);
    ends.push_back(x + w);
  }
  ASSERT_EQ(starts.size(), 7u);
  for (size_t p = 1; p < 7; ++p) EXPECT_NEAR(starts[p], ends[p - 1], 1e-9) << "bar " << p;
  EXPECT_NEAR(ends[6] - starts[0], 333, 0.011);
  EXPECT_NE(svg.find(">cluster 1<"), std::string::npos);
  EXPECT_EQ(svg.find(">cluster 2<"), std::string::npos);
  EXPECT_NE(svg.find(">cluster 3<"), std::string::npos);
  // Past the palette's end every cluster still has its own colour in the legend.
  std::mt19937_64 gen(4);
  std::string many = BarPlotSvg(RandomQ(40, 30, gen), 40, 30, {}, "30 clusters");
  for (int c = 1; c <= 30; ++c)
    EXPECT_NE(many.find(">cluster " + std::to_string(c) + "<"), std::string::npos) << c;
}

TEST(SummaryPictures, LnPDPlotHasAxisLabelsTicksAndReadableDeltaK) {
  // delta K at K = 2 about 10,000 times that at K = 3: a log scale, values at the points.
  std::vector<std::string> sentences;
  std::vector<DeltaKRow> rows = DeltaK({1, 1, 2, 2, 3, 3, 4, 4},
                                       {-20000, -20001, -1000, -1000.002, -999, -998, -998.5, -997.5},
                                       true, sentences);
  ASSERT_TRUE(rows[1].has_delta && rows[2].has_delta);
  ASSERT_GT(rows[1].delta / rows[2].delta, 100);
  std::vector<RunSummary> runs;
  std::string plot = LnPDSvg(runs, rows);
  XmlCheck check{plot, 0, 0, 0, ""};
  ASSERT_TRUE(check.Document()) << check.error;
  EXPECT_NE(plot.find(">Delta K (log scale)<"), std::string::npos);
  EXPECT_NE(plot.find("class=\"axis-label\" transform=\"rotate(-90"), std::string::npos);
  EXPECT_NE(plot.find(">ln P(D)</text>"), std::string::npos);
  EXPECT_NE(plot.find(">delta K</text>"), std::string::npos);
  char value[32];
  snprintf(value, sizeof value, ">%.0f<", rows[1].delta);
  EXPECT_NE(plot.find(value), std::string::npos) << value;
  snprintf(value, sizeof value, ">%.2f<", rows[2].delta);
  EXPECT_NE(plot.find(value), std::string::npos) << value;
  // Ticks of ln P(D) at round values from -20000 to -1000: every 5000 here.
  for (const char* tick : {">-20000<", ">-15000<", ">-10000<", ">-5000<"})
    EXPECT_NE(plot.find(tick), std::string::npos) << tick;
  // Without a dominating K, a linear scale from 0.
  std::vector<DeltaKRow> even = DeltaK({1, 1, 2, 2, 3, 3}, {-10, -12, -5, -7, -4, -6}, true, sentences);
  std::string linear = LnPDSvg(runs, even);
  EXPECT_NE(linear.find(">Delta K<"), std::string::npos);
  EXPECT_NE(linear.find(">0</text>"), std::string::npos);
}

// The texts of the tick labels of the left axis of the ln P(D) plot (the ones anchored at its
// end), with the x where each ends, and the x of the rotated axis label.
struct LeftAxis {
  std::vector<std::string> ticks;
  double tick_end = 0, label_x = 0;
};
LeftAxis ReadLeftAxis(const std::string& svg) {
  LeftAxis axis;
  // The first plot's axis label is the first rotated text; its ticks are the end-anchored
  // texts before the second plot's title ("Delta K").
  const std::string rotated = "class=\"axis-label\" transform=\"rotate(-90 ";
  size_t label = svg.find(rotated);
  if (label != std::string::npos) axis.label_x = atof(svg.c_str() + label + rotated.size());
  size_t stop = svg.find(">Delta K");
  for (size_t at = svg.find("<text x=\""); at != std::string::npos && at < stop;
       at = svg.find("<text x=\"", at + 1)) {
    size_t close = svg.find('>', at), end = svg.find("</text>", close);
    std::string tag = svg.substr(at, close - at);
    if (tag.find("text-anchor=\"end\"") == std::string::npos) continue;
    axis.tick_end = atof(tag.c_str() + 9);
    axis.ticks.push_back(svg.substr(close + 1, end - close - 1));
  }
  return axis;
}

TEST(SummaryPictures, LnPDTicksOfLargeDataSetsStayDistinctAndClearOfTheAxisLabel) {
  // Thousands of SNPs give ln P(D) in the millions: ticks 1,000 apart at -12,350,000 must
  // still read as different numbers, each the value at its place, and the longer labels must
  // leave room for the axis label to their left (about 7 pixels a character at 11 pixels).
  std::vector<std::string> sentences;
  std::vector<DeltaKRow> rows = DeltaK(
      {1, 1, 2, 2, 3, 3, 4, 4},
      {-12352100, -12352300, -12348000, -12348200, -12346400, -12346500, -12346000, -12346300},
      true, sentences);
  std::string plot = LnPDSvg({}, rows);
  XmlCheck check{plot, 0, 0, 0, ""};
  ASSERT_TRUE(check.Document()) << check.error;
  LeftAxis axis = ReadLeftAxis(plot);
  ASSERT_GE(axis.ticks.size(), 3u);
  std::set<std::string> distinct(axis.ticks.begin(), axis.ticks.end());
  EXPECT_EQ(distinct.size(), axis.ticks.size()) << plot;
  for (const char* tick : {">-12352000<", ">-12350000<", ">-12348000<"})
    EXPECT_NE(plot.find(tick), std::string::npos) << tick;
  size_t widest = 0;
  for (const std::string& t : axis.ticks) widest = std::max(widest, t.size());
  EXPECT_LT(axis.label_x + 4, axis.tick_end - 7.0 * widest) << plot;
  EXPECT_GT(axis.label_x - 9, 0);
  // The common case keeps its plain labels.
  std::vector<DeltaKRow> small = DeltaK({1, 1, 2, 2, 3, 3}, {-31600, -31650, -30570, -30580, -29690, -29700},
                                        true, sentences);
  std::string usual = LnPDSvg({}, small);
  EXPECT_NE(usual.find(">-30000<"), std::string::npos);
  LeftAxis plain = ReadLeftAxis(usual);
  widest = 0;
  for (const std::string& t : plain.ticks) widest = std::max(widest, t.size());
  EXPECT_LT(plain.label_x + 4, plain.tick_end - 7.0 * widest) << usual;
}

}  // namespace
