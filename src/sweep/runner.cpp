// Running the sweep on the local cores: up to -j sampler processes at a time, each in its own
// process group with its output in its run folder; a progress line on standard error; Ctrl-C
// (or SIGTERM, SIGHUP) stops the running processes and keeps every finished run.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/input_file.h"
#include "base/message.h"
#include "base/params.h"
#include "sweep/summary.h"
#include "sweep/sweep.h"

namespace {

std::string AbsolutePath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string s(resolved);
  free(resolved);
  return s;
}

bool IsExecutable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string SelfFolder() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  std::string self(buf, static_cast<size_t>(n));
  size_t slash = self.rfind('/');
  return slash == std::string::npos ? "" : self.substr(0, slash);
}

std::string WorkingFolder() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

int64_t Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - since)
      .count();
}

// The progress line: redrawn in place on a terminal, one line per change otherwise (so a log
// file gets no flood of redraws).
struct ProgressLine {
  bool enabled = true;
  bool terminal = false;
  size_t shown = 0;  // length of the line on screen
  std::string last;

  void Show(const std::string& line) {
    if (!enabled) return;
    if (terminal) {
      std::string pad = shown > line.size() ? std::string(shown - line.size(), ' ') : "";
      FMessage(stderr, "\r%s%s", line.c_str(), pad.c_str());
      shown = line.size();
    } else if (Counts(line) != Counts(last)) {
      FMessage(stderr, "%s\n", line.c_str());
    }
    last = line;
  }
  // "5/12 done" and "1 failed": what a log needs to follow.
  static std::string Counts(const std::string& line) {
    size_t done_end = line.find(',');
    size_t failed_at = line.find(" failed");
    if (done_end == std::string::npos || failed_at == std::string::npos) return line;
    size_t failed_start = line.rfind(',', failed_at);
    return line.substr(0, done_end) + line.substr(failed_start, failed_at - failed_start);
  }
  // Clears the line before another message goes to the screen.
  void Clear() {
    if (terminal && shown > 0) FMessage(stderr, "\r%s\r", std::string(shown, ' ').c_str());
    shown = 0;
  }
};

struct Slot {
  pid_t pid = -1;
  size_t run = 0;  // index into the planned runs
  bool signalled = false;
  std::chrono::steady_clock::time_point started;
  int64_t total = 0;  // iterations of the run, once its output has told
  int64_t done = 0;   // iterations of the last progress row seen
};

// The start of a file (the first bytes, where a run says how many iterations it makes).
std::string HeadOf(const std::string& path, size_t bytes) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return "";
  std::string text(bytes, '\0');
  size_t got = fread(&text[0], 1, bytes, f);
  fclose(f);
  text.resize(got);
  return text;
}

std::string DescribeStatus(int wstatus) {
  if (WIFEXITED(wstatus)) return "exit " + std::to_string(WEXITSTATUS(wstatus));
  if (WIFSIGNALED(wstatus)) return "signal " + std::to_string(WTERMSIG(wstatus));
  return "exit -1";
}

// Whether a line of a run's output names the cause of its failure: a message of the sampler
// that begins with "Error", "Can't", "Need to", "Unable" or "Warning", or any other line that
// speaks of an error (but the closing line of every fatal error).
bool NamesCause(const std::string& line) {
  for (const char* start : {"Error", "ERROR", "Can't", "Need to", "Unable", "Warning", "WARNING"})
    if (line.compare(0, strlen(start), start) == 0) return true;
  if (line.find("Exiting the program due to error") != std::string::npos) return false;
  std::string lower = line;
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return lower.find("error") != std::string::npos;
}

}  // namespace

