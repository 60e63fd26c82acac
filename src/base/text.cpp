/*
 * Finds control characters, or blanks them in a copy, byte by byte.
 */
#include "base/text.h"

namespace {

bool IsControl(char c) {
  // Where char is signed, bytes from 128 up would otherwise compare below 32.
  const unsigned char u = static_cast<unsigned char>(c);
  return u < 32 || u == 127;
}

}  // namespace

bool HasControlCharacter(const std::string& text) {
  for (char c : text)
    if (IsControl(c)) return true;
  return false;
}

std::string ControlCharactersAsSpaces(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (IsControl(c)) c = ' ';
  return out;
}
