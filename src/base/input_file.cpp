/*
 * Opens a path first and judges the resulting descriptor afterwards; CheckRegularInput and
 * ReadRegularInput both rest on OpenRegularInput for this. The first closes the descriptor at
 * once, while the second reads it to the end under a limit. On failure why holds the reason; on
 * success it is left as it was.
 */
#include "base/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int OpenRegularInput(const std::string& path, std::string& why) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = strerror(errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    // The reason is taken before close, which may change errno.
    why = strerror(errno);
    close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    why = S_ISDIR(st.st_mode)                          ? "it is a folder"
          : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "it is a device, not a regular file"
          : S_ISFIFO(st.st_mode)                       ? "it is a pipe, not a regular file"
          : S_ISSOCK(st.st_mode)                       ? "it is a socket, not a regular file"
                                                       : "it is not a regular file";
    close(fd);
    return -1;
  }
  // Reads of a regular file never wait; the flag is taken off all the same for the stream
  // the caller may build on the descriptor.
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool CheckRegularInput(const std::string& path, std::string& why) {
  const int fd = OpenRegularInput(path, why);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Only whole multiples are shortened, so the stated limit is exact: 3145728 gives "3 MiB", but
// 1572864 (one and a half) stays "1572864 bytes".
std::string SizeText(int64_t bytes) {
  if (bytes >= (int64_t{1} << 20) && bytes % (int64_t{1} << 20) == 0)
    return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

bool ReadRegularInput(const std::string& path, int64_t limit, std::string& text,
                      std::string& why) {
  text.clear();
  const int fd = OpenRegularInput(path, why);
  if (fd < 0) return false;
  const std::string too_large =
      "it is larger than " + SizeText(limit) + ", the limit of such a file";
  struct stat st;
  // Refuses a file already too large without reading it; if fstat fails, the loop below still
  // enforces the limit.
  if (fstat(fd, &st) == 0 && st.st_size > limit) {
    why = too_large;
    close(fd);
    return false;
  }
  // The size is checked as the file is read too, so that a file growing meanwhile cannot pass
  // the limit either.
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      why = strerror(errno);
      ok = false;
      break;
    }
    if (got == 0) break;
    // Tested before the append, so text never holds more than limit bytes. With a limit of 4096, a
    // 4096-byte file passes and a 4097-byte one is refused.
    if (static_cast<int64_t>(text.size()) + got > limit) {
      why = too_large;
      ok = false;
      break;
    }
    text.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  if (!ok) text.clear();
  return ok;
}
