// The vector kernels of the origin update and of the origin counts, in every form this
// processor has, against the scalar ones: the same origins, the same likelihood fold and the
// same draws, bit for bit. (In a build without the vector kernels only the scalar form is
// there, and both sides are the scalar one.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "chain_harness.h"
#include "base/message.h"
#include "numeric/helpers.h"
#include "numeric/random.h"
#include "base/params.h"
#include "report/sums.h"
#include "sampler/ancestry.h"
#include "sampler/kernels.h"
#include "support/scoped_params.h"

namespace {

// The form in use for the life of the object, the one before restored afterwards.
class ScopedKernelForm {
 public:
  explicit ScopedKernelForm(KernelForm form) : before_(ActiveKernelForm()) {
    ok_ = SetKernelForm(form);
  }
  ~ScopedKernelForm() { SetKernelForm(before_); }
  bool ok() const { return ok_; }

 private:
  KernelForm before_;
  bool ok_ = false;
};

// The vector forms this processor has.
std::vector<KernelForm> VectorForms() {
  std::vector<KernelForm> forms;
  for (int f = 1; f < kKernelForms; ++f)
    if (KernelFormAvailable(static_cast<KernelForm>(f))) forms.push_back(static_cast<KernelForm>(f));
  return forms;
}

// The shape of a case: individuals, lines per individual and loci.
struct Shape {
  int inds, lines, loci;
};

// inds individuals of `lines` lines, loci of 3 alleles (or 2: the loci whose two lines
// the kernels of diploids sum at once), ancestries with some proportions exactly 0, about a
// tenth of the copies missing (so that a group often has some lines missing where the others
// are observed), and with broken set a frequency that is not a number, whose copies take the
// fallback origin. Seven triploids give 21 lines (the last without a partner, a pair of lines
// of one individual or of two); eleven diploids give 22 lines: two groups of eight, one of
// four and one pair. With 2,100 loci a line's product falls below its floor many times; with
// 8 loci allele 0 is close to certain and mostly drawn, so that a line's log likelihood is
// near 0 and a last-bit change of any copy's total shows in it (in a larger value it would be
// lost).
void MakeCase(Chain& c, int K, bool broken, int alleles = 3, Shape shape = {7, 3, 150}) {
  const int inds = shape.inds, lines = shape.lines, loci = shape.loci;
  MakeModel(c, inds, lines, loci, K, alleles);
  SeedRandom(500 + K);
  for (int i = 0; i < inds; ++i) {
    double total = 0.0;
    for (int k = 0; k < K; ++k) {
      c.Anc(i, k) = ((i + k) % 3 == 0) ? 0.0 : rnd();
      total += c.Anc(i, k);
    }
    for (int k = 0; k < K; ++k) c.Anc(i, k) /= total;
  }
  for (int l = 0; l < loci; ++l)
    for (int k = 0; k < K; ++k) {
      const double a = rnd(), b = rnd(), d = alleles == 3 ? rnd() : 0.0;
      c.Freq(l, k, 0) = a / (a + b + d);
      c.Freq(l, k, 1) = b / (a + b + d);
      if (alleles == 3) c.Freq(l, k, 2) = d / (a + b + d);
      if (loci <= 8) {
        // Allele 0 close to certain, so that a line's log likelihood is small and shows a
        // change in the last bit of any of its copies' totals.
        const double rest = 1e-3 * (1.0 - c.Freq(l, k, 0));
        for (int g = 1; g < alleles; ++g) c.Freq(l, k, g) *= rest / (1.0 - c.Freq(l, k, 0));
        c.Freq(l, k, 0) = 1.0 - rest;
      }
    }
  if (broken) c.Freq(17 % loci, K - 1, 1) = NAN;
  for (int i = 0; i < inds; ++i)
    for (int j = 0; j < lines; ++j)
      for (int l = 0; l < loci; ++l)
        c.Geno(i, j, l) = (rnd() < 0.1)                ? MISSING
                          : (loci <= 8 && rnd() < 0.9) ? 0
                                                       : RandomInteger(0, alleles - 1);
}

struct Drawn {
  ModelArray<int> z;
  std::vector<double> lines;  // each line's log likelihood, with like
  double next;
};

// The same values, a value that is not a number matching one that is not a number.
void ExpectSameValues(const std::vector<double>& a, const std::vector<double>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t n = 0; n < a.size(); ++n) {
    EXPECT_EQ(std::isnan(a[n]), std::isnan(b[n])) << "line " << n;
    if (!std::isnan(a[n])) {
      EXPECT_EQ(a[n], b[n]) << "line " << n;
    }
  }
}

