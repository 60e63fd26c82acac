#include "support/support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/message.h"
#include "base/params.h"
#include "input/datafile.h"

namespace {

// The folders made by MakeTempDir in this process, removed with everything in them when the
// test program ends, so that repeated runs of the suite leave nothing behind. Only the process
// that made them removes them (a forked child that ends normally must not take its parent's
// folders away); QUORVEN_KEEP_TEST_DIRS set to anything keeps them for a look afterwards.
struct TempDirRegistry {
  pid_t owner = getpid();
  std::vector<std::string> dirs;
  ~TempDirRegistry() {
    if (getpid() != owner || std::getenv("QUORVEN_KEEP_TEST_DIRS")) return;
    for (const std::string& dir : dirs) {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  }
};

TempDirRegistry& TempDirs() {
  static TempDirRegistry registry;
  return registry;
}

}  // namespace

std::string MakeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/quorven-test-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  TempDirs().dirs.emplace_back(buf.data());
  return std::string(buf.data());
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream f(path, std::ios::binary);
  f << content;
  if (!f) throw std::runtime_error("cannot write " + path);
}

std::string ReadFileText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

RunResult RunProgram(const std::string& dir, const std::vector<std::string>& args,
                     const std::string& binary, int timeout_seconds) {
  std::string tmp = MakeTempDir();
  std::string out_path = tmp + "/stdout", err_path = tmp + "/stderr";
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0) _exit(126);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    alarm(timeout_seconds);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  RunResult r;
  r.out = ReadFileText(out_path);
  r.err = ReadFileText(err_path);
  if (WIFEXITED(wstatus))
    r.status = WEXITSTATUS(wstatus);
  else if (WIFSIGNALED(wstatus))
    r.status = 128 + WTERMSIG(wstatus);
  else
    r.status = -1;
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  rmdir(tmp.c_str());
  return r;
}

std::string CaptureStream(const std::function<void(FILE*)>& fn) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  // The stream is closed and the text freed however fn ends; an exception goes on.
  struct Closer {
    FILE* f;
    char** buf;
    ~Closer() {
      if (f) fclose(f);
      free(*buf);
    }
  } closer{f, &buf};
  fn(f);
  fclose(f);
  closer.f = nullptr;
  return std::string(buf, len);
}

std::string CaptureMessages(const std::function<void()>& fn) {
  return CaptureStream([&](FILE* f) {
    struct Restore {
      FILE* saved;
      ~Restore() { MessageStream = saved; }
    } restore{MessageStream};
    MessageStream = f;
    fn();
    fflush(f);
  });
}

std::string CaptureFatal(const std::function<void()>& fn, int* status) {
  *status = 0;
  return CaptureMessages([&] {
    try {
      fn();
    } catch (const FatalRunError& error) {
      *status = error.status;
      // What the end of the process would close.
      if (PARAMS) fclose(PARAMS);
      PARAMS = nullptr;
      if (INPUT) fclose(INPUT);
      INPUT = nullptr;
    }
  });
}
