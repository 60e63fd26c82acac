// Support shared by the fuzz targets: the message path of the program replaced by one that
// keeps the process alive, and scratch files for the inputs.
//
// In the program a fatal error prints its message and ends the process. Under the fuzzer the
// process must survive every input, so here Kill() throws KilledRun instead; the target
// catches it, closes the streams the readers left open and goes on with the next input.
#pragma once
#include <cstddef>
#include <string>

struct KilledRun {};

// Starts the bookkeeping of one input: counts of the messages printed so far.
void BeginInput();
// True when some message other than the progress notes ("Reading file", "datafile is") was
// printed since BeginInput: a run that stops must first say why.
bool ProblemReported();

// Ends the process at once with a crash that the fuzzer records, naming the broken rule.
[[noreturn]] void Fail(const char* rule);

// A folder of its own for this process's scratch files, created on first use.
const std::string& ScratchDir();
// Writes size bytes to the file at path, replacing it.
void WriteBytes(const std::string& path, const char* data, size_t size);

// Closes the parameter and data streams when a stopped run left them open.
void CloseStreams();