// The origins of every line from the seed, by the vector kernels of the form in use as far
// as they go and the scalar one for the rest (vector), or by the scalar one alone; in two
// calls, lines 0 .. split - 1 and then the rest, as the threads take chunks of lines. With
// own_stream the draws come from a stream of their own, with the lines' numbers of observed
// copies given, as on the threads; the process-wide source is then set to where it ended.
// With bytes the genotypes and origins are in the byte layout (the origins given back as
// ints).
Drawn Draw(Chain& c, bool vector, bool like, int64_t split, bool own_stream = false,
           bool bytes = false) {
  const int64_t L = NUMLOCI;
  const int64_t group = std::max<int64_t>(KernelGroupLines(), 2);
  const int64_t lines = int64_t{NUMINDS} * LINES;
  std::vector<double> u(group * L), partial(MAXPOPS), line_like(like ? lines : 0);
  double* values = like ? line_like.data() : nullptr;
  for (int& z : c.Z) z = 0;
  SeedRandom(91);
  RandomState state = CurrentRandomState();
  RandomState* stream = own_stream ? &state : nullptr;
  std::vector<int64_t> offsets(lines + 1, 0);
  for (int64_t line = 0; line < lines; ++line)
    offsets[line + 1] = offsets[line] + ObservedCopies(c.Genotype.data() + line * L);
  const int64_t* given = own_stream ? offsets.data() : nullptr;
  std::vector<int8_t> geno_bytes(c.Genotype.begin(), c.Genotype.end());
  std::vector<int8_t> z_bytes(c.Z.size(), 0);
  const CopiesView geno = bytes ? CopiesView(geno_bytes.data()) : CopiesView(c.Genotype.data());
  const CopiesRef z = bytes ? CopiesRef(z_bytes.data()) : CopiesRef(c.Z.data());
  // The jumps of every line, as the chain's plan holds them (none for short lines).
  const std::vector<RandomJump> jumps = MakeLineJumps(offsets.data(), lines);
  const RandomJump* line_jumps = jumps.empty() ? nullptr : jumps.data();
  for (const auto& [begin, end] : {std::pair{int64_t{0}, split}, std::pair{split, lines}}) {
    int64_t first = begin;
    if (vector)
      first = DrawOriginGroups(z, c.Q.data(), c.P.data(), geno, begin, end, u.data(), values,
                               stream, given, nullptr, line_jumps);
    DrawOriginLines(z, c.Q.data(), c.P.data(), geno, first, end, u.data(), partial.data(),
                    values, stream, given);
  }
  if (own_stream) SetRandomState(state);
  if (bytes) std::copy(z_bytes.begin(), z_bytes.end(), c.Z.begin());
  return {c.Z, line_like, rnd()};
}

