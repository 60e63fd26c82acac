// Simulation of genotype data from the model, and the writing of the data and truth files.
//
// Order of the random draws, fixed so that a seed gives the same data set everywhere:
// 1. per locus: its number of alleles (only with min_alleles), then the ancestral frequencies
//    (correlated model) and the frequencies of populations 0 .. K-1;
// 2. the map distances (linkage only), locus by locus;
// 3. per individual: its ancestry (a Dirichlet draw, or the choice of its population), then
//    the draw that decides whether its written population label is wrong, and the wrong label;
// 4. per individual, copy and locus, in the order of the genotype array: the origin (keep or
//    redraw under linkage), whether the entry is missing, and the allele.
#include "simulate/simulate.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "numeric/random.h"

namespace {

// Largest number of individuals whose labels "ind1" .. fit into 11 characters.
constexpr int kMaxInds = 99999999;
// Integer tokens of the data file keep 9 characters.
constexpr int kMaxToken = 999999999;
constexpr int kMinToken = -99999999;
// Largest product individuals x copies x loci accepted (keeps every index far from overflow).
constexpr int64_t kMaxEntries = int64_t(1) << 40;

// Cumulative sums of p[0 .. n-1] for drawing a category with one uniform: from the last
// category of positive probability on, the sum is set to exactly 1, so that a uniform in
// (0, 1) always finds a category and never one of probability 0.
void BuildCumulative(const double* p, int n, double* cum) {
  double sum = 0.0;
  int last = -1;
  for (int a = 0; a < n; ++a) {
    sum += p[a];
    cum[a] = sum;
    if (p[a] > 0.0) last = a;
  }
  for (int a = last < 0 ? 0 : last; a < n; ++a) cum[a] = 1.0;
}

// The first category c with u < cum[c] (u uniform on (0, 1)).
inline int PickCumulative(const double* cum, int n, double u) {
  int c = 0;
  while (c < n - 1 && !(u < cum[c])) ++c;
  return c;
}

// A Dirichlet(params[0 .. n-1]) vector into out. With very small parameters every gamma draw
// can underflow to 0, which leaves no valid vector; the Dirichlet then is, in the limit, all
// mass on one component chosen in proportion to the parameters, and that is what is drawn.
void DrawDirichlet(const double* params, int n, double* out) {
  RDirichlet(params, n, out);
  double sum = 0.0;
  bool valid = true;
  for (int a = 0; a < n; ++a) {
    if (!(out[a] >= 0.0)) valid = false;  // NaN from 0 / 0
    sum += out[a];
  }
  if (valid && sum > 0.5) return;
  double total = 0.0;
  int chosen = -1;
  for (int a = 0; a < n; ++a) total += params[a];
  if (total > 0.0) {
    double u = rnd() * total, run = 0.0;
    for (int a = 0; a < n && chosen < 0; ++a) {
      if (!(params[a] > 0.0)) continue;
      run += params[a];
      if (u < run) chosen = a;
    }
    if (chosen < 0)
      for (int a = n - 1; a >= 0 && chosen < 0; --a)
        if (params[a] > 0.0) chosen = a;
  } else {
    chosen = RandomInteger(0, n - 1);
  }
  for (int a = 0; a < n; ++a) out[a] = a == chosen ? 1.0 : 0.0;
}

bool TokenFits(int64_t value) { return value >= kMinToken && value <= kMaxToken; }

}  // namespace