std::string FailureExcerpt(const std::string& path) {
  std::string tail = TailLines(path, 2000);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < tail.size()) {
    size_t end = tail.find('\n', start);
    if (end == std::string::npos) end = tail.size();
    lines.push_back(tail.substr(start, end - start));
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  const size_t last = lines.size() > 10 ? lines.size() - 10 : 0;
  std::string out;
  for (size_t p = 0; p < last; ++p) {
    if (!NamesCause(lines[p])) continue;
    const size_t until = std::min(p + 4, last);
    for (size_t q = p; q < until; ++q) out += lines[q] + "\n";
    if (until < last) out += "...\n";
    break;
  }
  for (size_t p = last; p < lines.size(); ++p) out += lines[p] + "\n";
  return out;
}

namespace {

// The text with every line indented, blank lines at its start and end left out.
std::string Indented(const std::string& full) {
  size_t first = full.find_first_not_of('\n');
  if (first == std::string::npos) return "";
  size_t last = full.find_last_not_of('\n');
  std::string text = full.substr(first, last - first + 1) + "\n";
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out += "    " + text.substr(start, end - start) + "\n";
    start = end + 1;
  }
  return out;
}

// Starts one run; gives the child's pid, or -1 with the reason.
pid_t StartRun(const SweepRun& run, const std::string& program, const std::string& command,
               const std::string& parameters, const sigset_t& child_mask, std::string& error) {
  if (!PrepareRunFolder(run.dir, error)) return -1;
  if (!WriteTextFile(run.dir + "/" + RUN_PARAMETERS, parameters)) {
    error = "cannot write " + run.dir + "/" + RUN_PARAMETERS;
    return -1;
  }
  if (!WriteTextFile(run.dir + "/command", command + "\n")) {
    error = "cannot write " + run.dir + "/command";
    return -1;
  }
  std::string out = run.dir + "/stdout", err = run.dir + "/stderr";
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : run.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    error = std::string("cannot start a process: ") + strerror(errno);
    return -1;
  }
  if (pid == 0) {
    setpgid(0, 0);
#ifdef __linux__
    // The run ends with the sweep, even when the sweep itself is killed outright.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(126);
#endif
    sigprocmask(SIG_SETMASK, &child_mask, nullptr);
    signal(SIGXFSZ, SIG_DFL);  // ignored by the sweep; the program decides for itself
    int in = open("/dev/null", O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
    if (in < 0 || o < 0 || e < 0) _exit(126);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    execv(program.c_str(), argv.data());
    dprintf(2, "cannot run %s: %s\n", program.c_str(), strerror(errno));
    _exit(127);
  }
  setpgid(pid, pid);  // also here, so the group exists before any signal is sent to it
  return pid;
}

}  // namespace

std::string FindSampler(const std::string& given) {
  if (!given.empty()) {
    if (given.find('/') != std::string::npos) return IsExecutable(given) ? AbsolutePath(given) : "";
  }
  std::string name = given.empty() ? "quorven" : given;
  if (given.empty()) {
    std::string beside = SelfFolder() + "/quorven";
    if (IsExecutable(beside)) return AbsolutePath(beside);
  }
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (IsExecutable(candidate)) return AbsolutePath(candidate);
    start = end + 1;
  }
  return "";
}

int SamplerRandomize(const std::string& mainparams, const std::string& extraparams) {
  // The reader's notes (the files read, unknown keys) are the sampler's to print when it runs.
  SilencedMessages quiet;
  PresetValues();
  for (const std::string& name : {mainparams, extraparams}) ReadParamFile(name.c_str());
  return RANDOMIZE;
}

std::string SamplerDataFile(const std::string& mainparams, const std::string& extraparams) {
  SilencedMessages quiet;
  PresetValues();
  for (const std::string& name : {mainparams, extraparams}) ReadParamFile(name.c_str());
  return DATAFILE;
}

