// quorven-sweep as a program: a tiny sweep of the bundled example, failures, interruption and
// resumption, reproduction of a run from its recorded command, and the workflow export.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

#include "support/support.h"
#include "sweep/sweep.h"

namespace {

const std::string kSweep = QUORVEN_SWEEP_BINARY;

int CountLines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

ino_t Inode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// The -S word of a recorded command.
std::string SeedOf(const std::string& command) {
  std::vector<std::string> w = ShellWords(command);
  for (size_t p = 0; p + 1 < w.size(); ++p)
    if (w[p] == "-S") return w[p + 1];
  return "";
}

// The bundled example with short chains: its data and parameter files, the extra file
// followed by shorter BURNIN and NUMREPS (the example sets RANDOMIZE 0, which the sweep turns
// on for its runs).
class SweepRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir();
    std::string ex = std::string(QUORVEN_SOURCE_DIR) + "/examples/";
    WriteFile(dir_ + "/data.txt", ReadFileText(ex + "data.txt"));
    WriteFile(dir_ + "/mainparams", ReadFileText(ex + "mainparams"));
    WriteFile(dir_ + "/extraparams", ReadFileText(ex + "extraparams") +
                                         "\n#define BURNIN 100\n#define NUMREPS 200\n"
                                         "#define UPDATEFREQ 100\n");
  }
  std::string Run(int k, int rep, const std::string& folder = "sweep") const {
    return dir_ + "/" + folder + "/K" + std::to_string(k) + "/rep" + std::to_string(rep);
  }
  std::string dir_;
};

TEST_F(SweepRun, TinySweepMakesEveryRunWithItsOwnSeedAndRepeatsFromTheRecordedCommand) {
  RunResult r = RunProgram(dir_, {"-K", "1:3", "-r", "2", "-j", "3", "-S", "2024"}, kSweep);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(ReadFileText(dir_ + "/sweep/seed"), "2024\n");
  std::set<std::string> seeds;
  for (int k = 1; k <= 3; ++k) {
    for (int rep = 1; rep <= 2; ++rep) {
      std::string run = Run(k, rep);
      SCOPED_TRACE(run);
      EXPECT_EQ(ReadFileText(run + "/status"), "exit 0\n");
      std::string command = ReadFileText(run + "/command");
      std::string seed = SeedOf(command);
      EXPECT_EQ(seed, std::to_string(DeriveSeed(2024, k, rep)));
      seeds.insert(seed);
      std::vector<std::string> w = ShellWords(command);
      ASSERT_GE(w.size(), 4u);
      EXPECT_EQ(std::vector<std::string>(w.begin() + 4, w.end()),
                (std::vector<std::string>{"-m", "mainparams", "-e", "sweep/sweep_extraparams",
                                          "-K", std::to_string(k), "-o",
                                          "sweep/K" + std::to_string(k) + "/rep" +
                                              std::to_string(rep) + "/results",
                                          "-S", seed, "-q", "1", ">",
                                          "sweep/K" + std::to_string(k) + "/rep" +
                                              std::to_string(rep) + "/stdout",
                                          "2>",
                                          "sweep/K" + std::to_string(k) + "/rep" +
                                              std::to_string(rep) + "/stderr"}));
      // The run used the seed it was given, and the K of its folder.
      EXPECT_NE(ReadFileText(run + "/stdout").find("Random seed: " + seed + "\n"),
                std::string::npos);
      EXPECT_NE(ReadFileText(run + "/results_f").find("   " + std::to_string(k) +
                                                      " populations assumed\n"),
                std::string::npos);
    }
  }
  EXPECT_EQ(seeds.size(), 6u);
  // Replicates of one K differ (their seeds were used).
  EXPECT_NE(ReadFileText(Run(2, 1) + "/results_f"), ReadFileText(Run(2, 2) + "/results_f"));

  // The recorded command repeats the run byte for byte.
  std::string results = ReadFileText(Run(2, 1) + "/results_f");
  std::string out = ReadFileText(Run(2, 1) + "/stdout");
  unlink((Run(2, 1) + "/results_f").c_str());
  unlink((Run(2, 1) + "/stdout").c_str());
  RunResult again = RunProgram("/", {"-c", ReadFileText(Run(2, 1) + "/command")}, "/bin/sh");
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(ReadFileText(Run(2, 1) + "/results_f"), results);
  EXPECT_EQ(ReadFileText(Run(2, 1) + "/stdout"), out);

  // Started again, nothing is redone.
  ino_t before = Inode(Run(1, 2) + "/results_f");
  RunResult second = RunProgram(dir_, {"-K", "1:3", "-r", "2", "-S", "2024"}, kSweep);
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_NE(second.out.find("6 completed already, 0 to run"), std::string::npos) << second.out;
  EXPECT_EQ(Inode(Run(1, 2) + "/results_f"), before);

  // Without -S the folder's base seed is kept, so the runs stay completed.
  RunResult third = RunProgram(dir_, {"-K", "1:3", "-r", "2"}, kSweep);
  EXPECT_NE(third.out.find("6 completed already, 0 to run"), std::string::npos) << third.out;

  // The summary lists every run with its seed and the estimate of its results file.
  std::string lnpd = ReadFileText(dir_ + "/sweep/lnpd.tsv");
  EXPECT_EQ(CountLines(lnpd), 7) << lnpd;
  size_t at = results.find("Estimated Ln Prob of Data   = ");
  ASSERT_NE(at, std::string::npos);
  std::string estimate = results.substr(at + 30, results.find('\n', at) - at - 30);
  EXPECT_NE(lnpd.find("2\t1\t" + SeedOf(ReadFileText(Run(2, 1) + "/command")) + "\t" + estimate +
                      "\t"),
            std::string::npos)
      << lnpd;
}

