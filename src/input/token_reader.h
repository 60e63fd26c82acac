// Buffered reading of the data file: the same tokens as ReadString gives, without a library
// call per character, so that reading a large file costs little more than the disk read.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

// Space, tab, newline and carriage return separate tokens; every other byte belongs to a
// token. A carriage return ends lines as Windows writes them ("\r\n"): taken into the last
// token of each line, it made every such file a file of bad tokens.
inline bool IsSeparator(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Characters of the dropped end of a cut token kept to be shown in a warning.
inline constexpr int kDroppedShown = 40;

// A read-ahead buffer over an open stream. The stream must not be read by anyone else while
// the reader is in use, since the reader holds bytes it has taken from the stream.
struct TokenReader {
  FILE* stream = nullptr;
  std::vector<char> buffer;
  int64_t pos = 0;  // next unread byte in buffer
  int64_t end = 0;  // bytes held in buffer
  // Whether the last token was longer than its room and was cut; then the start of what was
  // dropped (terminated), and whether even more was dropped than it shows.
  bool cut = false;
  bool cut_more = false;
  char dropped[kDroppedShown + 1] = {};
  // The offset in the file of buffer[0], the tokens read so far, and the bytes the next
  // refill asks for (a few after a jump, growing to the whole buffer as the reading goes on).
  int64_t base = 0;
  int64_t tokens = 0;
  int64_t refill = 0;
};

inline constexpr int64_t kTokenReaderBuffer = int64_t{1} << 20;
// The bytes read first after a jump: enough for the columns before the next genotypes.
inline constexpr int64_t kTokenReaderAfterJump = 4096;

inline void StartReader(TokenReader& reader, FILE* stream) {
  reader.stream = stream;
  reader.buffer.resize(static_cast<size_t>(kTokenReaderBuffer));
  reader.pos = 0;
  reader.end = 0;
  const int64_t at = stream != nullptr ? static_cast<int64_t>(ftello(stream)) : 0;
  reader.base = at > 0 ? at : 0;
  reader.tokens = 0;
  reader.refill = kTokenReaderBuffer;
}

// Fills the buffer from the stream; false at the end of the file (or a read error).
inline bool RefillReader(TokenReader& reader) {
  const int64_t room = static_cast<int64_t>(reader.buffer.size());
  const int64_t ask = reader.refill > 0 && reader.refill < room ? reader.refill : room;
  reader.refill = ask * 2;
  reader.base += reader.end;
  reader.pos = 0;
  reader.end = static_cast<int64_t>(
      fread(reader.buffer.data(), 1, static_cast<size_t>(ask), reader.stream));
  return reader.end > 0;
}

// The offset in the file of the next unread byte.
inline int64_t ReaderOffset(const TokenReader& reader) { return reader.base + reader.pos; }

// Moves the reading to offset (at or after the next unread byte) without reading what lies
// between; false when the stream cannot be moved there.
inline bool JumpReader(TokenReader& reader, int64_t offset) {
  if (offset >= reader.base && offset <= reader.base + reader.end) {
    reader.pos = offset - reader.base;
    return true;
  }
  if (fseeko(reader.stream, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  reader.base = offset;
  reader.pos = 0;
  reader.end = 0;
  reader.refill = kTokenReaderAfterJump;
  return true;
}

// Passes over the separators before the next token (or the end of the file).
inline void SkipSeparators(TokenReader& reader) {
  for (;;) {
    if (reader.pos == reader.end && !RefillReader(reader)) return;
    if (!IsSeparator(static_cast<unsigned char>(reader.buffer[reader.pos]))) return;
    ++reader.pos;
  }
}

// The next byte, or EOF.
inline int NextByte(TokenReader& reader) {
  if (reader.pos == reader.end && !RefillReader(reader)) return EOF;
  return static_cast<unsigned char>(reader.buffer[reader.pos++]);
}

// Reads one token of at most size - 1 characters into word, exactly as ReadString does:
// separators before it are skipped; a longer token keeps its first size - 1 characters and
// the rest of it is dropped; the separator that ends a token is consumed. Gives the length
// plus 1, or 0 (word untouched) when only separators remain before the end of the file.
inline int ReadToken(TokenReader& reader, char* word, int size) {
  const char* buf = reader.buffer.data();
  reader.cut = false;
  reader.cut_more = false;
  for (;;) {
    if (reader.pos == reader.end) {
      if (!RefillReader(reader)) return 0;
    }
    if (!IsSeparator(static_cast<unsigned char>(buf[reader.pos]))) break;
    ++reader.pos;
  }
  int stored = 0;
  for (;;) {
    if (reader.pos == reader.end) {
      if (!RefillReader(reader)) break;  // the end of the file ends the token
    }
    const int c = static_cast<unsigned char>(buf[reader.pos]);
    if (IsSeparator(c)) {
      ++reader.pos;
      break;
    }
    if (stored == size - 1) {
      // Overlong: drop the rest of the token and the separator after it, keeping the start
      // of what was dropped to show.
      reader.cut = true;
      int shown = 0;
      int d;
      while ((d = NextByte(reader)) != EOF && !IsSeparator(d)) {
        if (shown < kDroppedShown)
          reader.dropped[shown++] = static_cast<char>(d);
        else
          reader.cut_more = true;
      }
      reader.dropped[shown] = '\0';
      break;
    }
    word[stored++] = static_cast<char>(c);
    ++reader.pos;
  }
  word[stored] = '\0';
  ++reader.tokens;
  return stored + 1;
}
