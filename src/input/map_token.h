// The map-distance token of the data file.
#pragma once

// Writes the token that holds a map distance in the data file into buf (room for at least 32
// characters) and gives its length: "-1" for a negative distance; otherwise the value in fixed
// notation, no exponent, with as many decimals as fit into the 9 characters the reader keeps
// and trailing zeros dropped. Distances beyond 999999999 are written as 999999999.
int FormatMapDistance(double distance, char* buf);