// The sampler itself (after a line that sets QUORVEN), given K = 0, which it refuses, in place
// of K = 1.
const char* kFailAtOne = R"(prev=""
for a in "$@"; do
  if [ "$prev" = -K ] && [ "$a" = 1 ]; then a=0; fi
  set -- "$@" "$a"
  shift
  prev="$a"
done
exec "$QUORVEN" "$@"
)";

TEST_F(SweepRun, AFailedRunIsReportedAndTheOthersFinish) {
  WriteFile(dir_ + "/fail.sh", std::string("#!/bin/sh\nQUORVEN='") + QUORVEN_BINARY + "'\n" +
                                   kFailAtOne);
  chmod((dir_ + "/fail.sh").c_str(), 0755);
  std::vector<std::string> args = {"-K", "1:3", "-r", "2", "-j", "2", "-S", "1",
                                   "--quorven", dir_ + "/fail.sh"};
  RunResult r = RunProgram(dir_, args, kSweep);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("K1 rep1 failed (exit status 1). The end of sweep/K1/rep1/stdout:\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("    Exiting the program due to error(s) listed above.\n"),
            std::string::npos)
      << r.err;
  // The cause is named, and the message that the run wrote on both of its streams is shown
  // once for each of the two failed runs.
  EXPECT_NE(r.err.find("    MAXPOPS is 0: the number of clusters must be at least 1\n"),
            std::string::npos)
      << r.err;
  size_t shown = 0;
  for (size_t at = r.err.find("Exiting the program"); at != std::string::npos;
       at = r.err.find("Exiting the program", at + 1))
    ++shown;
  EXPECT_EQ(shown, 2u) << r.err;
  EXPECT_NE(r.out.find("Sweep finished: 4 of 6 runs completed, 2 failed:\n  K1 rep1\n  K1 rep2\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(ReadFileText(Run(1, 1) + "/status"), "exit 1\n");
  for (int k = 2; k <= 3; ++k)
    for (int rep = 1; rep <= 2; ++rep) {
      EXPECT_EQ(ReadFileText(Run(k, rep) + "/status"), "exit 0\n");
      EXPECT_TRUE(FileExists(Run(k, rep) + "/results_f"));
    }
  // Started again, only the failed runs are redone.
  RunResult again = RunProgram(dir_, args, kSweep);
  EXPECT_NE(again.out.find("4 completed already, 2 to run (2 failed or interrupted before"),
            std::string::npos)
      << again.out;
}

// A data file that is a device or a pipe is not read for the record of the runs (it would
// never end): the runs start, refuse it with their message, and the sweep ends soon with 1.
TEST_F(SweepRun, DataFileThatIsNoRegularFileFailsTheRunsSoon) {
  ASSERT_EQ(mkfifo((dir_ + "/pipe").c_str(), 0644), 0);
  const std::string extra = ReadFileText(dir_ + "/extraparams");
  for (const char* data : {"/dev/zero", "pipe"}) {
    WriteFile(dir_ + "/extraparams", extra + "\n#define INFILE " + data + "\n");
    const std::string folder = data[0] == '/' ? "device" : "pipe_sweep";
    const RunResult r = RunProgram(dir_, {"-K", "2", "-S", "1", "-o", folder}, kSweep, 30);
    EXPECT_EQ(r.status, 1) << data << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find("Sweep finished: 0 of 1 runs completed, 1 failed:\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find(std::string("Unable to open the file ") + data + "."), std::string::npos)
        << r.err;
  }
  WriteFile(dir_ + "/extraparams", extra);
}

// A file of the sweep that could not be written (here the summary page, whose name a folder
// holds) fails the sweep with status 1, as a failed run does, though every run completed.
TEST_F(SweepRun, AFileThatCouldNotBeWrittenFailsTheSweep) {
  ASSERT_EQ(system(("mkdir -p " + dir_ + "/sweep/summary.html/in-the-way").c_str()), 0);
  const RunResult r = RunProgram(dir_, {"-K", "1", "-S", "1"}, kSweep, 60);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("Sweep finished: 1 of 1 runs completed, 0 failed\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("quorven-sweep: cannot write sweep/summary.html\n"), std::string::npos)
      << r.err;
  EXPECT_TRUE(FileExists(Run(1, 1) + "/results_f"));
  // The summary alone says the same.
  const RunResult again = RunProgram(dir_, {"--summarize", "sweep"}, kSweep, 60);
  EXPECT_EQ(again.status, 1) << again.out << again.err;
  EXPECT_NE(again.err.find("quorven-sweep: cannot write sweep/summary.html\n"), std::string::npos)
      << again.err;
}

// Standard output that cannot be written (a full disk) fails the sweep's texts, and the
// simulator's, said on standard error.
TEST_F(SweepRun, LostStandardOutputFails) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full on this machine";
  const struct {
    std::string binary, word;
  } cases[] = {{kSweep, "--help"}, {kSweep, "--version"}, {QUORVEN_SIM_BINARY, "--help"}};
  for (const auto& c : cases) {
    const RunResult r =
        RunProgram(dir_, {"-c", "exec \"$0\" \"$1\" > /dev/full", c.binary, c.word}, "/bin/sh");
    EXPECT_EQ(r.status, 1) << c.binary << " " << c.word;
    EXPECT_EQ(r.err,
              "Error: the standard output could not be written completely; what was printed "
              "there is lost\n")
        << c.binary << " " << c.word;
  }
}

TEST_F(SweepRun, BadStartsAreRefusedBeforeAnyRun) {
  RunResult r = RunProgram(dir_, {"-K", "1:2", "-m", "nothere"}, kSweep);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("quorven-sweep: cannot read the parameter file \"nothere\""),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(FileExists(dir_ + "/sweep"));
  RunResult bad = RunProgram(dir_, {"-K", "1:x"}, kSweep);
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("quorven-sweep: -K: \"1:x\""), std::string::npos) << bad.err;
}

// Starts the sweep refuses, each with its message on standard error, its status, soon, and
// without a sweep folder or any run: a table of what the sweep's own checks and the sampler's
// parameter reader find in the files before anything runs.
TEST_F(SweepRun, BadStartsTable) {
  struct Case {
    const char* name;
    std::string extra;  // appended to the extra parameter file
    std::vector<std::string> args;
    int status;
    std::string err;  // a part of standard error
  };
  const std::vector<Case> cases = {
      {"value that holds no number", "#define NUMREPS abc\n", {"-K", "1:2"}, 1,
       "quorven-sweep: the sampler refuses the parameter files: the value of NUMREPS, \"abc\", "
       "is not a whole number\n"},
      {"real value that holds no number", "#define ALPHA abc\n", {"-K", "2"}, 1,
       "quorven-sweep: the sampler refuses the parameter files: the value of ALPHA, \"abc\", is "
       "not a number\n"},
      // Input files that are not regular files: refused before anything is read from them.
      {"folder as parameter file", "", {"-K", "2", "-e", "."}, 1,
       "quorven-sweep: cannot read the parameter file \".\": it is a folder\n"},
      {"pipe as population names", "", {"-K", "2", "--popnames", "pipe"}, 1,
       "quorven-sweep: cannot read the population names file \"pipe\": it is a pipe, not a "
       "regular file\n"},
      {"device as population names", "", {"-K", "2", "--popnames", "/dev/zero"}, 1,
       "quorven-sweep: cannot read the population names file \"/dev/zero\": it is a device, not "
       "a regular file\n"},
      {"folder as population names", "", {"-K", "2", "--popnames", "."}, 1,
       "quorven-sweep: cannot read the population names file \".\": it is a folder\n"},
  };
  ASSERT_EQ(mkfifo((dir_ + "/pipe").c_str(), 0644), 0);
  const std::string extra = ReadFileText(dir_ + "/extraparams");
  for (const Case& c : cases) {
    WriteFile(dir_ + "/extraparams", extra + c.extra);
    const RunResult r = RunProgram(dir_, c.args, kSweep, 30);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_FALSE(FileExists(dir_ + "/sweep")) << c.name;
  }
  WriteFile(dir_ + "/extraparams", extra);
}

// A stand-in for the sampler that records every start and, for K = 1 while the file "hang"
// exists, waits to be stopped instead of writing its results file.
const char* kFakeSampler = R"(#!/bin/sh
out=""
k=""
while [ $# -gt 1 ]; do
  case "$1" in
    -o) out="$2" ;;
    -K) k="$2" ;;
  esac
  shift
done
echo "start K$k" >> starts.log
if [ "$k" = 1 ] && [ -e hang ]; then
  echo $$ > hang.pid
  exec sleep 60
fi
echo "results" > "${out}_f"
)";

