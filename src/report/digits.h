// Digit counts for the column padding of the reports.
#pragma once
#include <cstdint>

// floor(log10 x) in exact integer arithmetic; 0 for x below 10 (x <= 0 included).
inline int IntLog10(int64_t x) {
  int digits = 0;
  while (x >= 10) {
    x /= 10;
    ++digits;
  }
  return digits;
}