// Reads the two parameter files with the sampler's reader, its notes kept out of the sweep's
// output; gives false, with the reader's message in error, when the reader stops on them (a
// value that holds no number), which every run of the sweep would do.
bool SamplerParamsRead(const std::string& mainparams, const std::string& extraparams,
                       std::string& error) {
  char* text = nullptr;
  size_t size = 0;
  FILE* notes = open_memstream(&text, &size);
  if (notes == nullptr) return true;  // the runs will say it themselves
  FILE* const saved = MessageStream;
  MessageStream = notes;
  bool read = true;
  try {
    PresetValues();
    for (const std::string& name : {mainparams, extraparams}) ReadParamFile(name.c_str());
  } catch (const FatalRunError&) {
    read = false;
  }
  MessageStream = saved;
  fclose(notes);
  std::string said(text, size);
  free(text);
  if (read) return true;
  // The reader's last line before the closing line of the error is its reason.
  const std::string closing = "\nExiting the program due to error(s) listed above.\n\n";
  if (said.size() >= closing.size() &&
      said.compare(said.size() - closing.size(), closing.size(), closing) == 0)
    said.resize(said.size() - closing.size());
  while (!said.empty() && said.back() == '\n') said.pop_back();
  const size_t start = said.rfind('\n');
  std::string reason = start == std::string::npos ? said : said.substr(start + 1);
  if (reason.rfind("Error: ", 0) == 0) reason.erase(0, 7);
  error = "the sampler refuses the parameter files: " + reason;
  return false;
}

bool CheckSweepStart(const SweepOptions& options, std::string& sampler, std::string& error) {
  sampler = FindSampler(options.quorven);
  if (sampler.empty()) {
    error = options.quorven.empty()
                ? "cannot find the program quorven beside quorven-sweep or on PATH: give it "
                  "with --quorven PATH"
                : "cannot run the program " + options.quorven + " given with --quorven";
    return false;
  }
  std::string why;
  if (!options.summary.popnames.empty() && !CheckRegularInput(options.summary.popnames, why)) {
    error = "cannot read the population names file \"" + options.summary.popnames + "\": " + why;
    return false;
  }
  for (const std::string& name : {options.mainparams, options.extraparams}) {
    if (!CheckRegularInput(name, why)) {
      error = "cannot read the parameter file \"" + name + "\": " + why;
      return false;
    }
  }
  if (!SamplerParamsRead(options.mainparams, options.extraparams, error)) return false;
  // The sampler takes output names of at most TEXTLEN - 1 characters.
  for (int k : options.ks) {
    std::string out =
        SafePathWord(RunFolder(options.folder, k, options.replicates) + "/" + RUN_OUTFILE);
    if (out.size() > static_cast<size_t>(TEXTLEN - 1)) {
      error = "the output name " + out + " is longer than the " + std::to_string(TEXTLEN - 1) +
              " characters the program takes: choose a shorter sweep folder";
      return false;
    }
  }
  return true;
}