TEST(OriginKernels, GroupsOfLinesDrawAsLinesOneByOne) {
  const std::vector<KernelForm> forms = VectorForms();
  // Every cluster count with a kernel of its own and some without (7, 9); triploids, and
  // diploids whose biallelic loci the four-line and eight-line groups take (with lines long
  // enough, 2,100 loci, drawing their uniforms themselves).
  for (const Shape shape :
       {Shape{7, 3, 150}, Shape{11, 2, 150}, Shape{11, 2, 8}, Shape{11, 2, 2100}})
    for (int K = 2; K <= 9; ++K)
      for (int alleles : {3, 2})
        for (bool broken : {false, true})
          for (bool like : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << shape.inds << " x " << shape.lines << " lines, " << shape.loci
                         << " loci, K = " << K << ", "
                         << alleles << " alleles" << (broken ? ", broken" : "")
                         << (like ? ", with likelihood" : ""));
            const ScopedParams params;
            Chain c;
            MakeCase(c, K, broken, alleles, shape);
            const int64_t lines = int64_t{NUMINDS} * LINES;
            const ScopedKernelForm plain(KernelForm::kScalar);
            const Drawn scalar = Draw(c, false, like, lines);
            if (like && !broken) {
              // The values against LikeFold over each line's copies, and their sum against
              // CalcLike's.
              double sum = 0.0;
              for (int64_t line = 0; line < lines; ++line) {
                LikeFold fold;
                for (int64_t l = 0; l < NUMLOCI; ++l) {
                  const int g = c.Genotype[line * NUMLOCI + l];
                  if (g == MISSING) continue;
                  double total = 0.0;
                  for (int k = 0; k < K; ++k) total += c.Anc(line / LINES, k) * c.Freq(l, k, g);
                  fold.Add(total);
                }
                EXPECT_EQ(scalar.lines[line], fold.Value()) << "line " << line;
                if (shape.loci > 1000) {
                  EXPECT_LT(fold.logs, -50.0);  // the product went below its floor
                }
                sum += scalar.lines[line];
              }
              EXPECT_EQ(SumOfLines(scalar.lines.data(), 0, lines), sum);
              EXPECT_EQ(CalcLike(c.Genotype.data(), c.Q.data(), c.P.data()), sum);
            }
            if (broken) {
              // A copy of allele 1 at locus 17 (1 of 8) whose weights hold the NaN takes the last
              // cluster with a positive weight, never a cluster out of range.
              for (int i = 0; i < NUMINDS; ++i)
                for (int j = 0; j < LINES; ++j) {
                  const int z = scalar.z[GenoIndex(i, j, 17 % NUMLOCI)];
                  EXPECT_TRUE(z == ORIGIN_MISSING || (z >= 0 && z < K)) << z;
                }
            }
            for (const KernelForm form : forms) {
              SCOPED_TRACE(KernelFormName(form));
              const ScopedKernelForm scope(form);
              ASSERT_TRUE(scope.ok());
              // Whole and in two chunks (from line 10 the groups of eight start afresh), from
              // the process-wide source and from a stream of their own; in the int layout
              // and in the byte layout (the scalar kernel's too).
              for (bool bytes : {false, true})
                for (const auto& [split, own_stream] :
                     {std::pair{lines, false}, std::pair{int64_t{10}, false},
                      std::pair{int64_t{10}, true}}) {
                  SCOPED_TRACE(bytes ? "byte layout" : "int layout");
                  const Drawn vector = Draw(c, true, like, split, own_stream, bytes);
                  EXPECT_EQ(vector.z, scalar.z);
                  EXPECT_EQ(vector.next, scalar.next);  // the same number of draws
                  if (like) ExpectSameValues(vector.lines, scalar.lines);
                }
              if (like) {
                // The likelihood alone, by the form's groups and the last lines by
                // themselves, is the fold of the draws, bit for bit.
                const double alone =
                    OriginLikelihood(c.Genotype.data(), c.Q.data(), c.P.data());
                const std::vector<int8_t> geno_bytes(c.Genotype.begin(), c.Genotype.end());
                const double alone_bytes =
                    OriginLikelihood(geno_bytes.data(), c.Q.data(), c.P.data());
                const double drawn = SumOfLines(scalar.lines.data(), 0, lines);
                EXPECT_EQ(std::isnan(alone), std::isnan(drawn));
                EXPECT_EQ(std::isnan(alone_bytes), std::isnan(drawn));
                if (!std::isnan(drawn)) {
                  EXPECT_EQ(alone, drawn);
                  EXPECT_EQ(alone_bytes, drawn);
                }
              }
            }
          }
}

