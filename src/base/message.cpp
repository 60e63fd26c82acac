#include "base/message.h"

#include <csignal>
#include <new>

#include <string>

FILE* MessageStream = nullptr;

namespace {

// Live SilencedMessages scopes.
int silenced = 0;

}  // namespace

SilencedMessages::SilencedMessages() { ++silenced; }
SilencedMessages::~SilencedMessages() { --silenced; }

FILE* StandardOutput() { return MessageStream ? MessageStream : stdout; }

void (*BeforeTerminalOutput)(FILE* stream) = nullptr;

namespace {

// Formats the text once, writes it to stream and, for standard output, gives it to the record
// that a fatal error may echo on standard error.
void WriteFormatted(FILE* stream, const char* format, va_list args) {
  char small[1024];
  va_list again;
  va_copy(again, args);
  const int n = vsnprintf(small, sizeof small, format, args);
  if (n >= 0) {
    const size_t length = static_cast<size_t>(n);
    std::string big;
    const char* text = small;
    if (length >= sizeof small) {
      big.resize(length + 1);
      vsnprintf(big.data(), length + 1, format, again);
      text = big.data();
    }
    fwrite(text, 1, length, stream);
    if (stream == StandardOutput()) NoteStandardOutput(text, length);
  }
  va_end(again);
}

}  // namespace

void Message(const char* format, ...) {
  if (silenced > 0) return;
  if (BeforeTerminalOutput) BeforeTerminalOutput(StandardOutput());
  va_list args;
  va_start(args, format);
  WriteFormatted(StandardOutput(), format, args);
  va_end(args);
}

void FMessage(FILE* stream, const char* format, ...) {
  if (BeforeTerminalOutput && (stream == StandardOutput() || stream == stderr))
    BeforeTerminalOutput(stream);
  va_list args;
  va_start(args, format);
  WriteFormatted(stream, format, args);
  va_end(args);
}

int FinishStandardOutput() {
  FILE* out = StandardOutput();
  const bool flushed = fflush(out) == 0;
  if (flushed && !ferror(out)) return 0;
  FMessage(stderr,
           "Error: the standard output could not be written completely; what was printed there "
           "is lost\n");
  return 1;
}

int RunToolEntry(int (*run)(int argc, char* argv[]), int argc, char* argv[]) {
  // A file that reaches the limit on file sizes fails its write, which the tool reports as
  // such, instead of the signal ending it without a word.
  signal(SIGXFSZ, SIG_IGN);
  int status = 0;
  try {
    status = run(argc, argv);
  } catch (const FatalRunError& error) {
    status = error.status;
  } catch (const std::bad_alloc&) {
    // Room that a tool asks for as it goes (tables, texts) and the machine cannot give.
    FMessage(stderr, "Error: the memory ran out (not enough space?)\n");
    status = 1;
  }
  const int lost = FinishStandardOutput();
  return status == 0 && lost ? 1 : status;
}