TEST_F(SweepRun, InterruptedSweepKeepsFinishedRunsAndCompletesWhenStartedAgain) {
  WriteFile(dir_ + "/fake.sh", kFakeSampler);
  chmod((dir_ + "/fake.sh").c_str(), 0755);
  WriteFile(dir_ + "/hang", "");
  std::vector<std::string> args = {"-K", "1:3", "-r", "2", "-j", "1", "-S", "5",
                                   "--quorven", dir_ + "/fake.sh"};

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir_.c_str()) != 0) _exit(126);
    int o = open("sweep.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open("sweep.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<char*> argv = {const_cast<char*>(kSweep.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    alarm(60);
    execv(kSweep.c_str(), argv.data());
    _exit(127);
  }
  // The largest K starts first: wait until the fifth run (K1 rep1) hangs, then press Ctrl-C.
  for (int t = 0; t < 3000 && !FileExists(dir_ + "/hang.pid"); ++t)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(FileExists(dir_ + "/hang.pid")) << ReadFileText(dir_ + "/sweep.err");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  pid_t hung = std::atoi(ReadFileText(dir_ + "/hang.pid").c_str());
  ASSERT_GT(hung, 0);
  kill(pid, SIGINT);
  int wstatus = 0;
  ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 128 + SIGINT);
  EXPECT_NE(kill(hung, 0), 0) << "the running run was not stopped";
  EXPECT_EQ(CountLines(ReadFileText(dir_ + "/starts.log")), 5);
  EXPECT_EQ(ReadFileText(Run(1, 1) + "/status"), "interrupted\n");
  EXPECT_FALSE(FileExists(Run(1, 2)));
  EXPECT_NE(ReadFileText(dir_ + "/sweep.out").find("Sweep stopped: 4 of 6 runs completed"),
            std::string::npos)
      << ReadFileText(dir_ + "/sweep.out");
  ino_t finished = Inode(Run(2, 2) + "/results_f");
  ASSERT_NE(finished, 0u);
  for (int k = 2; k <= 3; ++k)
    for (int rep = 1; rep <= 2; ++rep) EXPECT_EQ(ReadFileText(Run(k, rep) + "/status"), "exit 0\n");

  // Started again, it runs only the two runs of K = 1.
  unlink((dir_ + "/hang").c_str());
  RunResult again = RunProgram(dir_, args, kSweep);
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("4 completed already, 2 to run (1 failed or interrupted before"),
            std::string::npos)
      << again.out;
  EXPECT_EQ(ReadFileText(dir_ + "/starts.log"),
            "start K3\nstart K3\nstart K2\nstart K2\nstart K1\nstart K1\nstart K1\n");
  EXPECT_EQ(Inode(Run(2, 2) + "/results_f"), finished);
  EXPECT_EQ(ReadFileText(Run(1, 1) + "/status"), "exit 0\n");
  EXPECT_EQ(ReadFileText(Run(1, 2) + "/status"), "exit 0\n");
}

