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

// The exit of every fatal error: the caller has printed its own message first. Prints the
// closing line on standard output and ends the process with exit status 1.
[[noreturn]] void Kill();
