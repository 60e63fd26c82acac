// The K x replicate sweep: many runs of the sampler, each with its own seed, each in its own
// folder, run in parallel on the local cores or written out as a workflow for a cluster engine.
//
// Layout of a sweep folder DIR:
//   DIR/seed                 the base seed from which every run's seed is derived
//   DIR/command              the sweep's own command line (the latest one that ran in DIR)
//   DIR/sweep_extraparams    the extra parameter file with RANDOMIZE on, when the given files
//                            turn it off (see TurnOnRandomize)
//   DIR/lock                 held (fcntl lock) by the sweep running in DIR, if any
//   DIR/summary_options      the options that shaped the last summary (RememberSummaryOptions)
//   DIR/Snakefile, DIR/config.yaml   the same sweep as a workflow (--snakefile)
//   the summary's tables, ancestry files and pictures (sweep/summary.h)
//   DIR/K<k>/rep<r>/         one run (replicates numbered from 1):
//       command              the shell line that reproduces the run exactly
//       stdout, stderr       what the run printed
//       results_f            its final results file (results_q, results_1, ... as asked for)
//       results_qsd          each individual's standard deviations of its ancestry (-q 1)
//       status               "exit N" or "signal N" once the run has ended, "interrupted" when
//                            the sweep stopped it
//       parameters           the contents of both parameter files as the run read them
// A run is completed when its status is "exit 0", its results_f exists, its recorded command
// has the same arguments and working folder as the one the sweep would now give it, and the
// parameter files still hold what it read.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/thread_pool.h"
#include "sweep/summary.h"

constexpr int SWEEP_MAXK = 32767;      // largest K: seeds are derived from K in 15 bits
constexpr int SWEEP_MAXREPS = 65535;   // most replicates: seeds use 16 bits of the replicate
constexpr uint32_t SWEEP_MAXSEED = 2147483647u;  // seeds are ints of the sampler: 0 .. 2^31-1
constexpr const char* RUN_OUTFILE = "results";  // base name of every run's results files
constexpr const char* SWEEP_EXTRAPARAMS = "sweep_extraparams";  // see TurnOnRandomize
constexpr const char* RUN_PARAMETERS = "parameters";  // the parameter files a run read

struct SweepOptions {
  SummaryOptions summary;                  // --popnames, --pop-order, --title, --width
  std::vector<int> ks;                     // the values of K, ascending and distinct
  int replicates = 1;                      // replicates per K, numbered 1 .. replicates
  int jobs = 0;                            // runs at a time; 0: the cores / threads
  int threads = 1;                         // threads of each run (-T of the sampler when > 1)
  std::string mainparams = "mainparams";   // parameter files, as given (relative to workdir)
  std::string extraparams = "extraparams";
  std::string folder = "sweep";            // the sweep folder, as given
  int64_t seed = -1;                       // base seed; -1: the folder's recorded one or drawn
  std::string quorven;                     // the sampler program; empty: found automatically
  bool snakefile = false;                  // --snakefile DIR: write the workflow, run nothing
  bool summarize = false;                  // --summarize DIR: summarise the folder, run nothing
  int run_one_k = -1;                      // --run-one K REP: one run of the sweep
  int run_one_rep = -1;
  bool help = false;
  std::vector<std::string> repeated;       // options given more than once (the last counts)
};

// One planned run.
struct SweepRun {
  int k = 0;
  int rep = 0;
  uint32_t seed = 0;
  std::string dir;                 // folder of the run, relative to the working folder as given
  std::vector<std::string> args;   // the sampler's arguments (after the program name)
};

// ---- Command line (options.cpp) ----

// Parses the words after the program name. False with a one-line message when they are wrong.
bool ParseSweepArgs(const std::vector<std::string>& words, SweepOptions& options,
                    std::string& error);
// "3", "1:8", "1:4,6,8:10": the values of K, sorted, without repeats; each in 1 .. SWEEP_MAXK.
bool ParseKList(const std::string& text, std::vector<int>& ks, std::string& error);
// The usage text.
const char* SweepUsage();

// ---- Seeds (seeds.cpp) ----