// Runs made with other settings are not taken as completed: after NUMREPS changed in mainparams
// the same command redoes every run; unchanged files keep them.
TEST_F(SweepRun, ResumedAfterAParameterFileChangedRedoesTheRuns) {
  WriteFile(dir_ + "/fake.sh", kFakeSampler);
  chmod((dir_ + "/fake.sh").c_str(), 0755);
  std::vector<std::string> args = {"-K", "1:2", "-r", "2", "-S", "5", "--quorven", dir_ + "/fake.sh"};
  RunResult first = RunProgram(dir_, args, kSweep);
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  RunResult same = RunProgram(dir_, args, kSweep);
  EXPECT_NE(same.out.find("4 completed already, 0 to run"), std::string::npos) << same.out;
  // The data file counts as well: data edited in place are other data.
  struct Edit {
    const char* file;
    const char* added;
    const char* recorded;  // what the new record of the runs holds
  } edits[] = {{"mainparams", "\n#define NUMREPS 500\n", "\n#define NUMREPS 500\n"},
               {"extraparams", "\n#define BURNIN 7\n", "\n#define BURNIN 7\n"},
               {"data.txt", "\n", "=== data file data.txt ("}};
  for (const Edit& e : edits) {
    WriteFile(dir_ + "/" + e.file, ReadFileText(dir_ + "/" + e.file) + e.added);
    RunResult again = RunProgram(dir_, args, kSweep);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("0 completed already, 4 to run (0 failed or interrupted before, 4 "
                             "with a changed command or parameter file)"),
              std::string::npos)
        << e.file << ": " << again.out;
    EXPECT_NE(ReadFileText(Run(2, 1) + "/parameters").find(e.recorded), std::string::npos);
  }
  EXPECT_EQ(CountLines(ReadFileText(dir_ + "/starts.log")), 16);
}

// The runs at a time follow the cores the sweep may use (its CPU affinity), not the machine's.
TEST_F(SweepRun, RunsAtATimeFollowTheAffinityAndThreadsReachEachRun) {
  if (!FileExists("/usr/bin/taskset")) GTEST_SKIP() << "no taskset";
  WriteFile(dir_ + "/fake.sh", kFakeSampler);
  chmod((dir_ + "/fake.sh").c_str(), 0755);
  struct Case {
    std::vector<std::string> extra;
    const char* said;
    const char* threads_word;  // in each run's command, or empty
  } cases[] = {
      {{}, "4 to run (0 failed or interrupted before, 0 with a changed command or parameter file), "
           "2 at a time\n", ""},
      // Other threads give the same results: the runs stay completed.
      {{"-t", "2"}, "4 completed already, 0 to run", ""},
      {{"-j", "3", "-o", "other"}, "3 runs at a time x 1 thread would need 3 cores, and the sweep "
                                   "may use 2: 2 at a time\n", ""},
      {{"-t", "2", "-o", "third"}, "1 at a time, 2 threads each\n", " -T 2 "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-c", "0-1", kSweep, "-K", "1:4", "-S", "3",
                                     "--quorven", dir_ + "/fake.sh"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunResult r = RunProgram(dir_, args, "/usr/bin/taskset");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    if (*c.threads_word) {
      EXPECT_NE(ReadFileText(dir_ + "/third/K4/rep1/command").find(c.threads_word),
                std::string::npos);
    }
  }
  EXPECT_EQ(ReadFileText(dir_ + "/sweep/K1/rep1/command").find(" -T "), std::string::npos);
}

TEST_F(SweepRun, SecondSweepOnTheSameFolderIsRefusedWhileTheFirstRuns) {
  // The folder's lock is held by a process that keeps it open.
  ASSERT_TRUE(MakeFolders(dir_ + "/sweep"));
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    int fd = open((dir_ + "/sweep/lock").c_str(), O_RDWR | O_CREAT, 0644);
    struct flock lk = {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    fcntl(fd, F_SETLKW, &lk);
    WriteFile(dir_ + "/locked", "");
    sleep(30);
    _exit(0);
  }
  for (int t = 0; t < 1000 && !FileExists(dir_ + "/locked"); ++t)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  RunResult r = RunProgram(dir_, {"-K", "1", "-S", "1"}, kSweep);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("another sweep is running in sweep"), std::string::npos) << r.err;
  EXPECT_FALSE(FileExists(Run(1, 1)));
}

// A single run of the folder (as a workflow starts them) is refused while a sweep holds the
// folder, which may be writing the same run; beside another single run it goes ahead.
TEST_F(SweepRun, SingleRunIsRefusedWhileASweepRunsAndSharesTheFolderWithOthers) {
  ASSERT_TRUE(MakeFolders(dir_ + "/sweep"));
  for (const short held : {short{F_WRLCK}, short{F_RDLCK}}) {
    pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
      int fd = open((dir_ + "/sweep/lock").c_str(), O_RDWR | O_CREAT, 0644);
      struct flock lk = {};
      lk.l_type = held;
      lk.l_whence = SEEK_SET;
      fcntl(fd, F_SETLKW, &lk);
      WriteFile(dir_ + "/locked", "");
      sleep(30);
      _exit(0);
    }
    for (int t = 0; t < 1000 && !FileExists(dir_ + "/locked"); ++t)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    RunResult r = RunProgram(dir_, {"-K", "1", "-S", "1", "--run-one", "1", "1"}, kSweep, 60);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    unlink((dir_ + "/locked").c_str());
    if (held == F_WRLCK) {
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find("quorven-sweep: a sweep is running in sweep, whose runs are its own"),
                std::string::npos)
          << r.err;
      EXPECT_FALSE(FileExists(Run(1, 1) + "/results_f"));
    } else {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_TRUE(FileExists(Run(1, 1) + "/results_f"));
    }
  }
}

