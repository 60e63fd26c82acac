// The full acceptance test of the gamma ratio method (shapes above 1), c3 ln u1 - ln w + w < 1,
// decided first with a logarithm of known error bound and by the library's logarithms only
// near 1: the bound of that logarithm over its domain and at its edges, the decision against
// the library's over millions of tries and over tries built right at the boundary, the
// boundary tries failing a margin made too small, and whole draws against the ratio method
// written here with the library's logarithms.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "numeric/random.h"

namespace {

// ln x in the extended precision of long double: about 11 bits beyond a double, far below
// the bound checked (some 1e-13).
long double RefLog(double x) { return logl(static_cast<long double>(x)); }

// The largest error of the logarithm over the points given to it, and where it occurs.
struct Worst {
  long double error = 0.0L;
  double at = 0.0;
  int64_t outside = 0;  // points given outside the domain (none should be)
  void Take(double x) {
    if (!GammaLogDomain(x)) {
      ++outside;
      return;
    }
    const long double e = fabsl(static_cast<long double>(GammaLog(x)) - RefLog(x));
    if (e > error) {
      error = e;
      at = x;
    }
  }
  void ExpectWithinBound() const {
    EXPECT_EQ(outside, 0);
    EXPECT_LE(error, static_cast<long double>(GammaLogBound))
        << "error " << static_cast<double>(error) << " at " << std::hexfloat << at;
  }
};

TEST(GammaAcceptance, LogarithmWithinItsBoundOverADenseSweepOfItsDomain) {
  Worst worst;
  // Every binade of the domain, [2^-64, 2^64), and in each every interval of 1/128 of the
  // fraction at 33 points from its start to the next one's, plus the last double before it.
  for (int e = -64; e <= 63; ++e) {
    for (int i = 0; i < 128; ++i) {
      for (int j = 0; j <= 32; ++j) {
        const double m = 1.0 + (i + j / 32.0) / 128.0;
        if (m < 2.0) worst.Take(std::ldexp(m, e));
      }
      const double end = std::nextafter(1.0 + (i + 1) / 128.0, 0.0);
      worst.Take(std::ldexp(end, e));
    }
  }
  // Random doubles of the domain: random fractions over random binades.
  SeedRandom(41);
  for (int n = 0; n < 2000000; ++n) {
    const uint64_t fraction =
        (static_cast<uint64_t>(NextRandom()) << 21 ^ static_cast<uint64_t>(NextRandom())) &
        ((uint64_t{1} << 52) - 1);
    const uint64_t exponent = 959 + static_cast<uint64_t>(RandomInteger(0, 127));
    worst.Take(std::bit_cast<double>(exponent << 52 | fraction));
  }
  worst.ExpectWithinBound();
  // The bound is close to what is reached, at the ends of the intervals.
  EXPECT_GT(worst.error, 0.5L * GammaLogBound);
}

TEST(GammaAcceptance, LogarithmWithinItsBoundAtTheEdgesOfItsDomain) {
  std::vector<double> edges;
  const double sqrt2 = std::sqrt(2.0);
  for (int e = -64; e <= 63; ++e) {
    const double p = std::ldexp(1.0, e);
    edges.push_back(p);
    edges.push_back(std::nextafter(p, HUGE_VAL));
    if (e > -64) edges.push_back(std::nextafter(p, 0.0));
    for (double s : {sqrt2, 1.0 / sqrt2}) {
      const double q = std::ldexp(s, e);
      if (q < 0x1p-64 || q >= 0x1p64) continue;
      edges.push_back(q);
      edges.push_back(std::nextafter(q, 0.0));
      edges.push_back(std::nextafter(q, HUGE_VAL));
    }
  }
  // The smallest and the largest uniform of the source, and values near 1 on both sides.
  edges.push_back(0x1p-31);
  edges.push_back(1.0 - 0x1p-31);
  edges.push_back(std::nextafter(0x1p64, 0.0));
  for (int k = 1; k <= 53; ++k) {
    edges.push_back(1.0 + std::ldexp(1.0, -k));
    edges.push_back(1.0 - std::ldexp(1.0, -k - 1));
  }
  for (double x = 1.0, y = 1.0, n = 0; n < 64; ++n) {
    x = std::nextafter(x, 0.0);
    y = std::nextafter(y, 2.0);
    edges.push_back(x);
    edges.push_back(y);
  }
  Worst worst;
  for (double x : edges) worst.Take(x);
  worst.ExpectWithinBound();
}

TEST(GammaAcceptance, LogarithmDomainIsTheRangeItsBoundIsProvenOn) {
  for (double x : {0x1p-64, 0.5, 1.0, 3.0, std::nextafter(0x1p64, 0.0)})
    EXPECT_TRUE(GammaLogDomain(x)) << x;
  for (double x : {std::nextafter(0x1p-64, 0.0), 0x1p64, 0.0, -0.0, -1.0, -0x1p-70, 1e-310,
                   DBL_MIN, DBL_MAX, HUGE_VAL, -HUGE_VAL, std::nan("")})
    EXPECT_FALSE(GammaLogDomain(x)) << x;
}

// The full test as the ratio method has always formed it, by the library's logarithms.
bool LibraryFullTest(double c3, double u1, double w) {
  return c3 * std::log(u1) - std::log(w) + w < 1.0;
}

double LibraryLeftSide(double c3, double u1, double w) {
  return c3 * std::log(u1) - std::log(w) + w;
}

GammaConstants ConstantsOf(double shape) {
  GammaConstants c{};
  GammaConstantsFor(&shape, 1, &c);
  return c;
}

// Shapes near 1 (constants that magnify the logarithm of u1), at and just above 2.5 (where
// u1 is transformed), and large (the two sides close to 1 within about 1/shape).
// One try of the ratio method as it makes them, from the next two uniforms: false when the
// shape above 2.5 moves u1 out of (0, 1) and the try is passed over.
bool NextTry(double shape, const GammaConstants& c, double& u1, double& w) {
  u1 = rnd();
  const double u2 = rnd();
  return GammaRatioTry(shape, c, u1, u2, w);
}

const double kShapes[] = {1.0001, 1.5, 2.5, 2.5000001, 10.0, 1e3, 1e5, 1e7, 1e12};

TEST(GammaAcceptance, DecisionIsTheLibrarysOverMillionsOfTries) {
  for (double shape : kShapes) {
    SCOPED_TRACE(shape);
    const GammaConstants c = ConstantsOf(shape);
    SeedRandom(static_cast<uint64_t>(shape * 1000.0) + 3);
    int64_t tries = 0, exact = 0, holds = 0;
    while (tries < 2000000) {
      double u1, w;
      if (!NextTry(shape, c, u1, w)) continue;
      ++tries;
      const GammaFullTestOutcome d = GammaFullTest(c.c3, u1, w, GammaMarginAbs, GammaMarginRel);
      const bool library = LibraryFullTest(c.c3, u1, w);
      ASSERT_EQ(d.holds, library) << std::hexfloat << "u1 " << u1 << " w " << w;
      exact += d.exact;
      holds += library;
    }
    // Both outcomes are common, and the library decides few tries: the margin is about
    // 3e-13 (c3 + 1) and the left side spreads over about 1/shape near 1, so a share of about
    // shape * 3e-13 falls within it.
    EXPECT_GT(holds, tries / 10);
    EXPECT_LT(holds, tries - tries / 10);
    if (shape <= 1e7) {
      EXPECT_LE(exact, tries / 10000) << exact << " of " << tries;
    }
  }
}

// Tries right at the boundary: for fixed u1, the values of u2 at which the library's test
// changes its outcome, found by bisection on both sides of w = 1 (the left side falls below 1
// on an interval of w around 1), with the doubles next to them: kAround on each side of the
// last u2 where it holds, then the first where it does not and kAround more beyond.
struct Try {
  double u1, w;
  int group;  // the tries of one change of outcome, in the order of u2
};
constexpr int kAround = 9;

std::vector<Try> BoundaryTries(double shape, const GammaConstants& c) {
  std::vector<Try> out;
  SeedRandom(static_cast<uint64_t>(shape * 7.0) + 11);
  int group = 0;
  for (int n = 0; n < 200; ++n) {
    const double u1 = rnd();
    const auto holds = [&](double u2) { return LibraryFullTest(c.c3, u1, c.c2 * u2 / u1); };
    // At w = 1 the left side is c3 ln u1 + 1 < 1; far from it the test fails.
    const double middle = u1 / c.c2;
    if (!holds(middle)) continue;
    for (const double far : {middle * 1e-30, middle * 1e30}) {
      if (holds(far)) continue;
      double in = middle, beyond = far;
      for (;;) {
        // Halving the ratio first, then the difference, down to adjacent doubles.
        const double ratio = in / beyond;
        const double mid = (ratio > 2.0 || ratio < 0.5) ? std::sqrt(in) * std::sqrt(beyond)
                                                        : in + 0.5 * (beyond - in);
        if (mid == in || mid == beyond) break;
        (holds(mid) ? in : beyond) = mid;
      }
      double u2 = in;
      for (int k = 0; k < kAround; ++k) u2 = std::nextafter(u2, middle);
      for (int k = 0; k < 2 * kAround + 2; ++k) {
        out.push_back({u1, c.c2 * u2 / u1, group});
        u2 = std::nextafter(u2, beyond);
      }
      ++group;
    }
  }
  return out;
}

TEST(GammaAcceptance, TriesAtTheBoundaryGoToTheLibraryAndAgree) {
  for (double shape : kShapes) {
    SCOPED_TRACE(shape);
    const GammaConstants c = ConstantsOf(shape);
    const std::vector<Try> tries = BoundaryTries(shape, c);
    ASSERT_GT(tries.size(), 1000u);
    int64_t crossings = 0, close = 0;
    for (size_t t = 0; t < tries.size(); ++t) {
      const Try& x = tries[t];
      const GammaFullTestOutcome d =
          GammaFullTest(c.c3, x.u1, x.w, GammaMarginAbs, GammaMarginRel);
      const bool library = LibraryFullTest(c.c3, x.u1, x.w);
      ASSERT_EQ(d.holds, library) << std::hexfloat << "u1 " << x.u1 << " w " << x.w;
      // Within 8 ulps of 1 the margin cannot be cleared: the library decides.
      if (std::fabs(LibraryLeftSide(c.c3, x.u1, x.w) - 1.0) <= 8 * DBL_EPSILON) {
        ++close;
        EXPECT_TRUE(d.exact) << std::hexfloat << "u1 " << x.u1 << " w " << x.w;
      }
      // Both tries of a change of outcome between neighbouring values of u2.
      const bool before = t > 0 && tries[t - 1].group == x.group &&
                          LibraryFullTest(c.c3, tries[t - 1].u1, tries[t - 1].w) != library;
      const bool after = t + 1 < tries.size() && tries[t + 1].group == x.group &&
                         LibraryFullTest(c.c3, tries[t + 1].u1, tries[t + 1].w) != library;
      if (before || after) {
        ++crossings;
        EXPECT_TRUE(d.exact) << std::hexfloat << "u1 " << x.u1 << " w " << x.w;
      }
    }
    EXPECT_GT(crossings, 100);
    if (shape >= 10.0) {
      EXPECT_GT(close, 1000) << "the tries lie within a few ulps of 1";
    }
  }
}

// The boundary tries are sharp enough to catch a margin that does not cover the error of the
// logarithm: with no margin, or one a thousandth of the bound, some decisions differ.
TEST(GammaAcceptance, BoundaryTriesCatchAMarginTooSmall) {
  for (const double margin_abs : {0.0, GammaLogBound * 1e-3}) {
    SCOPED_TRACE(margin_abs);
    int64_t wrong = 0;
    for (double shape : kShapes) {
      const GammaConstants c = ConstantsOf(shape);
      for (const Try& x : BoundaryTries(shape, c))
        wrong += GammaFullTest(c.c3, x.u1, x.w, margin_abs, 0.0).holds !=
                 LibraryFullTest(c.c3, x.u1, x.w);
    }
    EXPECT_GT(wrong, 100);
  }
}

TEST(GammaAcceptance, ArgumentsOutsideTheDomainGoToTheLibrary) {
  const GammaConstants c = ConstantsOf(1.0001);
  const double tries[][2] = {{0x1p-70, 1.0}, {0x1p-70, 0x1p-70}, {0.5, 0x1p64}, {0.5, 0x1p-65},
                             {0.5, 1e-310}, {1e-310, 2.0},      {0.5, HUGE_VAL}, {0.5, 1e200}};
  for (const auto& pair : tries) {
    const Try x = {pair[0], pair[1], 0};
    const GammaFullTestOutcome d = GammaFullTest(c.c3, x.u1, x.w, GammaMarginAbs, GammaMarginRel);
    EXPECT_TRUE(d.exact) << x.u1 << " " << x.w;
    EXPECT_EQ(d.holds, LibraryFullTest(c.c3, x.u1, x.w)) << x.u1 << " " << x.w;
  }
}

// The ratio method with the library's logarithms in both tests, on the same uniforms.
double LibraryRatioGamma(double shape, const GammaConstants& c) {
  for (;;) {
    double u1, w;
    if (!NextTry(shape, c, u1, w)) continue;
    if (c.c3 * u1 + w + 1.0 / w < c.c4) return c.c1 * w;
    if (LibraryFullTest(c.c3, u1, w)) return c.c1 * w;
  }
}

TEST(GammaAcceptance, DrawsAreTheSameBitsAndUniformsAsWithTheLibrarysTest) {
  ForceRandomValues(nullptr, 0);
  SeedRandom(5);
  for (double shape : kShapes) {
    SCOPED_TRACE(shape);
    const GammaConstants c = ConstantsOf(shape);
    for (int n = 0; n < 100000; ++n) {
      const RandomState start = CurrentRandomState();
      const double x = RGamma(shape, 1.0);
      const RandomState after = CurrentRandomState();
      SetRandomState(start);
      const double y = LibraryRatioGamma(shape, c);
      const RandomState ref = CurrentRandomState();
      ASSERT_EQ(std::bit_cast<uint64_t>(x), std::bit_cast<uint64_t>(y)) << n;
      for (int k = 0; k < 4; ++k) ASSERT_EQ(after.s[k], ref.s[k]) << n;
    }
  }
}

}  // namespace
