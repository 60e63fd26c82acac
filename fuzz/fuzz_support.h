// Support shared by the fuzz targets: the message path of the program replaced by one that
// drops the text but notes what was said, and scratch files for the inputs.
//
// A fatal error prints its message and raises FatalRunError through the program's own Kill;
// the target catches it like a program entry, checks that the run said why it stopped
// (StoppedWithReason), closes the streams the readers left open and goes on with the next
// input.
#pragma once
#include <cstddef>
#include <string>

// Starts the bookkeeping of one input: counts of the messages printed so far.
void BeginInput();
// True when some message other than the progress notes ("Reading file", "datafile is") and
// the closing line of a fatal error was printed since BeginInput.
bool ProblemReported();
// For a run stopped by a fatal error: fails unless it said why before the closing line.
void StoppedWithReason();

// Ends the process at once with a crash that the fuzzer records, naming the broken rule.
[[noreturn]] void Fail(const char* rule);

// A folder of its own for this process's scratch files, created on first use.
const std::string& ScratchDir();
// Writes size bytes to the file at path, replacing it.
void WriteBytes(const std::string& path, const char* data, size_t size);

// Closes the parameter and data streams when a stopped run left them open.
void CloseStreams();
