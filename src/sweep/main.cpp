// quorven-sweep: runs the sampler over a range of K with replicates, or writes the same sweep
// as a workflow, or summarises a sweep folder.
#include <cstdio>
#include <string>
#include <vector>

#include "base/message.h"
#include "report/checks.h"
#include "sweep/summary.h"
#include "sweep/sweep.h"

namespace {

int Run(int argc, char* argv[]) {
  std::vector<std::string> words(argv + 1, argv + argc);
  for (const std::string& w : words)
    if (w == "--version") {
      Message("quorven-sweep, QUORVEN version %s\n", QUORVEN_RELEASE);
      return 0;
    }
  SweepOptions options;
  std::string error;
  if (!ParseSweepArgs(words, options, error)) {
    FMessage(stderr, "quorven-sweep: %s\n", error.c_str());
    return 2;
  }
  for (const std::string& w : options.repeated)
    FMessage(stderr, "quorven-sweep: warning: %s is given more than once; the last one counts\n",
             w.c_str());
  if (options.help) {
    Message("%s", SweepUsage());
    return 0;
  }
  if (options.summarize) {
    RememberSummaryOptions(options.folder, options.summary);
    return SummarizeSweep(options.folder, options.summary);
  }
  if (options.snakefile) return WriteWorkflow(options);
  return RunSweep(options, words);
}

}  // namespace

// A fatal error of the sampler's code that the sweep reuses (the parameter reader) has printed
// its message; the sweep ends with its status.
int main(int argc, char* argv[]) { return RunToolEntry(Run, argc, argv); }