TEST_F(SweepRun, SnakemakeWorkflowRunsTheSameSweepToTheSameResults) {
  std::string snakemake = FindSampler("snakemake");
  if (snakemake.empty()) {
    if (std::getenv("CI")) FAIL() << "snakemake must be installed in CI (.ci/run installs it)";
    GTEST_SKIP() << "snakemake is not installed (apt-get install snakemake): the workflow "
                    "export is not run";
  }
  RunResult local = RunProgram(dir_, {"-K", "1:3", "-r", "2", "-S", "31", "-o", "local"}, kSweep);
  ASSERT_EQ(local.status, 0) << local.out << local.err;
  RunResult wrote = RunProgram(dir_, {"-K", "1:3", "-r", "2", "-S", "31", "--snakefile", "wf"},
                               kSweep);
  ASSERT_EQ(wrote.status, 0) << wrote.out << wrote.err;
  EXPECT_TRUE(FileExists(dir_ + "/wf/Snakefile"));
  EXPECT_NE(ReadFileText(dir_ + "/wf/config.yaml").find("K: [1, 2, 3]\nreplicates: 2\n"),
            std::string::npos);
  // Run from elsewhere: the workflow works in its own folder.
  RunResult run = RunProgram("/", {"-s", dir_ + "/wf/Snakefile", "--cores", "2", "--quiet"},
                             snakemake, 300);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  for (int k = 1; k <= 3; ++k) {
    for (int rep = 1; rep <= 2; ++rep) {
      SCOPED_TRACE(Run(k, rep, "wf"));
      std::string a = ReadFileText(Run(k, rep, "local") + "/results_f");
      std::string b = ReadFileText(Run(k, rep, "wf") + "/results_f");
      ASSERT_FALSE(b.empty());
      // The same run: the files differ only where they name their folder.
      EXPECT_TRUE(b == Replace(a, "local/", "wf/")) << "the results files differ";
      EXPECT_EQ(ReadFileText(Run(k, rep, "wf") + "/command"),
                Replace(ReadFileText(Run(k, rep, "local") + "/command"), "local/", "wf/"));
      EXPECT_EQ(ReadFileText(Run(k, rep, "wf") + "/status"), "exit 0\n");
    }
  }
  // The summary is the workflow's last step.
  EXPECT_EQ(Replace(ReadFileText(dir_ + "/wf/lnpd.tsv"), "wf/", "local/"),
            ReadFileText(dir_ + "/local/lnpd.tsv"));
  EXPECT_TRUE(FileExists(dir_ + "/wf/deltak.tsv"));

  // Threads per run: each job asks the engine for them and passes what it got to its run, so
  // an engine with fewer cores gives fewer.
  WriteFile(dir_ + "/fake.sh", kFakeSampler);
  chmod((dir_ + "/fake.sh").c_str(), 0755);
  struct Case {
    const char* cores;
    const char* folder;
    bool threads_given;
  } cases[] = {{"2", "wf2", true}, {"1", "wf1", false}};
  for (const Case& c : cases) {
    RunResult t = RunProgram(dir_, {"-K", "1:2", "-t", "2", "-S", "1", "--quorven",
                                    dir_ + "/fake.sh", "--snakefile", c.folder},
                             kSweep);
    ASSERT_EQ(t.status, 0) << t.err;
    EXPECT_NE(ReadFileText(dir_ + "/" + c.folder + "/config.yaml").find("\nthreads: 2\n"),
              std::string::npos);
    RunResult ran = RunProgram("/", {"-s", dir_ + "/" + c.folder + "/Snakefile", "--cores",
                                     c.cores, "--quiet"},
                               snakemake, 300);
    // (The stand-in's results files hold no estimates, so only the summary fails.)
    ASSERT_EQ(ReadFileText(dir_ + "/" + c.folder + "/K2/rep1/status"), "exit 0\n")
        << ran.out << ran.err;
    std::string command = ReadFileText(dir_ + "/" + c.folder + "/K2/rep1/command");
    EXPECT_EQ(command.find(" -T 2 ") != std::string::npos, c.threads_given) << command;
  }
}

// The README's example: the bundled example as it is, swept over K = 1:4 with four replicates.
// Its data were drawn with K = 3, and delta K peaks there (at this seed delta K(3) is about
// three times delta K(2); the check is only that it is the largest).
TEST(SweepExample, DeltaKPeaksAtTheTrueK) {
  std::string dir = MakeTempDir();
  std::string ex = std::string(QUORVEN_SOURCE_DIR) + "/examples/";
  for (const char* f : {"data.txt", "mainparams", "extraparams"})
    WriteFile(dir + "/" + f, ReadFileText(ex + f));
  RunResult r = RunProgram(dir, {"-K", "1:4", "-r", "4", "-S", "8"}, kSweep);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Delta K is largest at K = 3.\n"), std::string::npos) << r.out;
  std::string dk = ReadFileText(dir + "/sweep/notes.txt");
  EXPECT_NE(dk.find("deltak.tsv: Delta K is largest at K = 3.\n"), std::string::npos) << dk;
  // The summary's files are all there, one bar per individual in the plot of K = 3.
  for (const char* f : {"lnpd.tsv", "modes.tsv", "individuals.tsv", "K3.Q", "K3.rep4.Q", "K3.svg",
                        "all.svg", "lnpd.svg", "summary.html"})
    EXPECT_TRUE(FileExists(dir + "/sweep/" + f)) << f;
  std::string svg = ReadFileText(dir + "/sweep/K3.svg");
  int bars = 0;
  for (size_t at = svg.find("<g class=\"bar\">"); at != std::string::npos;
       at = svg.find("<g class=\"bar\">", at + 1))
    ++bars;
  EXPECT_EQ(bars, 120);
}

}  // namespace