bool TurnOnRandomize(SweepOptions& options, std::string& error) {
  if (SamplerRandomize(options.mainparams, options.extraparams) != 0) return true;
  std::string path = options.folder + "/" + SWEEP_EXTRAPARAMS;
  std::ifstream in(options.extraparams, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string content = text.str();
  if (!content.empty() && content.back() != '\n') content += '\n';
  content += "\n#define RANDOMIZE 1   // added by quorven-sweep: every run of a sweep has its own "
             "seed\n";
  if (!WriteTextFile(path, content)) {
    error = "cannot write " + path;
    return false;
  }
  Message("RANDOMIZE is 0 in the parameter files; the sweep's runs read %s instead of %s, "
          "which turns it on so that every run has its own seed.\n",
          path.c_str(), options.extraparams.c_str());
  options.extraparams = path;
  return true;
}

int RunSweep(const SweepOptions& given, const std::vector<std::string>& sweep_words) {
  SweepOptions options = given;
  const bool one = options.run_one_k >= 0;
  std::string program, error;
  if (!CheckSweepStart(options, program, error)) {
    FMessage(stderr, "quorven-sweep: %s\n", error.c_str());
    return 1;
  }
  if (!MakeFolders(options.folder)) {
    FMessage(stderr, "quorven-sweep: cannot create the sweep folder %s: %s\n",
             options.folder.c_str(), strerror(errno));
    return 1;
  }

  // One sweep at a time in a folder; the lock goes with the process. A single run of the
  // folder (--run-one, as a workflow starts them side by side) shares the lock with the other
  // single runs, but not with a sweep, which may be writing the same run.
  int lock_fd = -1;
  {
    std::string lock_path = options.folder + "/lock";
    lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    struct flock lk = {};
    lk.l_type = one ? F_RDLCK : F_WRLCK;
    lk.l_whence = SEEK_SET;
    if (lock_fd < 0 || fcntl(lock_fd, F_SETLK, &lk) != 0) {
      if (one)
        FMessage(stderr, "quorven-sweep: a sweep is running in %s, whose runs are its own (or "
                 "its lock file %s cannot be opened)\n", options.folder.c_str(),
                 lock_path.c_str());
      else
        FMessage(stderr, "quorven-sweep: another sweep is running in %s (or its lock file %s "
                 "cannot be opened)\n", options.folder.c_str(), lock_path.c_str());
      return 1;
    }
  }
  if (!one) {
    if (!TurnOnRandomize(options, error)) {
      FMessage(stderr, "quorven-sweep: %s\n", error.c_str());
      return 1;
    }
  }

  // The base seed: given, else the folder's recorded one, else a fresh one.
  int64_t recorded = ReadBaseSeed(options.folder);
  uint32_t base;
  if (options.seed >= 0)
    base = static_cast<uint32_t>(options.seed);
  else if (recorded >= 0)
    base = static_cast<uint32_t>(recorded);
  else
    base = DrawBaseSeed();
  if (!one) {
    if (recorded >= 0 && recorded != base)
      Message("The folder's runs were seeded from base seed %lld; they are redone with base "
              "seed %u.\n", static_cast<long long>(recorded), base);
    std::string words = "quorven-sweep";
    for (const std::string& w : sweep_words) words += " " + ShellQuote(w);
    if (!WriteBaseSeed(options.folder, base) ||
        !WriteTextFile(options.folder + "/command", words + "\n")) {
      FMessage(stderr, "quorven-sweep: cannot write into the sweep folder %s\n",
               options.folder.c_str());
      return 1;
    }
  }

  // Runs at a time and threads of each within the cores this process may use.
  if (!one) {
    std::string note;
    FitToCores(AvailableCores(), options.jobs, options.threads, note);
    if (!note.empty()) Message("%s\n", note.c_str());
  }
  const std::string workdir = WorkingFolder();
  std::vector<SweepRun> runs = PlanRuns(options, base);
  if (one) {
    std::vector<SweepRun> only;
    for (const SweepRun& r : runs)
      if (r.k == options.run_one_k && r.rep == options.run_one_rep) only.push_back(r);
    runs = only;
  }
  const std::string parameters =
      ParametersRecord(options.mainparams, options.extraparams) +
      DataFileRecord(SamplerDataFile(options.mainparams, options.extraparams));
  std::vector<std::string> commands;
  std::vector<size_t> todo;
  int completed = 0, changed = 0, redo_failed = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    commands.push_back(RunCommandLine(workdir, program, runs[i]));
    RunState state =
        one ? RunState::Missing : ReadRunState(runs[i].dir, commands[i], parameters);
    if (state == RunState::Completed) {
      ++completed;
      continue;
    }
    if (state == RunState::Changed) ++changed;
    if (state == RunState::Failed || state == RunState::Interrupted) ++redo_failed;
    todo.push_back(i);
  }
  // The longest runs (largest K) first, so that none of them is left to run alone at the end.
  std::stable_sort(todo.begin(), todo.end(),
                   [&](size_t a, size_t b) { return runs[a].k > runs[b].k; });
  const int total = static_cast<int>(runs.size());
  int jobs = std::max(1, options.jobs);
  if (jobs > static_cast<int>(todo.size())) jobs = std::max(1, static_cast<int>(todo.size()));

  if (!one) {
    Message("Sweep in %s: K = %s, %d replicate%s, %d run%s, base seed %u\n",
            options.folder.c_str(),
            options.ks.size() == 1 ? std::to_string(options.ks[0]).c_str()
                                   : (std::to_string(options.ks.front()) + " .. " +
                                      std::to_string(options.ks.back()) + " (" +
                                      std::to_string(options.ks.size()) + " values)")
                                         .c_str(),
            options.replicates, options.replicates == 1 ? "" : "s", total, total == 1 ? "" : "s",
            base);
    Message("%d completed already, %d to run (%d failed or interrupted before, %d with a "
            "changed command or parameter file), %d at a time%s\n",
            completed, static_cast<int>(todo.size()), redo_failed, changed, jobs,
            options.threads > 1 ? (", " + std::to_string(options.threads) + " threads each").c_str()
                                : "");
    fflush(StandardOutput());
  }

  // Signals are taken synchronously: blocked here, waited for in the loop, restored in the
  // children before they start the program.
  sigset_t wait_set, old_mask;
  sigemptyset(&wait_set);
  for (int s : {SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaddset(&wait_set, s);
  sigprocmask(SIG_BLOCK, &wait_set, &old_mask);

  ProgressLine progress;
  progress.enabled = !one;
  progress.terminal = isatty(2) != 0;
  auto start = std::chrono::steady_clock::now();
  std::vector<Slot> slots;
  std::vector<size_t> failures;  // indices of the failed runs
  size_t next = 0;
  int finished_now = 0, failed = 0, done = completed, stop_signal = 0;
  bool unwritten = false;  // a file of the sweep could not be written

  std::vector<RunWork> finished_work;  // the runs of this session that completed
  auto show = [&]() {
    int remaining = static_cast<int>(todo.size()) - finished_now;
    // From the progress rows of the running runs and the length of the finished ones; before
    // any row, from the finished runs alone.
    std::vector<RunWork> started = finished_work;
    for (Slot& slot : slots) {
      const SweepRun& run = runs[slot.run];
      RunWork w;
      w.k = run.k;
      w.seconds = Seconds(slot.started);
      int64_t total_here = slot.total;
      std::string head = total_here > 0 ? "" : HeadOf(run.dir + "/stdout", 16384);
      // The end of the output (a row is followed by up to UPDATEFREQ lines of likelihoods
      // when those are printed); the last row seen stays when the end holds none.
      ParseRunProgress(head, TailLines(run.dir + "/stdout", 2000), total_here, w.done);
      w.done = std::max(w.done, slot.done);
      slot.done = w.done;
      slot.total = total_here;
      w.total = total_here;
      started.push_back(w);
    }
    std::vector<int> waiting;
    for (size_t p = next; p < todo.size(); ++p) waiting.push_back(runs[todo[p]].k);
    int64_t left = EstimateLeftFromRows(started, waiting, jobs);
    if (left < 0) left = EstimateLeft(finished_now, remaining, Seconds(start));
    progress.Show(FormatProgress(done, total, static_cast<int>(slots.size()), failed,
                                 Seconds(start), left));
  };
  auto report_failure = [&](size_t i, const std::string& why) {
    const SweepRun& run = runs[i];
    progress.Clear();
    std::string text = "K" + std::to_string(run.k) + " rep" + std::to_string(run.rep) +
                       " failed (" + why + ").";
    std::string out_tail = FailureExcerpt(run.dir + "/stdout");
    std::string err_tail = FailureExcerpt(run.dir + "/stderr");
    if (!Indented(out_tail).empty()) text += " The end of " + run.dir + "/stdout:\n" + Indented(out_tail);
    else text += "\n";
    // The run writes its fatal message on both streams: it is shown once.
    if (!Indented(err_tail).empty() && Indented(out_tail).find(Indented(err_tail)) == std::string::npos)
      text += "The end of " + run.dir + "/stderr:\n" + Indented(err_tail);
    FMessage(stderr, "%s", text.c_str());
    failures.push_back(i);
  };

  show();
  for (;;) {
    while (!stop_signal && static_cast<int>(slots.size()) < jobs && next < todo.size()) {
      size_t i = todo[next++];
      std::string why;
      pid_t pid = StartRun(runs[i], program, commands[i], parameters, old_mask, why);
      if (pid < 0) {
        ++failed;
        ++finished_now;
        report_failure(i, why);
        continue;
      }
      slots.push_back({pid, i, false, std::chrono::steady_clock::now(), 0, 0});
      show();
    }
    if (slots.empty() && (stop_signal || next >= todo.size())) break;

    timespec tick = {1, 0};
    siginfo_t info;
    int sig = sigtimedwait(&wait_set, &info, &tick);
    if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP) {
      // First signal: ask the runs to stop; another one: stop them outright.
      int how = stop_signal ? SIGKILL : SIGTERM;
      if (!stop_signal) {
        stop_signal = sig;
        progress.Clear();
        if (!one)
          FMessage(stderr, "\nquorven-sweep: stopping %d running run%s; finished runs are "
                   "kept\n", static_cast<int>(slots.size()), slots.size() == 1 ? "" : "s");
      }
      for (Slot& s : slots) {
        kill(-s.pid, how);
        s.signalled = true;
      }
    }
    // Reap every run that has ended.
    int wstatus = 0;
    pid_t pid;
    while ((pid = waitpid(-1, &wstatus, WNOHANG)) > 0) {
      for (size_t s = 0; s < slots.size(); ++s) {
        if (slots[s].pid != pid) continue;
        const size_t i = slots[s].run;
        const SweepRun& run = runs[i];
        std::string status = DescribeStatus(wstatus);
        if (slots[s].signalled && status != "exit 0") status = "interrupted";
        if (status == "exit 0") {
          RunWork w;
          w.k = run.k;
          w.seconds = Seconds(slots[s].started);
          int64_t done_rows = 0;
          w.total = slots[s].total;
          ParseRunProgress(w.total > 0 ? "" : HeadOf(run.dir + "/stdout", 16384), "", w.total,
                           done_rows);
          w.done = w.total;
          w.finished = true;
          finished_work.push_back(w);
        }
        slots.erase(slots.begin() + static_cast<long>(s));
        if (!WriteStatus(run.dir, status)) {
          progress.Clear();
          FMessage(stderr, "quorven-sweep: cannot write %s/status\n", run.dir.c_str());
          unwritten = true;
        }
        ++finished_now;
        if (status == "interrupted") {
          // Not a failure: the next sweep on this folder redoes it.
        } else if (status != "exit 0") {
          ++failed;
          report_failure(i, status.rfind("exit ", 0) == 0
                                  ? "exit status " + status.substr(5)
                                  : "killed by signal " + status.substr(7));
        } else if (ReadRunState(run.dir, commands[i], parameters) != RunState::Completed) {
          ++failed;
          report_failure(i, "exit status 0 but no results file " + run.dir + "/" +
                                  RUN_OUTFILE + "_f");
        } else {
          ++done;
        }
        break;
      }
    }
    show();
  }
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  progress.Clear();
  if (!one && progress.terminal) FMessage(stderr, "%s\n", progress.last.c_str());
  if (lock_fd >= 0) close(lock_fd);

  if (stop_signal) {
    if (!one)
      Message("Sweep stopped: %d of %d runs completed; run the same command again to finish "
              "it.\n", done, total);
    return 128 + stop_signal;
  }
  if (!one) {
    Message("Sweep finished: %d of %d runs completed, %d failed%s\n", done, total, failed,
            failures.empty() ? "" : ":");
    std::sort(failures.begin(), failures.end());
    for (size_t i : failures) Message("  K%d rep%d\n", runs[i].k, runs[i].rep);
    fflush(StandardOutput());
    // A summary that could not be written (or any file of it) fails the sweep as a failed run
    // does: its status must not say that everything is in place.
    SummaryOptions summary = options.summary;
    RememberSummaryOptions(options.folder, summary);
    bool summary_unwritten = false;
    SummarizeSweep(options.folder, summary, &summary_unwritten);
    if (summary_unwritten) unwritten = true;
  }
  return failed > 0 || unwritten ? 1 : 0;
}