// What the origin update counts of the lines it draws (OriginTally) in every form: the
// allele counts added to those there, of the individuals that count for them only, and the
// cluster counts of each line set, as a count of the origins drawn gives them. Diploids at
// biallelic loci in both layouts (the byte layout's eight-line groups count as they draw),
// lines that draw their uniforms themselves (2,100 loci) and lines of 75,000 loci, whose
// counts of a cluster outgrow the sixteen bits they have in a lane; with broken weights, whose copies are
// counted with their fallback origin.
TEST(OriginKernels, CountsFormedWithTheDrawsAreThoseOfTheOrigins) {
  std::vector<KernelForm> forms = VectorForms();
  forms.insert(forms.begin(), KernelForm::kScalar);
  struct Case {
    Shape shape;
    int K;
    bool broken;
  };
  std::vector<Case> cases;
  for (const Shape shape : {Shape{11, 2, 150}, Shape{11, 2, 2100}})
    for (int K : {2, 3, 4, 5, 8})
      for (bool broken : {false, true}) cases.push_back({shape, K, broken});
  // Individual 0 has all its ancestry in cluster 1 (MakeCase): more than 65,535 copies there.
  cases.push_back({Shape{8, 2, 75000}, 2, false});
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << t.shape.loci << " loci, K = " << t.K
                                    << (t.broken ? ", broken" : ""));
    const ScopedParams params;
    Chain c;
    MakeCase(c, t.K, t.broken, 2, t.shape);
    const int64_t L = NUMLOCI, K = MAXPOPS, lines = int64_t{NUMINDS} * LINES;
    const std::vector<char> counted = {1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1};
    std::vector<int64_t> offsets(lines + 1, 0);
    for (int64_t line = 0; line < lines; ++line)
      offsets[line + 1] = offsets[line] + ObservedCopies(c.Genotype.data() + line * L);
    const std::vector<RandomJump> jumps = MakeLineJumps(offsets.data(), lines);
    for (const KernelForm form : forms) {
      const ScopedKernelForm scope(form);
      ASSERT_TRUE(scope.ok());
      for (bool bytes : {false, true}) {
        SCOPED_TRACE(testing::Message() << KernelFormName(form) << (bytes ? ", bytes" : ", ints"));
        // Allele counts that were there before, line counts to be overwritten.
        std::vector<int> alleles(static_cast<size_t>(L * K * 2), 3);
        std::vector<int> line_counts(static_cast<size_t>(lines * K), -7);
        OriginTally tally;
        tally.alleles = alleles.data();
        tally.allele_inds = counted.data();
        tally.lines = line_counts.data();
        std::vector<int8_t> geno_bytes(c.Genotype.begin(), c.Genotype.end());
        std::vector<int8_t> z_bytes(c.Z.size(), 0);
        const CopiesView geno = bytes ? CopiesView(geno_bytes.data()) : CopiesView(c.Genotype.data());
        const CopiesRef z = bytes ? CopiesRef(z_bytes.data()) : CopiesRef(c.Z.data());
        const int64_t group = std::max<int64_t>(KernelGroupLines(), 2);
        std::vector<double> u(group * L), partial(K);
        SeedRandom(17);
        const int64_t first =
            DrawOriginGroups(z, c.Q.data(), c.P.data(), geno, 0, lines, u.data(), nullptr,
                             nullptr, offsets.data(), &tally, jumps.empty() ? nullptr : jumps.data());
        DrawOriginLines(z, c.Q.data(), c.P.data(), geno, first, lines, u.data(), partial.data(),
                        nullptr, nullptr, offsets.data(), &tally);
        std::vector<int> want_alleles(alleles.size(), 3);
        std::vector<int> want_lines(line_counts.size(), 0);
        for (int64_t line = 0; line < lines; ++line)
          for (int64_t l = 0; l < L; ++l) {
            const int o = bytes ? z_bytes[line * L + l] : c.Z[line * L + l];
            const int g = c.Genotype[line * L + l];
            if (g == MISSING) {
              EXPECT_EQ(o, ORIGIN_MISSING);
              continue;
            }
            ASSERT_TRUE(o >= 0 && o < K) << o;
            ++want_lines[line * K + o];
            if (counted[line / LINES]) ++want_alleles[(l * K + o) * 2 + g];
          }
        EXPECT_EQ(alleles, want_alleles);
        EXPECT_EQ(line_counts, want_lines);
      }
    }
  }
}

TEST(CountKernels, VectorCountsAsScalar) {
  for (const KernelForm form : VectorForms()) {
  SCOPED_TRACE(KernelFormName(form));
  const ScopedKernelForm scope(form);
  SeedRandom(3);
  for (int64_t K = 1; K <= 9; ++K)
    for (int64_t n : {0, 1, 3, 4, 5, 8, 37, 64, 5000}) {
      std::vector<int> z(n);
      // Mostly one cluster in the long case, so that the byte lanes of the byte form count past
      // their block of 255 steps.
      for (int& v : z)
        v = (rnd() < 0.15) ? ORIGIN_MISSING : n > 1000 && rnd() < 0.9 ? 0 : RandomInteger(0, K - 1);
      const std::vector<int8_t> z8(z.begin(), z.end());
      std::vector<int> vector_counts(K, 0), scalar_counts(K, 0), byte_counts(K, 0), direct(K, 0);
      for (int v : z)
        if (v != ORIGIN_MISSING) ++direct[v];
      for (int64_t k0 = 0; k0 < K; k0 += 4) {
        const int64_t done = CountFourClustersVector(z.data(), n, k0, K, vector_counts.data());
        EXPECT_LE(done, n);
        CountFourClustersScalar(z.data(), done, n, k0, K, vector_counts.data());
        CountFourClustersScalar(z.data(), 0, n, k0, K, scalar_counts.data());
        const int64_t bytes_done =
            CountFourClustersVector(z8.data(), n, k0, K, byte_counts.data());
        EXPECT_LE(bytes_done, n);
        CountFourClustersScalar(z8.data(), bytes_done, n, k0, K, byte_counts.data());
      }
      EXPECT_EQ(vector_counts, direct) << "K = " << K << ", n = " << n;
      EXPECT_EQ(scalar_counts, direct) << "K = " << K << ", n = " << n;
      EXPECT_EQ(byte_counts, direct) << "byte layout, K = " << K << ", n = " << n;
    }
  }
}

