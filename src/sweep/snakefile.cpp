// The sweep as a workflow for an external engine: one job per run, the summary last.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "base/message.h"
#include "sweep/sweep.h"

namespace {

// A YAML double-quoted scalar.
std::string YamlString(const std::string& s) {
  // Quotes and backslashes get a backslash in front, and control characters become a hex escape,
  // so a newline turns into \x0a and the scalar stays on one line. The loop variable must be
  // unsigned: where char is signed, the bytes of UTF-8 text would be negative, pass the test for
  // below 0x20 and be escaped instead of copied.
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// realpath allocates the string it returns, so it is copied and then freed here. When the link
// cannot be resolved, the bare program name is returned, which the shell of a job looks up on its
// PATH.
std::string SelfPath() {
  char* resolved = realpath("/proc/self/exe", nullptr);
  if (!resolved) return "quorven-sweep";
  std::string s(resolved);
  free(resolved);
  return s;
}

}  // namespace

// The text is fixed: whatever differs between sweeps reaches it through config.yaml. The keys it
// looks up in config must therefore match those WorkflowConfigText writes, and a key is renamed in
// both places or in neither. Only threads and summary_options have a default when absent.
std::string SnakefileText() {
  return R"(# Workflow of a sweep over K: one job per run of the sampler, then the summary of the
# sweep. Written by quorven-sweep --snakefile; its settings are in config.yaml beside this file
# (the values of K and the number of replicates may be edited there).
#
#   on this machine:  snakemake -s THIS_FOLDER/Snakefile --cores 8
#   on a cluster:     snakemake -s THIS_FOLDER/Snakefile --profile YOUR_PROFILE
#
# Each job runs "quorven-sweep --run-one K REP" with the sweep's settings, which runs the
# sampler exactly as the local sweep does: the same seed, the same command line, the same
# files in K<k>/rep<r>/.

import os
import shlex

configfile: os.path.join(workflow.basedir, "config.yaml")

workdir: workflow.basedir

KS = [int(k) for k in config["K"]]
REPS = list(range(1, int(config["replicates"]) + 1))


def sweep_command(*words):
    line = [config["quorven_sweep"]] + [str(w) for w in words]
    return "cd {} && {}".format(shlex.quote(config["workdir"]),
                                " ".join(shlex.quote(w) for w in line))


def run_command(wildcards):
    return sweep_command("--run-one", wildcards.k, wildcards.rep,
                         "-m", config["mainparams"], "-e", config["extraparams"],
                         "-o", config["folder"], "-S", config["seed"],
                         "--quorven", config["quorven"])


wildcard_constraints:
    k=r"\d+",
    rep=r"\d+",


rule all:
    input:
        "lnpd.tsv",
        "deltak.tsv",


rule run:
    output:
        "K{k}/rep{rep}/results_f",
    threads: int(config.get("threads", 1))
    params:
        command=run_command,
    shell:
        "{params.command} -t {threads}"


rule summary:
    input:
        expand("K{k}/rep{rep}/results_f", k=KS, rep=REPS),
    output:
        "lnpd.tsv",
        "deltak.tsv",
    params:
        command=sweep_command("--summarize", config["folder"],
                              *config.get("summary_options", [])),
    shell:
        "{params.command}"
)";
}

