// A block of uniforms is the same stream as one draw at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "numeric/random.h"

namespace {

TEST(UniformBlock, SameDrawsAsRandomRealOneAtATime) {
  // Sizes 0 and 1 and blocks around a forced prefix that ends inside the block.
  struct Case {
    int64_t n;
    std::vector<int32_t> forced;
  };
  const Case cases[] = {{0, {}}, {1, {}}, {1000, {}}, {5, {7, 2147483647, 0}}, {2, {11, 12, 13}}};
  for (const Case& c : cases) {
    SeedRandom(99);
    ForceRandomValues(c.forced.data(), static_cast<int>(c.forced.size()));
    std::vector<double> block(static_cast<size_t>(c.n));
    UniformBlock(block.data(), c.n);
    const double after_block = RandomReal(0.0, 1.0);

    SeedRandom(99);
    ForceRandomValues(c.forced.data(), static_cast<int>(c.forced.size()));
    for (int64_t m = 0; m < c.n; ++m) {
      // One draw per entry, scaled as a caller scales it: bit for bit the same value.
      const double hi = 0.37 + static_cast<double>(m);
      EXPECT_EQ(hi * block[static_cast<size_t>(m)], RandomReal(0.0, hi)) << c.n << " " << m;
    }
    // The source stands where n single draws leave it.
    EXPECT_EQ(after_block, RandomReal(0.0, 1.0)) << c.n;
    ForceRandomValues(nullptr, 0);
  }
}

TEST(UniformBlock, ForcedValuesAreUsedFirst) {
  SeedRandom(5);
  const int32_t forced[] = {0, 1073741824};
  ForceRandomValues(forced, 2);
  double out[3];
  UniformBlock(out, 3);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(out[1], 0.5);
  EXPECT_GE(out[2], 0.0);
  EXPECT_LT(out[2], 1.0);
}

}  // namespace