// The marginal move's kernel in every form: the same value as the scalar form to the last bit,
// and the log likelihood difference formed copy by copy in long double. With 600 loci of
// three lines the running products fall below the fold a few times per individual (a fold
// that drops or repeats a factor shows); 7 clusters have no kernel of their own and take the
// general loop. At biallelic loci (triploids, and diploids) the wide forms take both alleles
// at once and keep the later lines' factors in room.
TEST(MarginalKernel, EveryFormGivesTheScalarValueAndTheDirectSum) {
  const ScopedParams params;
  for (const auto& [alleles, shape] : {std::pair{3, Shape{4, 3, 600}}, std::pair{2, Shape{4, 3, 600}},
                                       std::pair{2, Shape{5, 2, 900}}})
  for (int K : {2, 3, 5, 7}) {
    SCOPED_TRACE(testing::Message() << alleles << " alleles, " << shape.lines << " lines");
    Chain c;
    MakeCase(c, K, false, alleles, shape);
    std::vector<double> room(static_cast<size_t>(MarginalRoomSize()));
    EXPECT_EQ(room.size(), alleles == 2 ? 2u * (shape.lines - 1) * shape.loci : 0u);
    double a[8], b[8];
    for (int k = 0; k < K; ++k) {
      a[k] = c.Anc(1, k) * 0.5 + 0.5 / K;
      b[k] = c.Anc(2, k) * 0.5 + 0.5 / K;
    }
    for (int i = 0; i < NUMINDS; ++i) {
      long double direct = 0.0L, direct_a = 0.0L, direct_b = 0.0L;
      for (int j = 0; j < LINES; ++j)
        for (int l = 0; l < NUMLOCI; ++l) {
          const int g = c.Geno(i, j, l);
          if (g == MISSING) continue;
          long double ma = 0.0L, mb = 0.0L;
          for (int k = 0; k < K; ++k) {
            ma += static_cast<long double>(a[k]) * c.Freq(l, k, g);
            mb += static_cast<long double>(b[k]) * c.Freq(l, k, g);
          }
          direct += std::log(ma) - std::log(mb);
          direct_a += std::log(ma);
          direct_b += std::log(mb);
        }
      double scalar = 0.0, logs[2] = {0.0, 0.0};
      {
        const ScopedKernelForm scope(KernelForm::kScalar);
        ASSERT_TRUE(scope.ok());
        scalar = MarginalLogLikeDifference(c.Genotype.data(), a, b, c.P.data(), i);
        // The two log likelihoods themselves, whose difference is the value given.
        EXPECT_EQ(MarginalLogLikeDifference(c.Genotype.data(), a, b, c.P.data(), i, nullptr,
                                            logs),
                  scalar);
        EXPECT_EQ(logs[0] - logs[1], scalar);
        EXPECT_NEAR(logs[0], static_cast<double>(direct_a), 1e-11 * std::fabs(logs[0]));
        EXPECT_NEAR(logs[1], static_cast<double>(direct_b), 1e-11 * std::fabs(logs[1]));
      }
      EXPECT_NEAR(scalar, static_cast<double>(direct), 1e-9 * (1.0 + std::fabs(scalar)))
          << "K = " << K << ", individual " << i;
      const std::vector<int8_t> geno_bytes(c.Genotype.begin(), c.Genotype.end());
      for (const KernelForm form : {KernelForm::kScalar}) {
        const ScopedKernelForm scope(form);
        EXPECT_EQ(MarginalLogLikeDifference(geno_bytes.data(), a, b, c.P.data(), i), scalar)
            << "scalar, byte layout";
      }
      for (const KernelForm form : VectorForms()) {
        const ScopedKernelForm scope(form);
        EXPECT_EQ(MarginalLogLikeDifference(c.Genotype.data(), a, b, c.P.data(), i), scalar)
            << KernelFormName(form) << ", K = " << K << ", individual " << i;
        EXPECT_EQ(MarginalLogLikeDifference(geno_bytes.data(), a, b, c.P.data(), i, room.data()),
                  scalar)
            << KernelFormName(form) << " in the byte layout, K = " << K;
        EXPECT_EQ(MarginalLogLikeDifference(geno_bytes.data(), a, b, c.P.data(), i), scalar)
            << KernelFormName(form) << " in the byte layout without room, K = " << K;
        EXPECT_EQ(MarginalLogLikeDifference(c.Genotype.data(), a, b, c.P.data(), i, room.data()),
                  scalar)
            << KernelFormName(form) << " with room, K = " << K << ", individual " << i;
        for (double* with_room : {static_cast<double*>(nullptr), room.data()}) {
          double form_logs[2] = {0.0, 0.0};
          MarginalLogLikeDifference(c.Genotype.data(), a, b, c.P.data(), i, with_room,
                                    form_logs);
          EXPECT_EQ(form_logs[0], logs[0]) << KernelFormName(form) << ", K = " << K;
          EXPECT_EQ(form_logs[1], logs[1]) << KernelFormName(form) << ", K = " << K;
        }
      }
    }
  }
}

