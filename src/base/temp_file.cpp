/*
 * Creates temporary output files exclusively and clears those of dead processes. Creation retries
 * once after unlinking whatever held the name; cleanup scans the output's folder for names ending
 * in a process number and probes that number with signal 0. The two share only the file system.
 */
#include "base/temp_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

int CreateExclusive(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

}  // namespace

FILE* CreateTemporaryFile(const std::string& path, const char* mode) {
  int fd = CreateExclusive(path);
  // Where the unlink itself fails, as on a folder, errno is the unlink's.
  if (fd < 0 && errno == EEXIST && unlink(path.c_str()) == 0) fd = CreateExclusive(path);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, mode);
  if (file == nullptr) {
    // close and unlink may overwrite the errno that fdopen left.
    const int saved = errno;
    close(fd);
    unlink(path.c_str());
    errno = saved;
  }
  return file;
}

void RemoveStaleTemporaries(const char* name) {
  const std::string path(name);
  const size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string prefix =
      (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp.";
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return;
  const pid_t self = getpid();
  while (const dirent* entry = readdir(d)) {
    const char* entry_name = entry->d_name;
    if (strncmp(entry_name, prefix.c_str(), prefix.size()) != 0) continue;
    // The rest must be a process number and nothing else.
    const char* digits = entry_name + prefix.size();
    long long pid = 0;
    // Refusing a leading zero keeps out 0, which kill takes as the caller's own process group.
    bool number = *digits != '\0' && *digits != '0';
    for (const char* c = digits; number && *c; ++c) {
      // Tested before each digit is added, so pid ends at most at 41943049 and cannot overflow.
      if (*c < '0' || *c > '9' || pid > 4194304) number = false;
      else pid = pid * 10 + (*c - '0');
    }
    if (!number || pid == self) continue;
    // Only a process that surely no longer exists: a live one (or one of another user, which
    // cannot be signalled) may still be writing its file.
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    const std::string leftover = folder + "/" + entry_name;
    // lstat sees a link as itself, so links are left in place.
    struct stat st;
    if (lstat(leftover.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(leftover.c_str());
  }
  closedir(d);
}
