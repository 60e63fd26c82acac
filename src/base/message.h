// The one output path of the program: every message, warning and error goes through these
// printf-style functions, so that the formats can be used exactly as written.
#pragma once
#include <cstdarg>
#include <cstdio>

// Standard output, unless a test redirects it to a memory stream.
extern FILE* MessageStream;

// Writes to standard output (MessageStream).
void Message(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes to the given stream (a results file, or standard output).
void FMessage(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The standard stream that Message writes to.
FILE* StandardOutput();
// While set, called with the stream before anything is written to standard output or standard
// error: a status line on the terminal takes itself away first (report/terminal_progress).
extern void (*BeforeTerminalOutput)(FILE* stream);

// The error that ends a run. Kill raises it once the closing line is printed (status 1), the
// log-gamma guard raises it with status -1; the program entries (quorven's and the sweep's
// main, the fuzz targets) catch it, and quorven ends with the status. Nothing below the entries
// ends the process itself, so a caller that reuses a reader survives its fatal errors.
struct FatalRunError {
  int status;
};

// Flushes standard output and checks that everything written to it arrived. When not (a full
// disk, a closed pipe, /dev/full), says so on standard error and gives 1; otherwise 0.
int FinishStandardOutput();

// The entry of a tool beside quorven (the sweep, the converter, the simulator): runs it, takes
// the status of a fatal error it raised, and finishes standard output. A standard output that
// could not be written (its summary, its usage) fails a run that would otherwise end with 0.
int RunToolEntry(int (*run)(int argc, char* argv[]), int argc, char* argv[]);

// The exit of every fatal error: the caller has printed its own message first. Prints the
// closing line on standard output, flushes it and raises FatalRunError with status 1. When
// standard output is not a terminal (a log file, a pipe) and standard error is another file,
// the error is also written to standard error, so that `quorven > log` does not end in
// silence: everything standard output received since the last MarkOrdinaryOutput (at most its
// last kErrorEchoBytes), closing line included.
[[noreturn]] void Kill();

// Says that what standard output has received so far is the run's ordinary output (the
// banner, the files read, the progress rows), not part of an error message that may follow.
void MarkOrdinaryOutput();
// Called by the message path with every text it writes to standard output.
void NoteStandardOutput(const char* text, size_t length);
constexpr size_t kErrorEchoBytes = 16384;

// While one of these lives, Message writes nothing (FMessage still writes to the stream it is
// given): for a caller that runs a reader for its values alone, as the sweep reads RANDOMIZE
// from the parameter files without the reader's notes. Scopes nest.
struct SilencedMessages {
  SilencedMessages();
  ~SilencedMessages();
  SilencedMessages(const SilencedMessages&) = delete;
  SilencedMessages& operator=(const SilencedMessages&) = delete;
};
