// Names read from files that other files list in columns separated by tabs: a tab, a line end
// or another control character inside a name would break those rows.
#pragma once
#include <string>

// Whether text holds a tab or another control character (the bytes 0 to 31 and 127).
bool HasControlCharacter(const std::string& text);

// text with each such character replaced by a space.
std::string ControlCharactersAsSpaces(const std::string& text);