// The marginal move's kernel for a group of individuals in every form: each individual's two
// log likelihoods those of the scalar kernel alone, to the last bit. Diploids at biallelic
// loci, where the AVX-512 form puts four individuals side by side: 1,003 loci (eight at a
// time and three left over), long enough for each pair of products to fold a few times and
// at loci of its own; groups of one to four, an individual twice in a group, a and b the
// same vector, both layouts; 7 clusters have no kernel of their own.
TEST(MarginalKernel, AGroupGivesEachIndividualsScalarValues) {
  const ScopedParams params;
  for (int K : {2, 3, 4, 7, 8}) {
    SCOPED_TRACE(testing::Message() << "K = " << K);
    Chain c;
    MakeCase(c, K, false, 2, Shape{6, 2, 1003});
    std::vector<double> room(static_cast<size_t>(MarginalRoomSize()));
    // Ancestries of their own for each individual, some with a component near 0.
    std::vector<double> anc(static_cast<size_t>(2 * NUMINDS * K));
    for (int i = 0; i < 2 * NUMINDS; ++i) {
      double total = 0.0;
      for (int k = 0; k < K; ++k) {
        double& x = anc[static_cast<size_t>(i * K + k)];
        x = (i + k) % 5 == 0 ? 1e-12 : 0.1 + rnd();
        total += x;
      }
      for (int k = 0; k < K; ++k) anc[static_cast<size_t>(i * K + k)] /= total;
    }
    auto a_of = [&](int64_t i) { return anc.data() + i * K; };
    auto b_of = [&](int64_t i, bool same) { return same ? a_of(i) : anc.data() + (NUMINDS + i) * K; };
    const std::vector<int8_t> geno_bytes(c.Genotype.begin(), c.Genotype.end());
    const std::vector<std::vector<int64_t>> groups = {
        {0}, {1, 2}, {3, 4, 5}, {0, 1, 2, 3}, {5, 2, 4, 1}, {2, 2, 3, 2}};
    for (bool same : {false, true})
      for (const auto& group : groups) {
        const int n = static_cast<int>(group.size());
        const double* a[kMarginalGroup];
        const double* b[kMarginalGroup];
        for (int t = 0; t < n; ++t) {
          a[t] = a_of(group[t]);
          b[t] = b_of(group[t], same);
        }
        std::vector<double> scalar(2 * n);
        {
          const ScopedKernelForm scope(KernelForm::kScalar);
          for (int t = 0; t < n; ++t)
            MarginalLogLikeDifference(c.Genotype.data(), a[t], b[t], c.P.data(), group[t],
                                      nullptr, scalar.data() + 2 * t);
        }
        std::vector<KernelForm> forms = VectorForms();
        forms.insert(forms.begin(), KernelForm::kScalar);
        for (const KernelForm form : forms) {
          const ScopedKernelForm scope(form);
          for (bool bytes : {false, true}) {
            std::vector<double> logs(2 * n, 0.0);
            if (bytes)
              MarginalLogLikesOfGroup(geno_bytes.data(), a, b, c.P.data(), group.data(), n,
                                      room.data(), logs.data());
            else
              MarginalLogLikesOfGroup(c.Genotype.data(), a, b, c.P.data(), group.data(), n,
                                      room.data(), logs.data());
            for (int t = 0; t < 2 * n; ++t)
              EXPECT_EQ(logs[t], scalar[t])
                  << KernelFormName(form) << (bytes ? ", byte layout" : ", int layout")
                  << ", group of " << n << ", value " << t << (same ? ", a = b" : "");
          }
        }
      }
  }
}