// The seed of run (k, rep) of a sweep with the given base seed, in 0 .. SWEEP_MAXSEED. For a
// fixed base, distinct (k, rep) with 0 <= k <= SWEEP_MAXK and 0 <= rep <= SWEEP_MAXREPS always
// get distinct seeds, so replicates never repeat one another; the seed of a run does not depend
// on which other runs the sweep holds.
uint32_t DeriveSeed(uint32_t base, int k, int rep);
// A fresh base seed from the system's entropy source, in 0 .. SWEEP_MAXSEED.
uint32_t DrawBaseSeed();

// ---- Folder layout and commands (layout.cpp) ----

// folder/K<k>/rep<rep>, without a trailing slash (folder's own trailing slashes dropped).
std::string RunFolder(const std::string& folder, int k, int rep);
// A path as a word for the sampler's command line: "./" is put before a relative path that
// begins with "-", which the sampler would take for an option.
std::string SafePathWord(const std::string& path);
// The cores this process may run on: AvailableCores (base/thread_pool.h).
// The runs at a time and the threads of each, kept within the cores: jobs 0 becomes cores /
// threads; jobs x threads above the cores lowers jobs (threads above the cores lowers threads
// to the cores). note says what was lowered (empty when nothing was).
void FitToCores(int cores, int& jobs, int& threads, std::string& note);
// The planned runs, K ascending then replicates ascending.
std::vector<SweepRun> PlanRuns(const SweepOptions& options, uint32_t base);
// The word as the shell reads it back: unchanged when it holds only safe characters,
// otherwise in single quotes.
std::string ShellQuote(const std::string& word);
// Splits a shell line written with ShellQuote into its words (single quotes, backslashes
// outside quotes, blanks between words).
std::vector<std::string> ShellWords(const std::string& line);
// The line recorded in a run's `command` file: change to the working folder, run the program
// with its arguments, standard output and error into the run folder.
std::string RunCommandLine(const std::string& workdir, const std::string& program,
                           const SweepRun& run);
// True when two recorded command lines run the same arguments in the same working folder;
// the program's own path is not compared, so a sweep resumes with a rebuilt program, nor the
// threads of the run (-T), which do not change its results, nor -q, which only adds the file
// of standard deviations (a run recorded without it is summarised without them).
bool SameRunCommand(const std::string& recorded, const std::string& planned);

// ---- State of the runs (state.cpp) ----

enum class RunState { Missing, Completed, Failed, Interrupted, Changed };

// The state of a planned run from what its folder holds; planned_command is the line it would
// be given now (RunCommandLine), planned_parameters what its parameter files hold now
// (ParametersRecord). A finished run whose recorded parameters differ, or that has none, is
// Changed.
RunState ReadRunState(const std::string& run_dir, const std::string& planned_command,
                      const std::string& planned_parameters);
// The record of the parameter files a run reads: each file's name and its whole contents.
std::string ParametersRecord(const std::string& mainparams, const std::string& extraparams);
// The line of that record for the data file the runs read: its name, size and checksum, so
// that a run made from other data is not taken as completed. A record without it (written by
// an earlier version) is compared on its parameter files alone.
constexpr const char* kDataRecordStart = "=== data file ";
std::string DataFileRecord(const std::string& name);
// Writes `status` ("exit N", "signal N" or "interrupted") through a temporary file and a
// rename, so a status is either absent or complete.
bool WriteStatus(const std::string& run_dir, const std::string& status);
// The content of `status` without its line end; empty when there is none.
std::string ReadStatus(const std::string& run_dir);
// Clears the regular files of a run folder (creating the folder and its parents when needed),
// so that nothing of an earlier attempt survives into the new one. False when it cannot.
bool PrepareRunFolder(const std::string& run_dir, std::string& error);
// Writes the whole text under a temporary name, then renames it into place. False on failure.
bool WriteTextFile(const std::string& path, const std::string& text);
// Creates the folder and its parents. False when it cannot.
bool MakeFolders(const std::string& path);
// The last max_lines lines of a file (all of it when shorter), each ended by a line end.
std::string TailLines(const std::string& path, int max_lines);
// Reads or writes the sweep's base seed file DIR/seed. Reading gives -1 when there is none.
int64_t ReadBaseSeed(const std::string& folder);
bool WriteBaseSeed(const std::string& folder, uint32_t base);