namespace {

// A VCF of two populations with opposite allele frequencies, converted with a popmap of names
// and long sample names, then swept (K = 1 and 2, two replicates, probability intervals on).
// Gives the folder of the converted data, which holds the sweep folder; empty when the
// converter is not built. With locations the popmap has a third column, the sampling site
// (Ridge for Hill, Bottom for Valley, named in a first line of column names), which the
// converter takes as the location (--location-column site).
std::string ConvertAndSweep(bool locations = false) {
  std::string convert = kSweep.substr(0, kSweep.rfind('/')) + "/quorven-convert";
  if (!FileExists(convert)) return "";
  std::string dir = MakeTempDir();
  const int samples = 8, sites = 30;
  std::string vcf = "##fileformat=VCFv4.2\n##contig=<ID=1>\n"
                    "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
                    "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
  std::string popmap = locations ? "sample\tpopulation\tsite\n" : "";
  for (int s = 0; s < samples; ++s) {
    std::string name = "sample-with-a-long-name-" + std::to_string(s + 1);
    vcf += "\t" + name;
    popmap += name + "\t" + (s < 4 ? "Hill" : "Valley");
    if (locations) popmap += s < 4 ? "\tRidge" : "\tBottom";
    popmap += "\n";
  }
  vcf += "\n";
  for (int l = 0; l < sites; ++l) {
    vcf += "1\t" + std::to_string(1000 * (l + 1)) + "\t.\tA\tG\t.\tPASS\t.\tGT";
    for (int s = 0; s < samples; ++s) {
      // Hill carries A at the even sites and G at the odd ones, Valley the other way round,
      // with one copy in four the other allele.
      bool hill = s < 4, even = l % 2 == 0;
      int a = (hill == even) ? 0 : 1, b = ((s + l) % 4 == 0) ? 1 - a : a;
      vcf += "\t" + std::to_string(a) + "/" + std::to_string(b);
    }
    vcf += "\n";
  }
  WriteFile(dir + "/in.vcf", vcf);
  WriteFile(dir + "/popmap", popmap);
  std::vector<std::string> args = {"--vcf", "in.vcf", "--popmap", "popmap", "--rename", "-o", "conv"};
  if (locations) args.insert(args.end(), {"--location-column", "site"});
  RunResult c = RunProgram(dir, args, convert);
  EXPECT_EQ(c.status, 0) << c.out << c.err;
  std::string conv = dir + "/conv";
  EXPECT_TRUE(FileExists(conv + "/populations.tsv"));
  // A short fixed burn-in in place of the converter's adaptive one.
  WriteFile(conv + "/short", ReadFileText(conv + "/extraparams") +
                                 "\n#define BURNIN 100\n#define NUMREPS 200\n#define UPDATEFREQ 20\n"
                                 "#define ANCESTDIST 1\n#define ADAPTBURNIN 0\n");
  RunResult r = RunProgram(conv, {"-K", "1:2", "-r", "2", "-S", "4", "-e", "short"}, kSweep);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  return conv;
}

TEST(SweepOfConvertedData, ShowsThePopulationAndSampleNames) {
  const std::string conv = ConvertAndSweep();
  if (conv.empty()) GTEST_SKIP() << "quorven-convert is not built (it needs htslib)";
  std::string individuals = ReadFileText(conv + "/sweep/individuals.tsv");
  EXPECT_NE(individuals.find("\tsample-with-a-long-name-1\tHill\n"), std::string::npos) << individuals;
  EXPECT_NE(individuals.find("\tsample-with-a-long-name-8\tValley\n"), std::string::npos) << individuals;
  std::string table = ReadFileText(conv + "/sweep/K2.populations.tsv");
  EXPECT_NE(table.find("\tHill\t4\t"), std::string::npos) << table;
  EXPECT_NE(table.find("\tValley\t4\t"), std::string::npos) << table;
  for (const char* f : {"/sweep/K2.svg", "/sweep/all.svg", "/sweep/summary.html"}) {
    std::string text = ReadFileText(conv + f);
    EXPECT_NE(text.find(">Hill<"), std::string::npos) << f;
    EXPECT_NE(text.find(">Valley<"), std::string::npos) << f;
    EXPECT_NE(text.find("<title>sample-with-a-long-name-3 (Hill): "), std::string::npos) << f;
  }
}

// Converted with the sampling sites as locations, the sweep runs the location prior: the runs
// show r in their progress rows (which the convergence table still reads), and the summary
// has r per run and per K and each location's mean ancestry, by the converter's names.
TEST(SweepOfConvertedData, ReportsTheLocationPriorByTheSitesNames) {
  const std::string conv = ConvertAndSweep(true);
  if (conv.empty()) GTEST_SKIP() << "quorven-convert is not built (it needs htslib)";
  EXPECT_EQ(ReadFileText(conv + "/locations.tsv"), "location\tname\n1\tRidge\n2\tBottom\n");
  EXPECT_NE(ReadFileText(conv + "/sweep/K2/rep1/stdout").find(" LocR "), std::string::npos);
  EXPECT_NE(ReadFileText(conv + "/sweep/convergence.tsv").find("\n2\t2\t"), std::string::npos);
  const std::string lnpd = ReadFileText(conv + "/sweep/lnpd.tsv");
  EXPECT_NE(lnpd.find("\tmean_location_r\tmean_ln_location_r\t"), std::string::npos) << lnpd;
  const std::string dk = ReadFileText(conv + "/sweep/deltak.tsv");
  EXPECT_NE(dk.find("\tmean_location_r\tmean_ln_location_r\n"), std::string::npos) << dk;
  // Two runs of K = 1 and two of K = 2, each with two locations of four samples and K rows.
  const std::string rows = ReadFileText(conv + "/sweep/location_prior.tsv");
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 1 + 2 * 2 * 1 + 2 * 2 * 2) << rows;
  EXPECT_NE(rows.find("\n2\t2\t1\tRidge\t4\t"), std::string::npos) << rows;
  EXPECT_NE(rows.find("\n2\t2\t2\tBottom\t4\t"), std::string::npos) << rows;
  const std::string k2 = ReadFileText(conv + "/sweep/K2.locations.tsv");
  EXPECT_EQ(k2.substr(0, k2.find('\n')),
            "location\tname\tindividuals\truns\teta_1\teta_2\talpha_1\talpha_2");
  EXPECT_NE(k2.find("\n1\tRidge\t4\t"), std::string::npos) << k2;
  EXPECT_NE(k2.find("\n2\tBottom\t4\t"), std::string::npos) << k2;
  EXPECT_NE(ReadFileText(conv + "/sweep/summary.html").find("<td>Bottom</td>"), std::string::npos);
}

