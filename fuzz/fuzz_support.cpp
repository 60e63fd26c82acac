/*
 * Replaces the program's message functions for fuzzing: Message formats its text, discards it and
 * sets one flag unless the format begins like a known harmless one. BeginInput clears that flag
 * before an input, and StoppedWithReason tests it after a fatal error. Fail aborts instead of
 * throwing, so a catch of FatalRunError cannot swallow a broken rule.
 */
#include "fuzz_support.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/message.h"
#include "base/params.h"
#include "input/datafile.h"

FILE* MessageStream = nullptr;

namespace {

bool problem_reported = false;

// Formats the message into a small buffer and drops it. vsnprintf still reads every
// argument in full, so a string argument that is not terminated is caught by the sanitizer.
void Format(const char* format, va_list args) {
  char buffer[512];
  vsnprintf(buffer, sizeof buffer, format, args);
}

// Tests the format string, not the formatted text, so each length must match its prefix: "Reading
// file " is 13 characters.
void Note(const char* format) {
  if (strncmp(format, "\nExiting the program", 20) == 0) return;  // the closing line of Kill
  if (strncmp(format, "Reading file ", 13) == 0) return;
  if (strncmp(format, "datafile is", 11) == 0) return;
  problem_reported = true;
}

}  // namespace

FILE* StandardOutput() {
  static FILE* sink = fopen("/dev/null", "w");
  return sink;
}

void Message(const char* format, ...) {
  Note(format);
  va_list args;
  va_start(args, format);
  Format(format, args);
  va_end(args);
}

// Text sent here does not pass through Note, so it does not count as a reason for stopping.
void FMessage(FILE* stream, const char* format, ...) {
  if (stream == nullptr) Fail("message written to a null stream");
  va_list args;
  va_start(args, format);
  Format(format, args);
  va_end(args);
}

void BeginInput() { problem_reported = false; }

bool ProblemReported() { return problem_reported; }

void StoppedWithReason() {
  if (!problem_reported) Fail("the run stopped without a message naming the problem");
}

void Fail(const char* rule) {
  fprintf(stderr, "\nBROKEN RULE: %s\n", rule);
  abort();
}

const std::string& ScratchDir() {
  static const std::string dir = [] {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quorven-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) Fail("cannot create a scratch folder");
    return pattern;
  }();
  return dir;
}

void WriteBytes(const std::string& path, const char* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) Fail("cannot write a scratch file");
  if (size > 0 && fwrite(data, 1, size, f) != size) Fail("cannot write a scratch file");
  fclose(f);
}

void CloseStreams() {
  // Kill throws past the fclose in ReadParamFile, so PARAMS can still be open here; nulling both
  // pointers lets a second call do nothing.
  if (PARAMS) fclose(PARAMS);
  PARAMS = nullptr;
  if (INPUT) fclose(INPUT);
  INPUT = nullptr;
}