std::string CheckSimOptions(const SimOptions& o) {
  if (o.numinds < 1 || o.numinds > kMaxInds)
    return "the number of individuals must be 1 .. " + std::to_string(kMaxInds) +
           " (labels hold 11 characters)";
  if (o.numloci < 1) return "the number of loci must be at least 1";
  if (o.K < 1) return "the number of populations K must be at least 1";
  if (o.ploidy < 1) return "the ploidy must be at least 1";
  if (int64_t(o.numinds) * o.ploidy > kMaxEntries / o.numloci)
    return "individuals x ploidy x loci is too large";
  if (o.alphas.empty()) {
    if (!(o.alpha > 0.0) || !std::isfinite(o.alpha)) return "alpha must be a positive number";
  } else {
    if (int64_t(o.alphas.size()) != o.K) return "alphas must give one value per population";
    for (double a : o.alphas)
      if (!(a > 0.0) || !std::isfinite(a)) return "every alpha must be a positive number";
  }
  if (o.numalleles < 1) return "the number of alleles must be at least 1";
  if (o.min_alleles < 0 || o.min_alleles > o.numalleles)
    return "the smallest number of alleles must be 1 .. the number of alleles";
  if (!(o.lambda > 0.0) || !std::isfinite(o.lambda)) return "lambda must be a positive number";
  if (!o.fst.empty()) {
    if (o.fst.size() != 1 && int64_t(o.fst.size()) != o.K)
      return "fst must give one value, or one value per population";
    for (double f : o.fst)
      if (!(f > 0.0 && f < 1.0)) return "every fst must lie strictly between 0 and 1";
  }
  if (!(o.missing >= 0.0 && o.missing <= 1.0)) return "the missing share must lie in [0, 1]";
  if (o.pure < 0 || int64_t(o.pure) * o.K > o.numinds)
    return "the unadmixed individuals per population must be 0 or more and, K times over, "
           "at most the number of individuals";
  if (!(o.mislabel >= 0.0 && o.mislabel <= 1.0))
    return "the mislabelled share must lie in [0, 1]";
  if (!TokenFits(o.allele_base) || !TokenFits(int64_t(o.allele_base) + o.numalleles - 1))
    return "allele values must fit into 9 characters";
  if (!TokenFits(o.missing_value)) return "the missing value must fit into 9 characters";
  if (o.missing_value >= o.allele_base &&
      int64_t(o.missing_value) <= int64_t(o.allele_base) + o.numalleles - 1)
    return "the missing value must differ from every allele value";
  if (o.linkage) {
    if (o.chromosomes < 1 || o.chromosomes > o.numloci)
      return "the number of chromosomes must be 1 .. the number of loci";
    if (!(o.map_distance >= 0.0 && o.map_distance <= 1e7))
      return "the mean map distance must lie in [0, 1e7]";
    if (!(o.recomb_rate >= 0.0) || !std::isfinite(o.recomb_rate))
      return "the recombination rate must be a number of at least 0";
  }
  return "";
}