// The lines of a text (without their line ends) and the fields of a line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::vector<std::string> Fields(const std::string& line, char separator) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t end = line.find(separator, start);
    out.push_back(line.substr(start, end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

bool IsNumber(const std::string& word) {
  char* end = nullptr;
  strtod(word.c_str(), &end);
  return !word.empty() && *end == '\0';
}

// N lines of k numbers separated by single spaces, nothing else (a Q file's form).
void ExpectQRows(const std::string& text, int n, int k, const std::string& what) {
  const std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), static_cast<size_t>(n)) << what;
  for (const std::string& line : lines) {
    const std::vector<std::string> f = Fields(line, ' ');
    ASSERT_EQ(f.size(), static_cast<size_t>(k)) << what << ": " << line;
    double sum = 0;
    for (const std::string& x : f) {
      EXPECT_TRUE(IsNumber(x)) << what << ": " << line;
      sum += strtod(x.c_str(), nullptr);
    }
    EXPECT_NEAR(sum, 1.0, 1e-5) << what << ": " << line;
  }
}

// Every file for the downstream programs, from a sweep of converted data with a named popmap,
// in the form its reader documents: field counts, order, no heading where none is allowed.
TEST(SweepOfConvertedData, WritesEveryExportInItsReadersForm) {
  const std::string conv = ConvertAndSweep();
  if (conv.empty()) GTEST_SKIP() << "quorven-convert is not built (it needs htslib)";
  const std::string sweep = conv + "/sweep/";
  const int n = 8;
  const std::vector<std::string> sample = [] {
    std::vector<std::string> s;
    for (int i = 1; i <= 8; ++i) s.push_back("sample-with-a-long-name-" + std::to_string(i));
    return s;
  }();
  for (int k : {1, 2}) {
    const std::string K = "K" + std::to_string(k);
    SCOPED_TRACE(K);
    // The labelled table: a heading of plain names, then sample, population, k means, k
    // deviations and 2k interval bounds per individual, in data order.
    const std::vector<std::string> table = Lines(ReadFileText(sweep + K + ".ancestry.tsv"));
    ASSERT_EQ(table.size(), static_cast<size_t>(n + 1));
    std::string heading = "sample\tpopulation";
    for (const char* part : {"cluster_", "sd_", "low_", "high_"})
      for (int a = 1; a <= k; ++a) heading += "\t" + std::string(part) + std::to_string(a);
    EXPECT_EQ(table[0], heading);
    for (int i = 0; i < n; ++i) {
      const std::vector<std::string> f = Fields(table[i + 1], '\t');
      ASSERT_EQ(f.size(), static_cast<size_t>(2 + 4 * k));
      EXPECT_EQ(f[0], sample[i]);
      EXPECT_EQ(f[1], i < 4 ? "Hill" : "Valley");
      for (int a = 0; a < k; ++a) {
        const double q = strtod(f[2 + a].c_str(), nullptr), sd = strtod(f[2 + k + a].c_str(), nullptr);
        const double low = strtod(f[2 + 2 * k + a].c_str(), nullptr);
        const double high = strtod(f[2 + 3 * k + a].c_str(), nullptr);
        EXPECT_TRUE(IsNumber(f[2 + k + a])) << table[i + 1];
        EXPECT_GE(sd, 0.0);
        EXPECT_LE(sd, k == 1 ? 0.0 : 0.5);  // at K = 1 every ancestry is 1
        EXPECT_LE(low, q + 1e-3);
        EXPECT_GE(high, q - 1e-3);
      }
    }
    // Run files, the aligners' combined file and its parameters.
    std::string combined;
    for (int rep = 1; rep <= 2; ++rep) {
      const std::string q = ReadFileText(sweep + K + ".rep" + std::to_string(rep) + ".Q");
      ExpectQRows(q, n, k, K + ".rep" + std::to_string(rep) + ".Q");
      if (rep > 1) combined += "\n\n";
      const std::vector<std::string> rows = Lines(q);
      for (int i = 0; i < n; ++i) combined += std::to_string(i + 1) + ": " + rows[i] + " 1\n";
    }
    EXPECT_EQ(ReadFileText(sweep + K + ".combined.txt"), combined);
    const std::string params = ReadFileText(sweep + K + ".combined.params");
    for (const std::string& line : {std::string("C 8"), std::string("R 2"), "K " + std::to_string(k),
                                    "INDFILE " + K + ".combined.txt"})
      EXPECT_NE(params.find(line + "\n"), std::string::npos) << line;
    // Bar-plot drawing input: "i i (m) group : q1 ... qK" and "group: q1 ... qK count".
    const std::vector<std::string> indivq = Lines(ReadFileText(sweep + K + ".indivq"));
    ASSERT_EQ(indivq.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      const std::vector<std::string> f = Fields(indivq[i], ' ');
      ASSERT_EQ(f.size(), static_cast<size_t>(5 + k)) << indivq[i];
      EXPECT_EQ(f[0], std::to_string(i + 1));
      EXPECT_EQ(f[1], std::to_string(i + 1));
      EXPECT_EQ(f[2], "(0)");
      EXPECT_EQ(f[4], ":");
    }
    const std::vector<std::string> popq = Lines(ReadFileText(sweep + K + ".popq"));
    ASSERT_EQ(popq.size(), 2u);
    for (const std::string& row : popq) {
      const std::vector<std::string> f = Fields(row, ' ');
      ASSERT_EQ(f.size(), static_cast<size_t>(k + 2)) << row;
      EXPECT_EQ(f[0].back(), ':');
      EXPECT_EQ(f.back(), "4");
    }
  }
  // pong: three TAB-separated columns and no heading, the ID with a letter and no "#" or ".",
  // the path relative to the file map; one code without blanks per individual; the codes of
  // the order file are those of the individuals.
  const std::vector<std::string> filemap = Lines(ReadFileText(sweep + "pong.filemap"));
  ASSERT_EQ(filemap.size(), 4u);
  for (const std::string& row : filemap) {
    const std::vector<std::string> f = Fields(row, '\t');
    ASSERT_EQ(f.size(), 3u) << row;
    EXPECT_NE(f[0].find_first_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);
    EXPECT_EQ(f[0].find_first_of("#."), std::string::npos) << f[0];
    EXPECT_TRUE(FileExists(sweep + f[2])) << f[2];
    EXPECT_EQ(f[2].rfind("K" + f[1] + ".", 0), 0u) << row;
  }
  const std::vector<std::string> ind2pop = Lines(ReadFileText(sweep + "pong.ind2pop"));
  ASSERT_EQ(ind2pop.size(), static_cast<size_t>(n));
  std::set<std::string> codes(ind2pop.begin(), ind2pop.end());
  for (const std::string& c : ind2pop) EXPECT_EQ(c.find_first_of(" \t"), std::string::npos);
  std::set<std::string> ordered;
  for (const std::string& row : Lines(ReadFileText(sweep + "pong.poporder"))) {
    const std::vector<std::string> f = Fields(row, '\t');
    ASSERT_EQ(f.size(), 2u);
    ordered.insert(f[0]);
  }
  EXPECT_EQ(ordered, codes);
  // Mode finders: a population per individual, "K lnP" per run, and the archive of archives.
  EXPECT_EQ(Lines(ReadFileText(sweep + "runs.populations.txt")), ind2pop);
  const std::vector<std::string> bestk = Lines(ReadFileText(sweep + "runs.bestk.txt"));
  ASSERT_EQ(bestk.size(), 4u);
  for (size_t r = 0; r < bestk.size(); ++r) {
    const std::vector<std::string> f = Fields(bestk[r], '\t');
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0], r < 2 ? "1" : "2");
    EXPECT_TRUE(IsNumber(f[1]));
  }
  std::string unzip = FileExists("/usr/bin/unzip") ? "/usr/bin/unzip" : "";
  if (!unzip.empty()) {
    ASSERT_EQ(RunProgram(sweep, {"-o", "-q", "runs.zip", "-d", "unpacked"}, unzip).status, 0);
    for (int k : {1, 2}) {
      const std::string K = "K" + std::to_string(k);
      RunResult list = RunProgram(sweep, {"-Z1", "unpacked/" + K + ".zip"}, unzip);
      EXPECT_EQ(list.out, K + "_rep1.Q\n" + K + "_rep2.Q\n");
    }
  }
  // R reads every table with a plain read.delim: no line but the heading is not data.
  for (const char* t : {"lnpd.tsv", "deltak.tsv", "convergence.tsv", "modes.tsv", "warnings.tsv",
                        "K2.ancestry.tsv", "K2.populations.tsv"}) {
    const std::vector<std::string> lines = Lines(ReadFileText(sweep + t));
    ASSERT_FALSE(lines.empty()) << t;
    const size_t columns = Fields(lines[0], '\t').size();
    for (const std::string& line : lines) EXPECT_EQ(Fields(line, '\t').size(), columns) << t << ": " << line;
    EXPECT_EQ(lines[0].find_first_of("()'|#"), std::string::npos) << t << ": " << lines[0];
  }
}

