// The tests' scoped parameters: presets inside the scope, every value put back after it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "base/model.h"
#include "base/params.h"
#include "support/scoped_params.h"

namespace {

TEST(ScopedParams, PresetsInsideAndEveryKindOfValueBackAfter) {
  const ScopedParams outer;
  NUMINDS = 7;
  LINES = 3;  // set by the key PLOIDY
  ALPHA = 3.5;
  THREADS = 4;
  snprintf(OUTFILE, TEXTLEN, "%s", "kept");
  MAXALLELES = 9;
  NOALPHA = 1;
  ORIGMISSING = -5;
  {
    const ScopedParams inner;
    // The presets of a fresh run.
    EXPECT_EQ(NUMINDS, 0);
    EXPECT_EQ(LINES, 2);
    EXPECT_EQ(ALPHA, 1.0);
    EXPECT_EQ(THREADS, 1);
    EXPECT_STREQ(OUTFILE, "output");
    EXPECT_EQ(MAXALLELES, 0);
    EXPECT_EQ(NOALPHA, 0);
    EXPECT_EQ(ORIGMISSING, 0);
    NUMINDS = 100;
    LINES = 4;
    ALPHA = 0.25;
    THREADS = 8;
    snprintf(OUTFILE, TEXTLEN, "%s", "changed");
    MAXALLELES = 2;
    NOALPHA = 0;
    ORIGMISSING = 3;
  }
  EXPECT_EQ(NUMINDS, 7);
  EXPECT_EQ(LINES, 3);
  EXPECT_EQ(ALPHA, 3.5);
  EXPECT_EQ(THREADS, 4);
  EXPECT_STREQ(OUTFILE, "kept");
  EXPECT_EQ(MAXALLELES, 9);
  EXPECT_EQ(NOALPHA, 1);
  EXPECT_EQ(ORIGMISSING, -5);
}

}  // namespace