SimData Simulate(const SimOptions& options) {
  SeedRandom(options.seed);
  SimData data;
  data.options = options;
  const SimOptions& o = data.options;
  const int64_t N = o.numinds, L = o.numloci, K = o.K, J = o.ploidy, A = o.numalleles;
  const bool variable_alleles = o.min_alleles > 0 && o.min_alleles < o.numalleles;
  const bool correlated = !o.fst.empty();

  // Scratch, allocated once.
  std::vector<double> params(std::max<int64_t>(A, K));
  std::vector<double> scratch(std::max<int64_t>(A, K));

  // 1. Allele frequencies.
  data.freqs.assign(L * K * A, 0.0);
  data.locus_alleles.assign(L, o.numalleles);
  if (correlated) data.ancestral.assign(L * A, 0.0);
  std::vector<double> drift(K);
  for (int64_t k = 0; k < K; ++k) {
    double f = o.fst.size() == 1 ? o.fst[0] : (correlated ? o.fst[k] : 0.0);
    drift[k] = correlated ? (1.0 - f) / f : 0.0;
  }
  for (int64_t l = 0; l < L; ++l) {
    int nl = variable_alleles ? RandomInteger(o.min_alleles, o.numalleles) : o.numalleles;
    data.locus_alleles[l] = nl;
    for (int a = 0; a < nl; ++a) params[a] = o.lambda;
    if (correlated) {
      double* anc = &data.ancestral[l * A];
      DrawDirichlet(params.data(), nl, anc);
      for (int64_t k = 0; k < K; ++k) {
        for (int a = 0; a < nl; ++a) params[a] = drift[k] * anc[a];
        DrawDirichlet(params.data(), nl, &data.freqs[(l * K + k) * A]);
      }
    } else {
      for (int64_t k = 0; k < K; ++k)
        DrawDirichlet(params.data(), nl, &data.freqs[(l * K + k) * A]);
    }
  }

  // 2. Map distances: without linkage every locus is unlinked to the one before it.
  data.map_distances.assign(L, -1.0);
  if (o.linkage) {
    char token[32];
    for (int64_t c = 0; c < o.chromosomes; ++c) {
      int64_t first = c * L / o.chromosomes, end = (c + 1) * L / o.chromosomes;
      for (int64_t l = first + 1; l < end; ++l) {
        double d = RandomReal(0.0, 2.0 * o.map_distance);
        FormatMapDistance(d, token);
        data.map_distances[l] = std::strtod(token, nullptr);
      }
    }
  }

  // 3. Ancestry and population labels.
  data.q.assign(N * K, 0.0);
  data.pop.assign(N, 1);
  data.true_pop.assign(N, 1);
  std::vector<double> alpha(K);
  for (int64_t k = 0; k < K; ++k) alpha[k] = o.alphas.empty() ? o.alpha : o.alphas[k];
  std::vector<double> popcum(K);
  if (!o.admixture) {
    if (o.alphas.empty()) {
      for (int64_t k = 0; k < K; ++k) scratch[k] = 1.0 / double(K);
    } else {
      double total = 0.0;
      for (int64_t k = 0; k < K; ++k) total += alpha[k];
      for (int64_t k = 0; k < K; ++k) scratch[k] = alpha[k] / total;
    }
    BuildCumulative(scratch.data(), int(K), popcum.data());
  }
  for (int64_t i = 0; i < N; ++i) {
    double* q = &data.q[i * K];
    int best = 0;
    if (i < int64_t(o.pure) * K) {
      best = int(i / o.pure);
      q[best] = 1.0;
    } else if (o.admixture) {
      DrawDirichlet(alpha.data(), int(K), q);
      for (int64_t k = 1; k < K; ++k)
        if (q[k] > q[best]) best = int(k);
    } else {
      best = o.alphas.empty() ? RandomInteger(0, int(K) - 1)
                              : PickCumulative(popcum.data(), int(K), rnd());
      q[best] = 1.0;
    }
    data.true_pop[i] = best + 1;
    data.pop[i] = best + 1;
    if (o.mislabel > 0.0 && K > 1 && rnd() < o.mislabel) {
      int other = RandomInteger(1, int(K) - 1);  // one of the K - 1 other labels
      data.pop[i] = other >= best + 1 ? other + 1 : other;
    }
  }

  // 4. Origins and alleles.
  std::vector<double> cumfreq(L * K * A);
  for (int64_t lk = 0; lk < L * K; ++lk)
    BuildCumulative(&data.freqs[lk * A], int(A), &cumfreq[lk * A]);
  std::vector<double> keep(L, 0.0);  // probability that the origin stays from l-1 to l
  if (o.linkage)
    for (int64_t l = 0; l < L; ++l)
      keep[l] = data.map_distances[l] >= 0.0 ? std::exp(-o.recomb_rate * data.map_distances[l])
                                             : 0.0;
  data.genotype.assign(N * J * L, 0);
  data.z.assign(N * J * L, 0);
  std::vector<double> qcum(K);
  const bool draw_missing = o.missing > 0.0;
  for (int64_t i = 0; i < N; ++i) {
    BuildCumulative(&data.q[i * K], int(K), qcum.data());
    const int fixed_origin = data.true_pop[i] - 1;
    for (int64_t j = 0; j < J; ++j) {
      int* geno = &data.genotype[(i * J + j) * L];
      int* z = &data.z[(i * J + j) * L];
      int origin = 0;
      for (int64_t l = 0; l < L; ++l) {
        if (!o.admixture) {
          origin = fixed_origin;
        } else if (!(keep[l] > 0.0 && rnd() < keep[l])) {
          origin = PickCumulative(qcum.data(), int(K), rnd());
        }
        z[l] = origin;
        if (draw_missing && rnd() < o.missing) {
          geno[l] = o.missing_value;
        } else {
          geno[l] = o.allele_base + PickCumulative(&cumfreq[(l * K + origin) * A], int(A), rnd());
        }
      }
    }
  }
  return data;
}

namespace {

// Output collected in a buffer and written in large blocks.
class FileWriter {
 public:
  explicit FileWriter(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {
    buffer_.reserve(kBlock + 4096);
  }
  ~FileWriter() {
    if (file_) std::fclose(file_);
  }
  bool open() const { return file_ != nullptr; }
  void Char(char c) {
    buffer_.push_back(c);
    if (buffer_.size() >= kBlock) Flush();
  }
  void Text(const char* text, size_t len) {
    buffer_.append(text, len);
    if (buffer_.size() >= kBlock) Flush();
  }
  void Text(const char* text) { Text(text, std::strlen(text)); }
  void Int(int64_t value) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    Text(digits, size_t(result.ptr - digits));
  }
  // Writes what is left and closes the file; false when any write failed.
  bool Close() {
    Flush();
    bool ok = !failed_;
    if (std::fclose(file_) != 0) ok = false;
    file_ = nullptr;
    return ok;
  }

 private:
  static constexpr size_t kBlock = size_t(1) << 20;
  void Flush() {
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
      failed_ = true;
    buffer_.clear();
  }
  FILE* file_;
  std::string buffer_;
  bool failed_ = false;
};

// The label of individual i (from 0): ind1, ind2, ...
void WriteLabel(FileWriter& out, int64_t i) {
  out.Text("ind", 3);
  out.Int(i + 1);
}

}  // namespace

