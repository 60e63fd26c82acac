// What a sweep folder records about its runs.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

#include "base/input_file.h"
#include "base/temp_file.h"
#include "sweep/sweep.h"

namespace {

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Empty when the file is not a regular one (a link to a device or a pipe would never end).
std::string ReadSmallFile(const std::string& path) {
  std::string text, why;
  if (!ReadRegularInput(path, std::numeric_limits<int64_t>::max(), text, why)) return "";
  return text;
}

}  // namespace

bool WriteTextFile(const std::string& path, const std::string& text) {
  // Written under a temporary name beside it (NAME.tmp.PID) and renamed over it; what a sweep
  // killed between the two left behind is removed once its process has ended.
  RemoveStaleTemporaries(path.c_str());
  std::string tmp = path + ".tmp." + std::to_string(getpid());
  FILE* f = CreateTemporaryFile(tmp);
  if (!f) return false;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = (fclose(f) == 0) && ok;
  if (ok) ok = rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

// Creates each leading part of the path in turn: for a/b/c it tries a, a/b and a/b/c. The empty
// part before a leading slash is skipped. An existing name is accepted on the way, and since that
// may be a plain file, the final stat decides whether the path is a folder.
bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  std::string partial;
  size_t start = 0;
  while (start <= path.size()) {
    size_t at = path.find('/', start);
    if (at == std::string::npos) at = path.size();
    partial = path.substr(0, at);
    if (!partial.empty() && mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return false;
    start = at + 1;
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ReadStatus(const std::string& run_dir) {
  std::string s = ReadSmallFile(run_dir + "/status");
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

bool WriteStatus(const std::string& run_dir, const std::string& status) {
  return WriteTextFile(run_dir + "/status", status + "\n");
}

// Decides from the files in a run folder whether the run can be kept. The tests go from the status
// to the results and then to the records, so Completed means exit 0, a results file, the same
// command and matching parameters.
RunState ReadRunState(const std::string& run_dir, const std::string& planned_command,
                      const std::string& planned_parameters) {
  std::string status = ReadStatus(run_dir);
  // A command without a status belongs to a run that was started but left no record of its end.
  if (status.empty()) return IsFile(run_dir + "/command") ? RunState::Interrupted : RunState::Missing;
  if (status == "interrupted") return RunState::Interrupted;
  if (status != "exit 0" || !IsFile(run_dir + "/" + RUN_OUTFILE + "_f")) return RunState::Failed;
  std::string recorded = ReadSmallFile(run_dir + "/command");
  if (!SameRunCommand(recorded, planned_command)) return RunState::Changed;
  // The same command reads other settings when a parameter file was edited since.
  std::string path = run_dir + "/" + RUN_PARAMETERS;
  if (!IsFile(path)) return RunState::Changed;
  const std::string recorded_parameters = ReadSmallFile(path);
  if (recorded_parameters == planned_parameters) return RunState::Completed;
  // A run recorded before the data file was part of the record: its parameter files decide.
  const size_t data = planned_parameters.find(kDataRecordStart);
  // The planned record is cut just before its data line and compared with the recorded one. This
  // is done only when the recorded text has no data line at all; a data line that differs means
  // the data changed.
  if (data != std::string::npos &&
      recorded_parameters.find(kDataRecordStart) == std::string::npos &&
      recorded_parameters == planned_parameters.substr(0, data))
    return RunState::Completed;
  return RunState::Changed;
}

std::string DataFileRecord(const std::string& name) {
  // A 64-bit FNV-1a checksum of the whole file, read in blocks. Only a regular file is read:
  // a device or a pipe named as the data file would never end (the runs refuse it).
  std::string why;
  const int fd = OpenRegularInput(name, why);
  FILE* f = fd < 0 ? nullptr : fdopen(fd, "rb");
  if (f == nullptr) {
    if (fd >= 0) close(fd);
    return std::string(kDataRecordStart) + name + " (unreadable)\n";
  }
  uint64_t hash = 1469598103934665603ULL;
  uint64_t total = 0;
  std::vector<unsigned char> block(1 << 16);
  size_t n;
  while ((n = fread(block.data(), 1, block.size(), f)) > 0) {
    for (size_t i = 0; i < n; ++i) hash = (hash ^ block[i]) * 1099511628211ULL;
    total += n;
  }
  fclose(f);
  char text[64];
  snprintf(text, sizeof text, " (%llu bytes, checksum %016llx)\n",
           static_cast<unsigned long long>(total), static_cast<unsigned long long>(hash));
  return std::string(kDataRecordStart) + name + text;
}

std::string ParametersRecord(const std::string& mainparams, const std::string& extraparams) {
  std::string record;
  for (const std::string& name : {mainparams, extraparams}) {
    std::string text = ReadSmallFile(name);
    // The size is taken before a missing final newline is added, so files that differ only in that
    // newline still give different records: abc is 3 bytes, and with its newline 4. The added
    // newline puts the next heading on a line of its own.
    record += "=== " + name + " (" + std::to_string(text.size()) + " bytes)\n" + text;
    if (!text.empty() && text.back() != '\n') record += '\n';
  }
  return record;
}

// Creates the folder or clears it of an earlier run's files, so that an old status or results file
// cannot be taken for the new run's. Subfolders are kept, and lstat makes a symbolic link itself
// be removed, not its target.
bool PrepareRunFolder(const std::string& run_dir, std::string& error) {
  if (!MakeFolders(run_dir)) {
    error = "cannot create the folder " + run_dir + ": " + strerror(errno);
    return false;
  }
  DIR* d = opendir(run_dir.c_str());
  if (!d) {
    error = "cannot read the folder " + run_dir + ": " + strerror(errno);
    return false;
  }
  bool ok = true;
  while (dirent* e = readdir(d)) {
    std::string path = run_dir + "/" + e->d_name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    if (unlink(path.c_str()) != 0) {
      error = "cannot remove " + path + ": " + strerror(errno);
      // The loop goes on after a failure and removes what it can; error then names the last file
      // that stayed.
      ok = false;
    }
  }
  closedir(d);
  return ok;
}

std::string TailLines(const std::string& path, int max_lines) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return "";
  // The end of a long output is all that is needed.
  const long window = 65536;
  if (fseek(f, 0, SEEK_END) == 0) {
    long size = ftell(f);
    // At most the last 64 KiB are read, so the first line of the text may be cut when the file is
    // longer.
    fseek(f, size > window ? size - window : 0, SEEK_SET);
  }
  std::string text;
  char buf[8192];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  fclose(f);
  if (text.empty() || max_lines <= 0) return "";
  if (text.back() != '\n') text += '\n';
  size_t start = text.size() - 1;  // at the final line end
  int lines = 0;
  while (start > 0) {
    // Steps back until max_lines line ends before the final one are passed. For a, b and c on
    // three lines and max_lines 2, it stops after the newline of a and returns the lines b and c.
    // With fewer lines the start of the text is reached and all of it is returned.
    if (text[start - 1] == '\n' && ++lines == max_lines) break;
    --start;
  }
  return text.substr(start);
}

// Reads the leading digits of the seed file and returns -1 when there are none or the number is
// above SWEEP_MAXSEED. The loop stops as soon as the value passes that limit, so a long row of
// digits cannot overflow v.
int64_t ReadBaseSeed(const std::string& folder) {
  std::string s = ReadSmallFile(folder + "/seed");
  size_t p = 0;
  int64_t v = 0;
  bool any = false;
  while (p < s.size() && s[p] >= '0' && s[p] <= '9' && v <= SWEEP_MAXSEED) {
    v = v * 10 + (s[p++] - '0');
    any = true;
  }
  if (!any || v > SWEEP_MAXSEED) return -1;
  return v;
}

bool WriteBaseSeed(const std::string& folder, uint32_t base) {
  return WriteTextFile(folder + "/seed", std::to_string(base) + "\n");
}
