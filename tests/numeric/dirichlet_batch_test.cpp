// The Dirichlet draws made in a batch against the same draws made one call at a time: the same
// bits, the same uniforms taken, the same kept gamma constants after, in every branch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "numeric/random.h"

namespace {

using Vectors = std::vector<std::vector<double>>;

// A shape drawn by the ratio method with the constants for 2.5 and above, made the kept one
// before every run, so that both forms start from the same kept constants.
constexpr double kStartShape = 7.25;

struct Outcome {
  std::vector<double> values;  // the vectors one after the other
  RandomState state;           // the source after them
  int64_t setups;              // constants computed while drawing them
  std::vector<double> after;   // later calls of RGamma, and the constants they computed
};

// Later draws that show the kept constants (after the last shapes of the batch): shapes of the
// ratio method a batch may leave behind, the start shape, and shapes drawn by the others.
const double kAfterShapes[] = {1.7, 3.2, 2.5, kStartShape, 40.5, 1.5, 0.3, 1.0, 1e16};

void Start(uint64_t seed) {
  SeedRandom(seed);
  RGamma(kStartShape, 1.0);
  SeedRandom(seed);
}

bool RatioShape(double shape) { return shape > 1.0 && shape <= 1e15; }

void Finish(const Vectors& vectors, Outcome& o, int64_t before) {
  o.state = CurrentRandomState();
  o.setups = GammaConstantsComputed() - before;
  // The last shape of the ratio method drawn and the last one above 2.5 first: the kept ones.
  std::vector<double> shapes;
  for (const std::vector<double>& v : vectors)
    for (double shape : v)
      if (RatioShape(shape)) shapes.push_back(shape);
  std::vector<double> later;
  if (!shapes.empty()) later.push_back(shapes.back());
  for (size_t c = shapes.size(); c-- > 0;)
    if (shapes[c] > 2.5) {
      later.push_back(shapes[c]);
      break;
    }
  later.insert(later.end(), std::begin(kAfterShapes), std::end(kAfterShapes));
  for (double shape : later) {
    const int64_t b = GammaConstantsComputed();
    o.after.push_back(RGamma(shape, 1.0));
    o.after.push_back(static_cast<double>(GammaConstantsComputed() - b));
  }
}

Outcome OneCallAtATime(const Vectors& vectors, uint64_t seed) {
  Start(seed);
  const int64_t before = GammaConstantsComputed();
  Outcome o;
  for (const std::vector<double>& v : vectors) {
    std::vector<double> out(v.size());
    RDirichlet(v.data(), static_cast<int>(v.size()), out.data());
    o.values.insert(o.values.end(), out.begin(), out.end());
  }
  Finish(vectors, o, before);
  return o;
}

// The batch with the vectors padded to a common stride; the padding is never drawn.
Outcome InABatch(const Vectors& vectors, uint64_t seed) {
  size_t stride = 1;
  for (const std::vector<double>& v : vectors) stride = std::max(stride, v.size() + 1);
  const int64_t n = static_cast<int64_t>(vectors.size());
  std::vector<double> params(n * stride, 99.0), out(n * stride, -7.0), sums(n, -1.0);
  std::vector<GammaConstants> constants(n * stride);
  std::vector<int> lengths(n);
  for (int64_t v = 0; v < n; ++v) {
    lengths[v] = static_cast<int>(vectors[v].size());
    std::copy(vectors[v].begin(), vectors[v].end(), params.begin() + v * stride);
    GammaConstantsFor(&params[v * stride], lengths[v], &constants[v * stride]);
  }
  Start(seed);
  const int64_t before = GammaConstantsComputed();
  DirichletDrawsInOrder(params.data(), constants.data(), lengths.data(),
                        static_cast<int64_t>(stride), n, out.data(), sums.data());
  Outcome o;
  Finish(vectors, o, before);
  for (int64_t v = 0; v < n; ++v) {
    for (int i = 0; i < lengths[v]; ++i) o.values.push_back(out[v * stride + i] / sums[v]);
    for (size_t i = lengths[v]; i < stride; ++i)
      EXPECT_EQ(out[v * stride + i], -7.0) << "the padding is left alone";
  }
  return o;
}

void ExpectSame(const Outcome& a, const Outcome& b, const std::string& what) {
  ASSERT_EQ(a.values.size(), b.values.size()) << what;
  for (size_t c = 0; c < a.values.size(); ++c)
    EXPECT_EQ(std::memcmp(&a.values[c], &b.values[c], sizeof(double)), 0)
        << what << ": value " << c << ": " << a.values[c] << " and " << b.values[c];
  for (int w = 0; w < 4; ++w) EXPECT_EQ(a.state.s[w], b.state.s[w]) << what << ": state";
  EXPECT_EQ(a.setups, b.setups) << what << ": constants computed";
  ASSERT_EQ(a.after.size(), b.after.size());
  for (size_t c = 0; c < a.after.size(); ++c)
    EXPECT_EQ(std::memcmp(&a.after[c], &b.after[c], sizeof(double)), 0)
        << what << ": later draw " << c / 2 << (c % 2 ? " (constants computed)" : "");
}

const double kInf = HUGE_VAL;

struct Case {
  const char* name;
  Vectors vectors;
};

const Case kCases[] = {
    {"below 1", {{0.3, 0.05, 0.999}, {0.5}}},
    {"exactly 1", {{1.0, 1.0}, {1.0, 1.0, 1.0, 1.0}}},
    {"above 1 up to 2.5", {{1.7, 2.5}, {1.0000001, 2.4}}},
    {"above 2.5", {{3.2, 40.5, 1000.25}, {2.5000001, 7.0}}},
    {"the kept shape first", {{kStartShape, 3.0}, {kStartShape}}},
    {"repeated shapes", {{2.0, 2.0, 2.0}, {2.0, 5.0}, {5.0, 5.0, 2.0}}},
    {"last shape of the ratio method at most 2.5 after one above",
     {{9.0, 1.2}, {0.4, 1.0}}},
    {"no shape of the ratio method", {{0.5, 1.0}, {0.25, 0.0}}},
    {"huge, above 1e15", {{1e16, 2.0}, {3e20, 1e300, 0.5}, {1e15, 1.5}}},
    {"a zero parameter", {{0.0, 2.0}, {0.0, 0.0, 1.0}}},
    {"every parameter zero", {{0.0, 0.0}, {3.0, 0.0}}},
    {"a sum that underflows to zero", {{1e-300, 1e-300}, {2.0, 1.5}, {4e-310, 0.0, 1e-290}}},
    {"a negative parameter", {{-1.0, 2.0}, {-3.0, -0.5}}},
    {"an infinite parameter", {{kInf, 2.0}, {kInf, kInf, 1.0}, {1.5, 2.0}}},
    {"a sum beyond the largest double", {{1e308, 1e308, 3.0}, {4.5, 1.0}}},
    {"not a number", {{std::nan(""), 2.0}, {3.5, 0.7}}},
    {"one component", {{4.0}, {0.2}, {1.0}}},
    {"empty vectors", {{}, {2.0, 3.0}, {}}},
};

TEST(DirichletBatch, SameBitsStreamAndKeptConstantsAsOneCallAtATime) {
  for (const Case& c : kCases)
    for (uint64_t seed : {1u, 2u, 977u}) {
      ForceRandomValues(nullptr, 0);
      ExpectSame(OneCallAtATime(c.vectors, seed), InABatch(c.vectors, seed),
                 std::string(c.name) + ", seed " + std::to_string(seed));
    }
}

// Every case one after the other in one batch, then many vectors of mixed shapes such as the
// frequency update draws (counts added to a prior below, at or above 1).
TEST(DirichletBatch, LongMixedBatchesGiveTheSameBits) {
  Vectors all;
  for (const Case& c : kCases) all.insert(all.end(), c.vectors.begin(), c.vectors.end());
  ExpectSame(OneCallAtATime(all, 5), InABatch(all, 5), "every case in one batch");
  SeedRandom(11);
  Vectors mixed;
  const double priors[] = {1.0, 0.35, 2.0};
  for (int v = 0; v < 3000; ++v) {
    const int length = 1 + RandomInteger(0, 5);
    const double prior = priors[RandomInteger(0, 2)];
    std::vector<double> par;
    for (int a = 0; a < length; ++a) {
      const int count = RandomInteger(0, 3) == 0 ? 0 : RandomInteger(0, 30);
      par.push_back(prior + count);
    }
    mixed.push_back(par);
  }
  ExpectSame(OneCallAtATime(mixed, 6), InABatch(mixed, 6), "mixed shapes");
}

// Forced values come first and are taken by the first draws of the batch, as by the calls.
TEST(DirichletBatch, ForcedValuesAreTakenFirst) {
  const Vectors vectors = {{2.0, 3.5}, {1.0, 0.5}, {4.0, 4.0}};
  const int32_t forced[] = {1 << 30, 1 << 29, 3 << 28, 1 << 27, 5 << 27, 1 << 30};
  ForceRandomValues(forced, 6);
  const Outcome one = OneCallAtATime(vectors, 3);
  ForceRandomValues(forced, 6);
  const Outcome batch = InABatch(vectors, 3);
  ForceRandomValues(forced, 0);
  ExpectSame(one, batch, "forced values");
  const Outcome free = InABatch(vectors, 3);
  EXPECT_NE(free.values, batch.values) << "the forced values were used";
}

// Under a thread's own stream the batch draws from that stream and leaves the process-wide
// one alone.
TEST(DirichletBatch, DrawsFromTheThreadsStream) {
  const Vectors vectors = {{2.0, 3.5, 0.2}, {1.0, 9.0}};
  SeedRandom(8);
  const RandomState stream_start = CurrentRandomState();
  const Outcome one = OneCallAtATime(vectors, 8);
  SeedRandom(123);
  const RandomState global = CurrentRandomState();
  RandomState stream = stream_start;
  std::vector<double> params = {2.0, 3.5, 0.2, 1.0, 9.0, 0.0}, out(6), sums(2);
  std::vector<GammaConstants> constants(6);
  GammaConstantsFor(params.data(), 6, constants.data());
  const int lengths[] = {3, 2};
  RGamma(kStartShape, 1.0);
  SetRandomState(global);
  {
    ThreadStream hold(stream);
    DirichletDrawsInOrder(params.data(), constants.data(), lengths, 3, 2, out.data(),
                          sums.data());
  }
  for (int w = 0; w < 4; ++w) {
    EXPECT_EQ(CurrentRandomState().s[w], global.s[w]) << "the process-wide source is untouched";
    EXPECT_EQ(stream.s[w], one.state.s[w]) << "the thread's stream moved on as the calls";
  }
  size_t at = 0;
  for (int v = 0; v < 2; ++v)
    for (int i = 0; i < lengths[v]; ++i) EXPECT_EQ(out[v * 3 + i] / sums[v], one.values[at++]);
}

// The draws from a keyed stream: the batch gives the bits of RDirichletKeyed vector by vector
// from the same stream, and leaves the process-wide source and the kept constants alone.
TEST(DirichletKeyed, BatchGivesTheDrawsOfOneVectorAtATimeAndTouchesNoSharedState) {
  const std::vector<std::vector<double>> vectors = {
      {0.3, 1.0, 2.2}, {7.25, 40.5, 1e-3}, {1.5, 1.5}, {1e16, 2.0}, {0.0, 0.0}, {1e-300, 1e-300}};
  std::vector<double> params, out, sums(vectors.size());
  std::vector<int> lengths;
  const int64_t stride = 3;
  for (const auto& v : vectors) {
    lengths.push_back(static_cast<int>(v.size()));
    for (int64_t a = 0; a < stride; ++a)
      params.push_back(a < static_cast<int64_t>(v.size()) ? v[a] : 0.0);
  }
  std::vector<GammaConstants> constants(params.size());
  GammaConstantsFor(params.data(), static_cast<int64_t>(params.size()), constants.data());
  out.assign(params.size(), -1.0);
  SeedRandom(3);
  RGamma(kStartShape, 1.0);
  const RandomState before = CurrentRandomState();
  const int64_t setups = GammaConstantsComputed();
  KeyedStream batch = StartKeyedStream(1, 2, 3);
  DirichletDrawsKeyed(params.data(), constants.data(), lengths.data(), stride,
                      static_cast<int64_t>(vectors.size()), out.data(), sums.data(), batch);
  for (int w = 0; w < 4; ++w) EXPECT_EQ(CurrentRandomState().s[w], before.s[w]);
  EXPECT_EQ(GammaConstantsComputed(), setups);
  KeyedStream single = StartKeyedStream(1, 2, 3);
  for (size_t v = 0; v < vectors.size(); ++v) {
    std::vector<double> x(vectors[v].size());
    RDirichletKeyed(vectors[v].data(), lengths[v], x.data(), single);
    for (size_t a = 0; a < x.size(); ++a)
      EXPECT_EQ(out[v * stride + a] / sums[v], x[a]) << v << " " << a;
  }
  EXPECT_EQ(KeyedNext(batch), KeyedNext(single)) << "both took the same numbers";
}

// Moments of the keyed Dirichlet draws in every branch of the gamma method (shapes below 1, 1,
// between 1 and 2.5, above): component a has mean w_a / W and variance m (1 - m) / (W + 1).
TEST(DirichletKeyed, DrawsHaveTheDirichletMoments) {
  const std::vector<std::vector<double>> cases = {{0.2, 0.5, 0.3}, {1.0, 1.0}, {1.7, 2.2, 1.2},
                                                  {3.5, 12.0}, {0.4, 6.0, 1.0}};
  const int n = 40000;
  for (const auto& par : cases) {
    const int k = static_cast<int>(par.size());
    double W = 0.0;
    for (double w : par) W += w;
    std::vector<double> sum(k, 0.0), sq(k, 0.0), x(k);
    for (int t = 0; t < n; ++t) {
      KeyedStream s = StartKeyedStream(77, static_cast<uint64_t>(t), static_cast<uint64_t>(k));
      RDirichletKeyed(par.data(), k, x.data(), s);
      for (int a = 0; a < k; ++a) {
        sum[a] += x[a];
        sq[a] += x[a] * x[a];
      }
    }
    for (int a = 0; a < k; ++a) {
      const double m = par[a] / W, var = m * (1 - m) / (W + 1);
      const double mean = sum[a] / n, v = sq[a] / n - mean * mean;
      EXPECT_NEAR(mean, m, 4.5 * std::sqrt(var / n)) << k << " " << a;
      EXPECT_NEAR(v, var, 0.05 * var) << k << " " << a;
    }
  }
}

}  // namespace