// The likelihoods of a group at two ancestries each, where a form takes the group: each value
// CalcLikeInd's to the last bit. Diploids at biallelic loci as above, with every 50th locus
// holding an allele of frequency 1e-60 in cluster 0, so that an individual all of cluster 0
// meets factors below the floor of CalcLikeInd (floored) and its product folds often.
TEST(MarginalKernel, AGroupGivesEachIndividualsLikelihoodAsCalcLikeInd) {
  const ScopedParams params;
  for (int K : {2, 3, 4, 7, 8}) {
    SCOPED_TRACE(testing::Message() << "K = " << K);
    Chain c;
    MakeCase(c, K, false, 2, Shape{6, 2, 1003});
    for (int l = 0; l < NUMLOCI; l += 50) {
      c.Freq(l, 0, 1) = 1e-60;
      c.Freq(l, 0, 0) = 1.0 - 1e-60;
    }
    std::vector<double> anc(static_cast<size_t>(2 * NUMINDS * K));
    for (int i = 0; i < 2 * NUMINDS; ++i) {
      double total = 0.0;
      for (int k = 0; k < K; ++k) {
        double& x = anc[static_cast<size_t>(i * K + k)];
        x = i == 3 ? (k == 0 ? 1.0 : 0.0) : (i + k) % 5 == 0 ? 1e-12 : 0.1 + rnd();
        total += x;
      }
      for (int k = 0; k < K; ++k) anc[static_cast<size_t>(i * K + k)] /= total;
    }
    const std::vector<int8_t> geno_bytes(c.Genotype.begin(), c.Genotype.end());
    const std::vector<std::vector<int64_t>> groups = {{1, 2}, {3, 4, 5}, {0, 1, 2, 3}, {5, 3, 3, 1}};
    int formed = 0;
    for (const auto& group : groups) {
      const int n = static_cast<int>(group.size());
      const double* at[2 * kMarginalGroup];
      for (int t = 0; t < n; ++t) {
        at[2 * t] = anc.data() + group[t] * K;
        at[2 * t + 1] = anc.data() + (NUMINDS + group[t]) * K;
      }
      std::vector<double> want(2 * n);
      for (int t = 0; t < 2 * n; ++t)
        want[t] = CalcLikeInd(c.Genotype.data(), at[t], c.P.data(), static_cast<int>(group[t / 2]));
      std::vector<KernelForm> forms = VectorForms();
      forms.insert(forms.begin(), KernelForm::kScalar);
      for (const KernelForm form : forms) {
        const ScopedKernelForm scope(form);
        for (bool bytes : {false, true}) {
          std::vector<double> values(2 * n, 0.0);
          const bool taken =
              bytes ? IndividualLikesOfGroup(geno_bytes.data(), at, c.P.data(), group.data(), n,
                                             values.data())
                    : IndividualLikesOfGroup(c.Genotype.data(), at, c.P.data(), group.data(), n,
                                             values.data());
          if (!taken) continue;
          ++formed;
          for (int t = 0; t < 2 * n; ++t)
            EXPECT_EQ(values[t], want[t]) << KernelFormName(form) << (bytes ? ", bytes" : ", ints")
                                          << ", group of " << n << ", value " << t;
        }
      }
    }
    if (KernelFormAvailable(KernelForm::kAvx512) && K != 7) {
      EXPECT_GT(formed, 0);
    }
  }
}

