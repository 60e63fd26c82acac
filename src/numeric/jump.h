// Jumps of the uniform source: its state advanced by any number of draws at once.
//
// The state transition of the source is linear over GF(2): with T its 256 x 256 bit matrix,
// n draws take the state s to T^n s. T satisfies its characteristic polynomial c, so T^n s is
// r(T) s with r = x^n modulo c, a polynomial below degree 256: r is found in O(log n)
// polynomial products, and r(T) s in 256 steps of the state. A jump by a fixed count is made
// once and applied to any state.
#pragma once
#include <cstdint>

#include "numeric/random.h"

// x^n modulo the characteristic polynomial of the state transition: bit i is the coefficient
// of x^i.
struct RandomJump {
  uint64_t poly[4];
};

// The jump by n draws.
RandomJump MakeRandomJump(uint64_t n);
// Advances state by the draws of jump: the state that n calls of the source would leave.
void ApplyRandomJump(RandomState& state, const RandomJump& jump);
// The same in one call, for a count used once.
void JumpRandomState(RandomState& state, uint64_t n);
