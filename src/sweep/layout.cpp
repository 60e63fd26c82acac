// Folder layout of a sweep and the command lines of its runs.

#include <algorithm>

#include "sweep/sweep.h"

// Trailing slashes go first, so "out" and "out//" both give "out/K3/rep2" for K 3, replicate 2. A
// folder of "/" alone is not emptied.
std::string RunFolder(const std::string& folder, int k, int rep) {
  std::string base = folder;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/K" + std::to_string(k) + "/rep" + std::to_string(rep);
}

// A path that begins with a dash would look like an option to the program that gets it; "./-x"
// names the same file without that reading.
std::string SafePathWord(const std::string& path) {
  if (!path.empty() && path[0] == '-') return "./" + path;
  return path;
}

// The runs come out in the order of options.ks, with replicates 1, 2, ... inside each K. A seed is
// derived from the base, K and replicate number, not from the position in the list, so adding
// another K leaves the arguments of that call unchanged for the runs already planned.
std::vector<SweepRun> PlanRuns(const SweepOptions& options, uint32_t base) {
  std::vector<SweepRun> runs;
  runs.reserve(options.ks.size() * static_cast<size_t>(options.replicates));
  for (int k : options.ks) {
    for (int rep = 1; rep <= options.replicates; ++rep) {
      SweepRun run;
      run.k = k;
      run.rep = rep;
      run.seed = DeriveSeed(base, k, rep);
      run.dir = RunFolder(options.folder, k, rep);
      run.args = {"-m", SafePathWord(options.mainparams),
                  "-e", SafePathWord(options.extraparams),
                  "-K", std::to_string(k),
                  "-o", SafePathWord(run.dir + "/" + RUN_OUTFILE),
                  "-S", std::to_string(run.seed),
                  // Each individual's standard deviations of its ancestry, for the summary.
                  "-q", "1"};
      // A run with one thread carries no -T at all; SameRunCommand drops the option before it
      // compares, so the two forms still match.
      if (options.threads > 1) run.args.insert(run.args.end(), {"-T", std::to_string(options.threads)});
      runs.push_back(run);
    }
  }
  return runs;
}

std::string ShellQuote(const std::string& word) {
  // An empty word must be quoted, or it would vanish from the command line.
  bool plain = !word.empty();
  for (char c : word) {
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '_' || c == '-' || c == '.' || c == '/' || c == ':' || c == '=' ||
                c == '+' || c == ',' || c == '@' || c == '%';
    if (!safe) plain = false;
  }
  if (plain) return word;
  std::string quoted = "'";
  for (char c : word) {
    // No escape works inside single quotes, so a quote closes the string, adds an escaped quote
    // and opens it again: it's becomes 'it'\''s'.
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

// Undoes ShellQuote, and splits a whole command line at unquoted blanks. Operators such as && and
// > get no special treatment and come out as words when blanks surround them; double quotes are
// ordinary characters.
std::vector<std::string> ShellWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  for (size_t p = 0; p < line.size(); ++p) {
    char c = line[p];
    if (quoted) {
      if (c == '\'')
        quoted = false;
      else
        word += c;
    } else if (c == '\'') {
      // Setting in_word here, before any character is read, lets '' yield an empty word.
      quoted = in_word = true;
    } else if (c == '\\' && p + 1 < line.size()) {
      word += line[++p];
      in_word = true;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

// The line starts with the words cd, WORKDIR, &&, PROGRAM. SameRunCommand and DataFolder pick
// words by these positions, so a change of the order must be made there too.
std::string RunCommandLine(const std::string& workdir, const std::string& program,
                           const SweepRun& run) {
  std::string line = "cd " + ShellQuote(workdir) + " && " + ShellQuote(program);
  for (const std::string& a : run.args) line += " " + ShellQuote(a);
  line += " > " + ShellQuote(run.dir + "/stdout") + " 2> " + ShellQuote(run.dir + "/stderr");
  return line;
}

namespace {

// The words without the threads option of the sampler ("-T N") and the request for the file
// of standard deviations ("-q N"), which a run made before the sweep asked for it lacks.
std::vector<std::string> WithoutThreads(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  for (size_t p = 0; p < words.size(); ++p) {
    // The first four words are cd, WORKDIR, && and the program, and are kept whatever they are
    // called. The option's value is skipped with it.
    if (p >= 4 && (words[p] == "-T" || words[p] == "-q") && p + 1 < words.size()) {
      ++p;
      continue;
    }
    out.push_back(words[p]);
  }
  return out;
}

}  // namespace

// Threads are settled before jobs, as the number of runs that fit depends on them. With 8 cores, 3
// threads and 4 jobs, fit is 8 / 3 = 2, so jobs becomes 2 and the note says why.
void FitToCores(int cores, int& jobs, int& threads, std::string& note) {
  note.clear();
  if (cores < 1) cores = 1;
  if (threads < 1) threads = 1;
  if (threads > cores) {
    note = "-t " + std::to_string(threads) + " is more than the " + std::to_string(cores) +
           " cores the sweep may use: " + std::to_string(cores) + " threads per run";
    threads = cores;
  }
  int fit = std::max(1, cores / threads);
  // Zero or less means that no number was chosen; it is filled in without a note.
  if (jobs <= 0) {
    jobs = fit;
  } else if (jobs > fit) {
    std::string more = std::to_string(jobs) + " runs at a time x " + std::to_string(threads) +
                       " thread" + (threads == 1 ? "" : "s") + " would need " +
                       std::to_string(static_cast<int64_t>(jobs) * threads) + " cores, and the sweep may use " +
                       std::to_string(cores) + ": " + std::to_string(fit) + " at a time";
    note += (note.empty() ? "" : "; ") + more;
    jobs = fit;
  }
}

// Comparing words instead of text makes differences in quoting irrelevant. The working folder, the
// remaining arguments and the redirections must all be the same; only the program may have another
// path.
bool SameRunCommand(const std::string& recorded, const std::string& planned) {
  std::vector<std::string> a = WithoutThreads(ShellWords(recorded)),
                           b = WithoutThreads(ShellWords(planned));
  // cd WORKDIR && PROGRAM ARGS... : everything but the program (word 3) must agree.
  if (a.size() != b.size() || a.size() < 4) return false;
  for (size_t p = 0; p < a.size(); ++p)
    if (p != 3 && a[p] != b[p]) return false;
  return true;
}