// ---- Progress (progress.cpp) ----

// h:mm:ss.
std::string FormatDuration(int64_t seconds);
// The progress line, without a line end:
// "sweep: 5/12 done, 3 running, 1 failed, elapsed 0:01:05, left ~0:02:10"; left_seconds < 0
// shows "left ?" (nothing finished yet to estimate from).
std::string FormatProgress(int done, int total, int running, int failed, int64_t elapsed_seconds,
                           int64_t left_seconds);
// Time left from what finished in this session: the runs not finished yet times the elapsed
// time per finished run; -1 before the first run finishes.
int64_t EstimateLeft(int finished_now, int remaining, int64_t elapsed_seconds);

// One run of this session as the estimate of the time left sees it.
struct RunWork {
  int k = 1;            // clusters of the run
  int64_t done = 0;     // iterations done: those of the last progress row it printed
  int64_t total = 0;    // iterations in all, burn-in included; 0 while not known
  int64_t seconds = 0;  // wall time it has run
  bool finished = false;
};
// Time left from the iteration rows the runs have written: the seconds per iteration of a run
// as a line in K fitted to the started runs (or proportional to K + 1 while they are all of one
// K); each running run finishes at its K's pace, and the waiting runs (their K in the order
// they will start) go to the first of the jobs slots that is free. -1 while no run has written
// a row (or the length of a run is not known).
int64_t EstimateLeftFromRows(const std::vector<RunWork>& started, const std::vector<int>& waiting,
                             int jobs);
// What a run's standard output tells of its progress: the iterations in all, from the line
// "N iterations + M burnin" (0 when absent), and those done, from its last progress row.
void ParseRunProgress(const std::string& head, const std::string& tail, int64_t& total,
                      int64_t& done);

// ---- Running (runner.cpp) ----

// The sampler program: options.quorven when given, else "quorven" beside this executable,
// else the first "quorven" on PATH. Empty when none is found.
std::string FindSampler(const std::string& given);
// The value of RANDOMIZE after the sampler's presets and both parameter files (which must be
// readable), read with the sampler's own parameter reader, its messages held back.
int SamplerRandomize(const std::string& mainparams, const std::string& extraparams);
// The data file (INFILE) the runs read, found the same way.
std::string SamplerDataFile(const std::string& mainparams, const std::string& extraparams);
// The checks made before any run starts: the sampler is found (its path given back), the
// parameter files are readable and the output names fit the sampler's limit. False with a
// one-line message otherwise.
bool CheckSweepStart(const SweepOptions& options, std::string& sampler, std::string& error);
// With RANDOMIZE 0 in the parameter files every replicate would repeat the same chain and the
// seeds would go unused: then the runs read DIR/sweep_extraparams, the extra parameter file
// with RANDOMIZE turned on at its end, and options.extraparams names it. False when that file
// cannot be written.
bool TurnOnRandomize(SweepOptions& options, std::string& error);
// The end of a failed run's output file for the sweep's report: its last 10 lines, after the
// first line that names the cause (a message that begins with "Error", "Can't", "Need to",
// "Unable" or "Warning", or speaks of an error) and the 3 lines after it when those come
// before the last 10: a long message, such as a list of the labels at fault, would otherwise
// push its first sentence out of sight.
std::string FailureExcerpt(const std::string& path);
// Runs the sweep in the current working folder. Gives the exit status of quorven-sweep: 0 when
// every run completed, 1 when some failed or the sweep could not start, 128 + the signal's
// number when it was stopped by SIGINT, SIGTERM or SIGHUP.
int RunSweep(const SweepOptions& options, const std::vector<std::string>& sweep_words);

// ---- Workflow export (snakefile.cpp) ----

// The contents of DIR/Snakefile and DIR/config.yaml for the sweep.
std::string SnakefileText();
std::string WorkflowConfigText(const SweepOptions& options, const std::string& workdir,
                               const std::string& sweep_program, const std::string& sampler,
                               uint32_t base);
// Writes both files into options.folder (and the base seed). Gives the exit status.
int WriteWorkflow(const SweepOptions& options);
