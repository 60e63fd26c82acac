// The map-distance token of the data file, shared by every program that writes one.
#include "input/map_token.h"

#include <cstdio>
#include <cstring>

int FormatMapDistance(double distance, char* buf) {
  if (distance < 0.0) {
    std::memcpy(buf, "-1", 3);
    return 2;
  }
  if (distance > 999999999.0) distance = 999999999.0;
  int intdigits = 1;
  for (double limit = 10.0; distance >= limit && intdigits < 9; limit *= 10.0) ++intdigits;
  int decimals = 8 - intdigits;
  int len = 0;
  for (;;) {
    if (decimals < 0) decimals = 0;
    len = std::snprintf(buf, 32, "%.*f", decimals, distance);
    // Rounding may add a digit (9.99999999 gives 10.0000000): one decimal fewer then.
    if (len <= 9 || decimals == 0) break;
    --decimals;
  }
  if (std::strchr(buf, '.')) {
    while (len > 0 && buf[len - 1] == '0') --len;
    if (len > 0 && buf[len - 1] == '.') --len;
    buf[len] = '\0';
  }
  return len;
}