std::string WorkflowConfigText(const SweepOptions& options, const std::string& workdir,
                               const std::string& sweep_program, const std::string& sampler,
                               uint32_t base) {
  std::string ks;
  for (size_t p = 0; p < options.ks.size(); ++p)
    ks += (p ? ", " : "") + std::to_string(options.ks[p]);
  // The summary's own options, as words of its command line.
  std::vector<std::string> words;
  const SummaryOptions& so = options.summary;
  // Options left unset add no words. Each word becomes its own list item, and sweep_command quotes
  // the items one by one for the shell, so a title with blanks stays a single argument.
  if (!so.popnames.empty()) words.insert(words.end(), {"--popnames", so.popnames});
  if (!so.pop_order.empty()) {
    // The names are joined into one word: A, B and C give "A,B,C" after --pop-order.
    std::string order;
    for (const std::string& p : so.pop_order) order += (order.empty() ? "" : ",") + p;
    words.insert(words.end(), {"--pop-order", order});
  }
  if (!so.title.empty()) words.insert(words.end(), {"--title", so.title});
  if (so.width > 0) words.insert(words.end(), {"--width", std::to_string(so.width)});
  std::string summary;
  // Numbers are quoted here too, so a width of 800 gives "--width", "800". With no words the list
  // is written as [].
  for (const std::string& w : words) summary += (summary.empty() ? "" : ", ") + YamlString(w);
  return "# Settings of the sweep, written by quorven-sweep --snakefile. Paths are taken from\n"
         "# workdir; every run's seed is derived from seed, K and the replicate number.\n"
         "quorven_sweep: " + YamlString(sweep_program) + "\n" +
         "quorven: " + YamlString(sampler) + "\n" +
         "workdir: " + YamlString(workdir) + "\n" +
         "mainparams: " + YamlString(options.mainparams) + "\n" +
         "extraparams: " + YamlString(options.extraparams) + "\n" +
         "folder: " + YamlString(options.folder) + "\n" +
         "seed: " + std::to_string(base) + "\n" +
         "K: [" + ks + "]\n" +
         "replicates: " + std::to_string(options.replicates) + "\n" +
         "threads: " + std::to_string(options.threads) + "\n" +
         "summary_options: [" + summary + "]\n";
}

int WriteWorkflow(const SweepOptions& given) {
  SweepOptions options = given;
  std::string sampler, error;
  if (!CheckSweepStart(options, sampler, error)) {
    FMessage(stderr, "quorven-sweep: %s\n", error.c_str());
    return 1;
  }
  // The folder has to exist before the seed and the two workflow files are written, since
  // WriteTextFile creates no folders.
  if (!MakeFolders(options.folder)) {
    FMessage(stderr, "quorven-sweep: cannot create the folder %s\n", options.folder.c_str());
    return 1;
  }
  if (!TurnOnRandomize(options, error)) {
    FMessage(stderr, "quorven-sweep: %s\n", error.c_str());
    return 1;
  }
  // A seed given in the options wins, 0 included; next comes the one recorded in the folder, and
  // only then is a new one drawn. With options.seed at -1 and 42 on record, base is 42, so writing
  // the workflow again keeps the seed of every run.
  int64_t recorded = ReadBaseSeed(options.folder);
  uint32_t base = options.seed >= 0   ? static_cast<uint32_t>(options.seed)
                  : recorded >= 0     ? static_cast<uint32_t>(recorded)
                                      : DrawBaseSeed();
  char buf[PATH_MAX];
  std::string workdir = getcwd(buf, sizeof buf) ? buf : ".";
  std::string snakefile = options.folder + "/Snakefile", config = options.folder + "/config.yaml";
  // The seed is written first and the first failure stops the rest, leaving the files already
  // written in place. An existing config.yaml is replaced, together with edits made to it by hand.
  if (!WriteBaseSeed(options.folder, base) || !WriteTextFile(snakefile, SnakefileText()) ||
      !WriteTextFile(config, WorkflowConfigText(options, workdir, SelfPath(), sampler, base))) {
    FMessage(stderr, "quorven-sweep: cannot write the workflow into %s\n",
             options.folder.c_str());
    return 1;
  }
  // The number of runs is the values of K times the replicates: 5 values with 10 replicates give
  // 50. The path is shell-quoted in the two commands so that they can be pasted as they stand.
  Message("Wrote %s and %s: %d runs, base seed %u. Run them with\n"
          "  snakemake -s %s --cores N\n"
          "or on a cluster with\n"
          "  snakemake -s %s --profile PROFILE\n",
          snakefile.c_str(), config.c_str(),
          static_cast<int>(options.ks.size()) * options.replicates, base,
          ShellQuote(snakefile).c_str(), ShellQuote(snakefile).c_str());
  return 0;
}