bool WriteDataFile(const SimData& data, const WriteOptions& write, const std::string& path) {
  const SimOptions& o = data.options;
  const int64_t N = o.numinds, L = o.numloci, J = o.ploidy;
  if (write.label && N > kMaxInds) return false;
  FileWriter out(path);
  if (!out.open()) return false;
  if (write.markernames) {
    for (int64_t l = 0; l < L; ++l) {
      if (l > 0) out.Char(' ');
      out.Char('L');
      out.Int(l + 1);
    }
    out.Char('\n');
  }
  if (write.mapdistances) {
    char token[32];
    for (int64_t l = 0; l < L; ++l) {
      if (l > 0) out.Char(' ');
      double d = l < int64_t(data.map_distances.size()) ? data.map_distances[l] : -1.0;
      out.Text(token, size_t(FormatMapDistance(d, token)));
    }
    out.Char('\n');
  }
  const int64_t rows = write.onerowperind ? 1 : J;
  for (int64_t i = 0; i < N; ++i) {
    for (int64_t r = 0; r < rows; ++r) {
      bool first = true;
      auto separate = [&]() {
        if (!first) out.Char(' ');
        first = false;
      };
      if (write.label) {
        separate();
        WriteLabel(out, i);
      }
      if (write.popdata) {
        separate();
        out.Int(data.pop[i]);
      }
      if (write.popflag) {
        separate();
        out.Char('1');
      }
      if (write.onerowperind) {
        for (int64_t l = 0; l < L; ++l)
          for (int64_t j = 0; j < J; ++j) {
            separate();
            out.Int(data.genotype[(i * J + j) * L + l]);
          }
      } else {
        const int* geno = &data.genotype[(i * J + r) * L];
        for (int64_t l = 0; l < L; ++l) {
          separate();
          out.Int(geno[l]);
        }
      }
      out.Char('\n');
    }
  }
  return out.Close();
}
bool WriteVcf(const SimData& data, const std::string& path) {
  const SimOptions& o = data.options;
  const int64_t N = o.numinds, L = o.numloci, J = o.ploidy;
  const int64_t chromosomes = o.linkage ? o.chromosomes : 1;
  constexpr int64_t kSpacing = 50000;
  FileWriter out(path);
  if (!out.open()) return false;
  out.Text("##fileformat=VCFv4.2\n");
  for (int64_t c = 0; c < chromosomes; ++c) {
    const int64_t loci = (c + 1) * L / chromosomes - c * L / chromosomes;
    out.Text("##contig=<ID=");
    out.Int(c + 1);
    out.Text(",length=");
    out.Int(loci * kSpacing + 1000);
    out.Text(">\n");
  }
  out.Text("##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n");
  out.Text("#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT");
  for (int64_t i = 0; i < N; ++i) {
    out.Char('\t');
    WriteLabel(out, i);
  }
  out.Char('\n');
  for (int64_t c = 0; c < chromosomes; ++c) {
    const int64_t first = c * L / chromosomes, end = (c + 1) * L / chromosomes;
    for (int64_t l = first; l < end; ++l) {
      out.Int(c + 1);
      out.Char('\t');
      out.Int((l - first) * kSpacing + 1001);
      out.Text("\tL");
      out.Int(l + 1);
      out.Text("\tA\tG\t.\tPASS\t.\tGT");
      for (int64_t i = 0; i < N; ++i) {
        out.Char('\t');
        for (int64_t j = 0; j < J; ++j) {
          if (j > 0) out.Char('/');
          const int g = data.genotype[(i * J + j) * L + l];
          if (g == o.missing_value)
            out.Char('.');
          else
            out.Int(g - o.allele_base);
        }
      }
      out.Char('\n');
    }
  }
  return out.Close();
}

bool WriteTruth(const SimData& data, const std::string& path) {
  const SimOptions& o = data.options;
  const int64_t N = o.numinds, K = o.K;
  FileWriter out(path);
  if (!out.open()) return false;
  char value[32];
  for (int64_t i = 0; i < N; ++i) {
    WriteLabel(out, i);
    out.Char(' ');
    out.Int(data.pop[i]);
    for (int64_t k = 0; k < K; ++k) {
      int len = std::snprintf(value, sizeof value, " %.6f", data.q[i * K + k]);
      out.Text(value, size_t(len));
    }
    out.Char('\n');
  }
  return out.Close();
}
