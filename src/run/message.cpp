/*
 * Formats printf-style text onto a stream looked up at each call, so resetting MessageStream to
 * null restores stdout.
 */
#include "run/message.h"

#include <cstdlib>

FILE* MessageStream = nullptr;

FILE* StandardOutput() { return MessageStream ? MessageStream : stdout; }

void Message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(StandardOutput(), format, args);
  va_end(args);
}

void FMessage(FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stream, format, args);
  va_end(args);
}

void Kill() {
  Message("\nExiting the program due to error(s) listed above.\n\n");
  fflush(StandardOutput());
  // Runs atexit handlers and static destructors, but destroys no locals of the calling functions.
  exit(1);
}
