// The exit of every fatal error, apart from the message path so that the fuzz targets, which
// replace the message path with one of their own, still end their runs with this one.
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "base/message.h"

namespace {

// What standard output received since the last mark, its last kErrorEchoBytes at most. A
// fatal error may be said on a thread of the pool, beside another: the record has a lock.
std::string since_mark;
std::mutex since_mark_lock;

// Standard output is a file, a pipe or a device other than a terminal, and standard error is
// not the same file (`quorven > log 2>&1` would show the error twice in the log).
bool EchoToStandardError() {
  if (MessageStream != nullptr) return false;  // a test's memory stream
  const int out = fileno(stdout), err = fileno(stderr);
  if (out < 0 || err < 0 || isatty(out)) return false;
  struct stat a, b;
  if (fstat(out, &a) != 0 || fstat(err, &b) != 0) return true;
  return !(a.st_dev == b.st_dev && a.st_ino == b.st_ino);
}

}  // namespace

void MarkOrdinaryOutput() {
  std::lock_guard<std::mutex> hold(since_mark_lock);
  since_mark.clear();
}

void NoteStandardOutput(const char* text, size_t length) {
  std::lock_guard<std::mutex> hold(since_mark_lock);
  since_mark.append(text, length);
  if (since_mark.size() > 2 * kErrorEchoBytes)
    since_mark.erase(0, since_mark.size() - kErrorEchoBytes);
}

void Kill() {
  Message("\nExiting the program due to error(s) listed above.\n\n");
  fflush(StandardOutput());
  std::string echo;
  {
    std::lock_guard<std::mutex> hold(since_mark_lock);
    // The last kErrorEchoBytes, from the start of a line; leading blank lines say nothing on
    // their own.
    size_t from = 0;
    if (since_mark.size() > kErrorEchoBytes) {
      from = since_mark.find('\n', since_mark.size() - kErrorEchoBytes);
      from = from == std::string::npos ? since_mark.size() - kErrorEchoBytes : from + 1;
    }
    while (from < since_mark.size() && since_mark[from] == '\n') ++from;
    echo = since_mark.substr(from);
    since_mark.clear();
  }
  if (!echo.empty() && EchoToStandardError()) {
    FMessage(stderr, "%s", echo.c_str());
    fflush(stderr);
  }
  throw FatalRunError{1};
}