// The log gamma as it was formed one value at a time before the blocks of MylgammaBlock, written
// out again here: the series' terms added from k = 8 down, then the logarithms.
double LgammaOneByOne(double x) {
  static const double c[9] = {
      0.9999999999995183,  676.5203681218835,     -1259.139216722289,
      771.3234287757674,   -176.6150291498386,    12.50734324009056,
      -0.1385710331296526, 9.934937113930748e-06, 1.659470187408462e-07,
  };
  double s = 0.0;
  for (int k = 8; k >= 1; --k) s += c[k] / (x + k - 1);
  if (!std::isfinite(s) && x > 0.0) return -std::log(x);
  return (x - 0.5) * std::log(x + 6.5) + (std::log(s + c[0]) + 0.9189385332046727 - (x + 6.5));
}

uint64_t BitsOf(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// Every form's block of log gammas against the value formed one at a time and against
// mylgamma, bit for bit: arguments tiny (subnormal, on either side of where the series'
// first term overflows and the value is -ln x instead), huge, next to 1 and 2 (where the
// value is near 0 and shows any change in its last bits), the drift moves' usual range, and
// not numbers; in blocks of every length up to 19, so that each form's full vectors and its
// remainders in the narrower forms are all used, at every offset in the table.
TEST(LgammaKernel, EveryFormGivesTheScalarBits) {
  const double overflow = 676.5203681218835 / 1.7976931348623157e308;
  std::vector<double> x = {5e-324, 1e-320, 1e-310, 1e-306, overflow, 3.76e-306, 3.77e-306,
                           std::nextafter(overflow, 0.0), std::nextafter(overflow, 1.0),
                           1e-300, 1e-200, 1e-20, 1e-8, 0.001, 0.37, 0.5,
                           std::nextafter(1.0, 0.0), 1.0, std::nextafter(1.0, 2.0),
                           std::nextafter(2.0, 0.0), 2.0, std::nextafter(2.0, 3.0), 2.5, 7.0,
                           33.3, 1e6, 1e15, 1e100, 1e300, 1.7976931348623157e308,
                           INFINITY, NAN};
  SeedRandom(77);
  for (int j = 0; j < 120; ++j) x.push_back(std::exp(rnd() * 14.0 - 7.0));
  std::vector<uint64_t> want;
  for (double v : x) {
    want.push_back(BitsOf(LgammaOneByOne(v)));
    EXPECT_EQ(BitsOf(mylgamma(v)), want.back()) << v;
  }
  std::vector<KernelForm> forms = VectorForms();
  forms.insert(forms.begin(), KernelForm::kScalar);
  std::vector<double> out(x.size());
  for (KernelForm form : forms) {
    ScopedKernelForm scoped(form);
    ASSERT_TRUE(scoped.ok());
    for (int n = 1; n <= 19; ++n)
      for (size_t first = 0; first + static_cast<size_t>(n) <= x.size(); first += 1) {
        MylgammaBlock(x.data() + first, out.data(), n);
        for (int j = 0; j < n; ++j)
          ASSERT_EQ(BitsOf(out[static_cast<size_t>(j)]), want[first + static_cast<size_t>(j)])
              << KernelFormName(form) << ", x = " << x[first + static_cast<size_t>(j)]
              << ", block of " << n;
      }
    // The first argument not above 0 stops the run, as mylgamma does.
    const double bad[5] = {1.0, 2.0, -1.0, 0.0, 3.0};
    int status = 0;
    ::testing::internal::CaptureStderr();
    try {
      MylgammaBlock(bad, out.data(), 5);
    } catch (const FatalRunError& error) {
      status = error.status;
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "lgamma function failed with wrong input (-1.000000)\n");
    EXPECT_EQ(status, -1);
  }
}

// The form that QUORVEN_KERNELS names is the one in use, so that a run of the suite asked to
// check a form does check it (and does not fall back to another unseen).
TEST(KernelForms, TheEnvironmentChoosesTheForm) {
  const char* name = std::getenv("QUORVEN_KERNELS");
  EXPECT_EQ(KernelFormProblem(), nullptr);
  KernelForm widest = KernelForm::kScalar;
  for (int f = 0; f < kKernelForms; ++f)
    if (KernelFormAvailable(static_cast<KernelForm>(f))) widest = static_cast<KernelForm>(f);
  if (name != nullptr && *name != '\0')
    EXPECT_STREQ(KernelFormName(ActiveKernelForm()), name);
  else
    EXPECT_EQ(ActiveKernelForm(), widest);
}

}  // namespace