// The options that shaped a summary are used again by the next one of the same folder: the
// sweep's command run again (every run completed) draws the page --summarize drew, and a new
// option replaces its kept value.
TEST(SweepOfConvertedData, SummaryOptionsKeptForTheSameCommandAgain) {
  const std::string conv = ConvertAndSweep();
  if (conv.empty()) GTEST_SKIP() << "quorven-convert is not built (it needs htslib)";
  RunResult s = RunProgram(conv, {"--summarize", "sweep", "--title", "Hill and valley",
                                  "--pop-order", "Valley"},
                           kSweep);
  ASSERT_EQ(s.status, 0) << s.out << s.err;
  const std::vector<std::string> sweep = {"-K", "1:2", "-r", "2", "-S", "4", "-e", "short"};
  RunResult again = RunProgram(conv, sweep, kSweep);
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("4 completed already, 0 to run"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("--pop-order Valley, --title 'Hill and valley'"), std::string::npos)
      << again.out;
  EXPECT_NE(ReadFileText(conv + "/sweep/summary.html").find("<title>Hill and valley</title>"),
            std::string::npos);
  EXPECT_EQ(ReadFileText(conv + "/sweep/pong.poporder").rfind("Valley\t", 0), 0u);
  std::vector<std::string> titled = sweep;
  titled.insert(titled.end(), {"--title", "Two"});
  ASSERT_EQ(RunProgram(conv, titled, kSweep).status, 0);
  EXPECT_NE(ReadFileText(conv + "/sweep/summary.html").find("<title>Two</title>"), std::string::npos);
  EXPECT_EQ(ReadFileText(conv + "/sweep/pong.poporder").rfind("Valley\t", 0), 0u);
}

}  // namespace
