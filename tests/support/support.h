// Test support: running the programs as processes, temporary folders, captured output.
#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct RunResult {
  std::string out;  // standard output
  std::string err;  // standard error
  int status;       // exit status (128 + signal number when killed by a signal)
};

// Runs binary (default: the quorven executable) with the given arguments in folder dir.
// A run longer than timeout_seconds is killed (status 128 + 9).
RunResult RunProgram(const std::string& dir, const std::vector<std::string>& args,
                     const std::string& binary = QUORVEN_BINARY, int timeout_seconds = 600);

// A fresh empty folder under the system's temporary folder, removed with its contents when the
// test program ends (unless QUORVEN_KEEP_TEST_DIRS is set).
std::string MakeTempDir();
void WriteFile(const std::string& path, const std::string& content);
std::string ReadFileText(const std::string& path);
bool FileExists(const std::string& path);

// What fn writes through Message() (standard output), captured in memory.
std::string CaptureMessages(const std::function<void()>& fn);
// What fn writes through Message() when it is to stop the run with a fatal error, the closing
// line included; *status is the status of the FatalRunError it raised (1 from Kill), 0 when fn
// returned. The streams a stopped reader left open (PARAMS, INPUT) are closed.
std::string CaptureFatal(const std::function<void()>& fn, int* status);
// What fn writes to the stream it is given, captured in memory.
std::string CaptureStream(const std::function<void(FILE*)>& fn);
