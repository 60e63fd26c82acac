#include "base/message.h"

FILE* MessageStream = nullptr;

namespace {

// Live SilencedMessages scopes.
int silenced = 0;

}  // namespace

SilencedMessages::SilencedMessages() { ++silenced; }
SilencedMessages::~SilencedMessages() { --silenced; }

FILE* StandardOutput() { return MessageStream ? MessageStream : stdout; }

void (*BeforeTerminalOutput)(FILE* stream) = nullptr;

void Message(const char* format, ...) {
  if (silenced > 0) return;
  if (BeforeTerminalOutput) BeforeTerminalOutput(StandardOutput());
  va_list args;
  va_start(args, format);
  vfprintf(StandardOutput(), format, args);
  va_end(args);
}

void FMessage(FILE* stream, const char* format, ...) {
  if (BeforeTerminalOutput && (stream == StandardOutput() || stream == stderr))
    BeforeTerminalOutput(stream);
  va_list args;
  va_start(args, format);
  vfprintf(stream, format, args);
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
  int status = 0;
  try {
    status = run(argc, argv);
  } catch (const FatalRunError& error) {
    status = error.status;
  }
  const int lost = FinishStandardOutput();
  return status == 0 && lost ? 1 : status;
}
