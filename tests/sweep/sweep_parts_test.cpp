// The testable parts of quorven-sweep: command line, seeds, commands, run states, progress.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <set>

#include "support/support.h"
#include "sweep/sweep.h"

namespace {

// A K list comes back as the sorted union of its comma-separated items, where "a:b" is an
// inclusive range and repeats collapse. "5,1:2,2" reads as 5, then 1 and 2, then 2 again, and
// yields {1, 2, 5}, so the order typed has no effect on the runs.
TEST(SweepKList, GoodLists) {
  struct Case {
    const char* text;
    std::vector<int> ks;
  } cases[] = {
      {"3", {3}},
      {"1:4", {1, 2, 3, 4}},
      {"5,1:2,2", {1, 2, 5}},
      {"1:1", {1}},
      {"7:7", {7}},
      {"32767", {32767}},
  };
  for (const Case& c : cases) {
    std::vector<int> ks;
    std::string error;
    ASSERT_TRUE(ParseKList(c.text, ks, error)) << c.text << ": " << error;
    EXPECT_EQ(ks, c.ks) << c.text;
  }
}

TEST(SweepKList, BadListsAreRefusedWithTheText) {
  // The entries sit just outside what is accepted: 32768 is one above the largest K, and 0 is
  // refused alone, as the start of a range, inside a list and written "00". A descending range and
  // an empty item are errors too, not empty results.
  for (const char* text : {"", "a", "1:", ":3", "3:1", "1:2:3", "32768", "-1", "1,,2", "2x", "0",
                           "0:3", "2,0", "00"}) {
    std::vector<int> ks;
    std::string error;
    EXPECT_FALSE(ParseKList(text, ks, error)) << text;
    // The message has to quote the whole list and not just the bad item: for "1,,2" it holds
    // "1,,2" in double quotes, and for the empty text a bare pair of quotes.
    EXPECT_NE(error.find(std::string("\"") + text + "\""), std::string::npos) << error;
  }
}

// An option given again: the last value counts, and the option is listed once to be named.
TEST(SweepArgs, RepeatedOptionsTheLastCounts) {
  SweepOptions o;
  std::string error;
  ASSERT_TRUE(ParseSweepArgs({"-K", "1:3", "-r", "2", "-K", "2", "-K", "4", "-r", "3", "-j", "1"},
                             o, error))
      << error;
  EXPECT_EQ(o.ks, (std::vector<int>{4}));
  EXPECT_EQ(o.replicates, 3);
  EXPECT_EQ(o.repeated, (std::vector<std::string>{"-K", "-r"}));
  // The same options object is parsed into again on purpose: the list of repeated options must
  // start afresh at each call, or -K and -r would still be reported here.
  ASSERT_TRUE(ParseSweepArgs({"-K", "2", "-r", "2"}, o, error)) << error;
  EXPECT_TRUE(o.repeated.empty());
}

TEST(SweepArgs, AllOptions) {
  SweepOptions o;
  std::string error;
  // "d//" loses its trailing slashes, so paths built from the folder have a single separator. Seed
  // 0 is a real seed, which is why a seed that was not given reads as -1 further down.
  ASSERT_TRUE(ParseSweepArgs({"-K", "1:3,5", "-r", "4", "-j", "2", "-m", "a b", "-e", "x/e",
                              "-o", "d//", "-S", "0", "--quorven", "/bin/q"},
                             o, error))
      << error;
  EXPECT_EQ(o.ks, (std::vector<int>{1, 2, 3, 5}));
  EXPECT_EQ(o.replicates, 4);
  EXPECT_EQ(o.jobs, 2);
  EXPECT_EQ(o.mainparams, "a b");
  EXPECT_EQ(o.extraparams, "x/e");
  EXPECT_EQ(o.folder, "d");
  EXPECT_EQ(o.seed, 0);
  EXPECT_EQ(o.quorven, "/bin/q");
  EXPECT_FALSE(o.snakefile || o.summarize);

  // Parsing into the already filled object must put back each default, so nothing from the call
  // above may survive. Here 0 jobs and seed -1 stand for "not given".
  ASSERT_TRUE(ParseSweepArgs({"-K", "2"}, o, error));
  EXPECT_EQ(o.replicates, 1);
  EXPECT_EQ(o.jobs, 0);
  EXPECT_EQ(o.seed, -1);
  EXPECT_EQ(o.folder, "sweep");
  EXPECT_EQ(o.mainparams, "mainparams");
  EXPECT_EQ(o.extraparams, "extraparams");

  // A summary works on an existing folder, so it needs no -K, and its own value becomes the
  // folder.
  ASSERT_TRUE(ParseSweepArgs({"--summarize", "runs/"}, o, error));
  EXPECT_TRUE(o.summarize);
  EXPECT_EQ(o.folder, "runs");

  // --snakefile names the folder itself. An -o beside it is accepted only when both agree; the
  // error table below has the pair that differs.
  ASSERT_TRUE(ParseSweepArgs({"-K", "1:2", "--snakefile", "wf", "-o", "wf"}, o, error));
  EXPECT_TRUE(o.snakefile);
  EXPECT_EQ(o.folder, "wf");

  // A single run replaces the K list with its own K, and the replicate count must be at least its
  // replicate number, so that replicate 2 lies within the sweep being described. The base seed is
  // given because the run's seed is derived from it.
  ASSERT_TRUE(ParseSweepArgs({"--run-one", "3", "2", "-S", "5", "-o", "d"}, o, error)) << error;
  EXPECT_EQ(o.ks, (std::vector<int>{3}));
  EXPECT_EQ(o.run_one_k, 3);
  EXPECT_EQ(o.run_one_rep, 2);
  EXPECT_GE(o.replicates, 2);
}

TEST(SweepArgs, ErrorsNameTheProblem) {
  struct Case {
    std::vector<std::string> words;
    const char* part;  // expected in the message
  } cases[] = {
      {{}, "give the values of K with -K"},
      {{"-K"}, "-K needs a value"},
      {{"-K", "2:1"}, "-K: \"2:1\""},
      {{"-K", "1:3", "-r", "0"}, "-r: the number of replicates must be from 1 to 65535"},
      {{"-K", "1:3", "-r", "65536"}, "not \"65536\""},
      {{"-K", "1:3", "-j", "x"}, "-j: the number of runs at a time must be a positive integer"},
      {{"-K", "1:3", "-S", "2147483648"}, "-S: the seed must be an integer from 0 to 2147483647"},
      {{"-K", "1:3", "-S", "-4"}, "not \"-4\""},
      {{"-K", "1:3", "-x"}, "unknown option \"-x\""},
      {{"-K", "1:3", "-m", "a\"b"}, "cannot contain a double quote"},
      {{"-K", "1:3", "-o", ""}, "-o needs a non-empty value"},
      {{"-K", "1:3", "--snakefile", "a", "-o", "b"}, "differ"},
      {{"--snakefile", "a", "--summarize", "a"}, "only one of --snakefile and --summarize"},
      {{"--run-one", "2", "1"}, "--run-one needs the base seed -S"},
      {{"--run-one", "2", "0", "-S", "1"}, "--run-one needs K and a replicate number"},
      {{"--run-one", "0", "1", "-S", "1"}, "--run-one needs K and a replicate number"},
      {{"-K", "0"}, "(each K from 1 to 32767"},
      {{"--run-one", "2"}, "--run-one needs a value"},
  };
  // Only a part of each message is compared, so the wording around it may change. The limits are
  // tried one step outside: 65536 replicates against 65535, and seed 2147483648 against
  // 2147483647. The joined words are there to identify the failing case.
  for (const Case& c : cases) {
    SweepOptions o;
    std::string error;
    std::string shown;
    for (const std::string& w : c.words) shown += w + " ";
    EXPECT_FALSE(ParseSweepArgs(c.words, o, error)) << shown;
    EXPECT_NE(error.find(c.part), std::string::npos) << shown << "-> " << error;
  }
}

// For one base, each pair of K and replicate needs its own seed. K up to 32767 and replicates up
// to 65535, with zero counted in both, make 2^15 x 2^16 = 2^31 pairs, exactly as many as there are
// seeds from 0 to 2147483647. Neither range can grow without two runs sharing a seed.
TEST(SweepSeeds, DistinctWithinASweepAndInRange) {
  for (uint32_t base : {0u, 1u, 12345u, SWEEP_MAXSEED}) {
    std::set<uint32_t> seen;
    int count = 0;
    for (int k = 0; k <= 40; ++k) {
      for (int rep = 0; rep <= 300; ++rep) {
        uint32_t s = DeriveSeed(base, k, rep);
        EXPECT_LE(s, SWEEP_MAXSEED);
        seen.insert(s);
        ++count;
      }
    }
    // The extremes of the ranges too.
    for (int k : {SWEEP_MAXK, SWEEP_MAXK - 1})
      for (int rep : {SWEEP_MAXREPS, SWEEP_MAXREPS - 1, 1}) {
        seen.insert(DeriveSeed(base, k, rep));
        ++count;
      }
    // The set drops duplicates while the counter does not, so the two agree only when no seed came
    // up twice: 41 x 301 = 12341 pairs of the grid plus 6 at the extremes, 12347 for each base.
    EXPECT_EQ(seen.size(), static_cast<size_t>(count)) << "base " << base;
  }
}

TEST(SweepSeeds, RepeatableAndDependOnTheBase) {
  int same = 0, total = 0;
  for (int k = 1; k <= 20; ++k) {
    for (int rep = 1; rep <= 50; ++rep) {
      EXPECT_EQ(DeriveSeed(77, k, rep), DeriveSeed(77, k, rep));
      // The comparison adds 1 when two bases give the same seed for the same run. One chance match
      // in the 1000 pairs is tolerated, so the check does not demand that different bases never
      // meet.
      same += DeriveSeed(77, k, rep) == DeriveSeed(78, k, rep);
      ++total;
    }
  }
  EXPECT_LE(same, 1) << "of " << total;
}

// Neighbouring runs must get unrelated seeds, not base + index: the seeds of replicates r and
// r + 1 differ in about half of their 31 bits (mean 15.5, sd of the mean about 0.03 here).
TEST(SweepSeeds, NeighboursDifferInAboutHalfTheirBits) {
  double bits = 0;
  int pairs = 0;
  for (int k = 1; k <= 10; ++k) {
    for (int rep = 1; rep <= 300; ++rep) {
      // The bits set in the exclusive or are those in which two seeds differ. The first line steps
      // the replicate and the second steps K, so a derivation that mixes only one of them well
      // still fails. The two give 6000 comparisons in all.
      bits += std::bitset<32>(DeriveSeed(2024, k, rep) ^ DeriveSeed(2024, k, rep + 1)).count();
      bits += std::bitset<32>(DeriveSeed(2024, k, rep) ^ DeriveSeed(2024, k + 1, rep)).count();
      pairs += 2;
    }
  }
  double mean = bits / pairs;
  EXPECT_GT(mean, 15.0);
  EXPECT_LT(mean, 16.0);
}

TEST(SweepSeeds, DrawnBaseSeedsInRangeAndVarying) {
  std::set<uint32_t> seen;
  for (int t = 0; t < 20; ++t) {
    uint32_t s = DrawBaseSeed();
    EXPECT_LE(s, SWEEP_MAXSEED);
    seen.insert(s);
  }
  // The draws are not repeatable, so one coincidence among the 20 is allowed; a fixed or barely
  // changing source would leave far fewer distinct values.
  EXPECT_GE(seen.size(), 19u);
}

TEST(SweepLayout, PlannedRunsAndTheirArguments) {
  SweepOptions o;
  o.ks = {1, 3};
  o.replicates = 2;
  o.folder = "out/";
  o.mainparams = "-odd";
  o.extraparams = "/abs/extra";
  // Runs are planned K by K with the replicates inside, counted from 1. Each seed depends only on
  // the base, K and replicate, not on the position in the list, so adding a K does not alter the
  // seeds of the other runs.
  std::vector<SweepRun> runs = PlanRuns(o, 99);
  ASSERT_EQ(runs.size(), 4u);
  int want[4][2] = {{1, 1}, {1, 2}, {3, 1}, {3, 2}};
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(runs[p].k, want[p][0]);
    EXPECT_EQ(runs[p].rep, want[p][1]);
    EXPECT_EQ(runs[p].seed, DeriveSeed(99, want[p][0], want[p][1]));
  }
  // Index 2 is the first replicate of the second K. "-odd" becomes "./-odd" in the arguments
  // because a file name with a leading dash would otherwise look like an option; the absolute path
  // is passed unchanged.
  EXPECT_EQ(runs[2].dir, "out/K3/rep1");
  EXPECT_EQ(runs[2].args,
            (std::vector<std::string>{"-m", "./-odd", "-e", "/abs/extra", "-K", "3", "-o",
                                      "out/K3/rep1/results", "-S",
                                      std::to_string(DeriveSeed(99, 3, 1)), "-q", "1"}));
  EXPECT_EQ(RunFolder("a//", 10, 12), "a/K10/rep12");
  EXPECT_EQ(SafePathWord("-x/y"), "./-x/y");
  EXPECT_EQ(SafePathWord("x-y"), "x-y");
}

// A word made of plain path characters stays bare and others go in single quotes, where the shell
// expands nothing. A single quote cannot stand inside such quotes, so it closes them, adds an
// escaped quote and opens them again. The empty word needs '' or it would vanish from the command.
TEST(SweepLayout, ShellQuotingRoundTrips) {
  struct Case {
    const char* word;
    const char* quoted;
  } cases[] = {
      {"plain/path-1.txt", "plain/path-1.txt"},
      {"a b", "'a b'"},
      {"it's", "'it'\\''s'"},
      {"", "''"},
      {"$HOME", "'$HOME'"},
      {"x;rm", "'x;rm'"},
  };
  std::string line;
  std::vector<std::string> words;
  for (const Case& c : cases) {
    EXPECT_EQ(ShellQuote(c.word), c.quoted);
    line += ShellQuote(c.word) + " ";
    words.push_back(c.word);
  }
  // The joined line ends in a space, which must not produce an extra word, while '' must come back
  // as an empty one.
  EXPECT_EQ(ShellWords(line), words);
}

TEST(SweepLayout, CommandLineOfARun) {
  SweepRun run;
  run.dir = "sw/K2/rep1";
  run.args = {"-m", "mainparams", "-e", "extra params", "-K", "2", "-o", "sw/K2/rep1/results",
              "-S", "7"};
  std::string line = RunCommandLine("/w d", "/bin/q", run);
  // The recorded line can be pasted into a shell: it enters the working folder first, so the
  // relative paths of the parameter files and results still resolve, and it sends both output
  // streams to files in the run's folder.
  EXPECT_EQ(line,
            "cd '/w d' && /bin/q -m mainparams -e 'extra params' -K 2 -o sw/K2/rep1/results -S 7 "
            "> sw/K2/rep1/stdout 2> sw/K2/rep1/stderr");
  // The path of the program is left out of the comparison, so a program that was moved or rebuilt
  // elsewhere does not make finished runs count as different. The working folder and the seed do
  // count, as the next cases show.
  EXPECT_TRUE(SameRunCommand(line, RunCommandLine("/w d", "/other/quorven", run)));
  SweepRun other = run;
  // Index 9 is the value that follows -S.
  other.args[9] = "8";
  EXPECT_FALSE(SameRunCommand(line, RunCommandLine("/w d", "/bin/q", other)));
  EXPECT_FALSE(SameRunCommand(line, RunCommandLine("/w", "/bin/q", run)));
  EXPECT_FALSE(SameRunCommand("", line));
  // A run recorded before the sweep asked for the standard deviations is the same run.
  SweepRun asked = run;
  asked.args.insert(asked.args.end(), {"-q", "1"});
  EXPECT_TRUE(SameRunCommand(line, RunCommandLine("/w d", "/bin/q", asked)));
  // The comparison is tried both ways round, since the line with -q may be the recorded one or the
  // planned one.
  EXPECT_TRUE(SameRunCommand(RunCommandLine("/w d", "/bin/q", asked), line));
}

TEST(SweepCores, RunsAtATimeAndThreadsKeptWithinTheCores) {
  struct Case {
    int cores, jobs, threads;
    int want_jobs, want_threads;
    const char* note;
  } cases[] = {
      {15, 0, 1, 15, 1, ""},
      {7, 0, 1, 7, 1, ""},
      {15, 0, 4, 3, 4, ""},
      {15, 2, 4, 2, 4, ""},
      {15, 8, 4, 3, 4,
       "8 runs at a time x 4 threads would need 32 cores, and the sweep may use 15: 3 at a time"},
      {2, 4, 1, 2, 1,
       "4 runs at a time x 1 thread would need 4 cores, and the sweep may use 2: 2 at a time"},
      {4, 0, 8, 1, 4, "-t 8 is more than the 4 cores the sweep may use: 4 threads per run"},
      {1, 0, 1, 1, 1, ""},
  };
  for (const Case& c : cases) {
    int jobs = c.jobs, threads = c.threads;
    std::string note;
    // Jobs and threads are both input and output. Zero jobs asks for as many as fit: 15 cores at 4
    // threads give 15 / 4 = 3 runs at a time. Threads are cut to the cores first, so 8 threads on
    // 4 cores become 4 threads and one run.
    FitToCores(c.cores, jobs, threads, note);
    EXPECT_EQ(jobs, c.want_jobs) << c.cores << " " << c.jobs << " " << c.threads;
    EXPECT_EQ(threads, c.want_threads) << c.cores << " " << c.jobs << " " << c.threads;
    // The note is text for the user only when a request was reduced. Zero jobs requested nothing
    // definite, so filling it in stays silent, as does a request that fits, such as 2 x 4 = 8 of
    // 15 cores.
    EXPECT_EQ(note, c.note);
  }
  int cores = AvailableCores();
  EXPECT_GE(cores, 1);
  // This is an upper bound and not an equality, because a process can be limited to fewer cores
  // than are online.
  EXPECT_LE(cores, sysconf(_SC_NPROCESSORS_ONLN));
}

TEST(SweepCores, ThreadsGoToEachRunOnlyAboveOne) {
  SweepOptions o;
  o.ks = {2};
  o.folder = "s";
  std::vector<SweepRun> one = PlanRuns(o, 1);
  o.threads = 3;
  std::vector<SweepRun> three = PlanRuns(o, 1);
  std::vector<std::string> with = one[0].args;
  // The thread option is expected at the very end, after the arguments shared by both plans, and
  // with the default it is absent altogether, so such runs keep the shorter command.
  with.insert(with.end(), {"-T", "3"});
  EXPECT_EQ(three[0].args, with);
  EXPECT_EQ(std::find(one[0].args.begin(), one[0].args.end(), "-T"), one[0].args.end());
  // A run made with other threads gives the same results: it stays completed.
  EXPECT_TRUE(SameRunCommand(RunCommandLine("/w", "/q", one[0]), RunCommandLine("/w", "/q", three[0])));
  SweepOptions parsed;
  std::string error;
  ASSERT_TRUE(ParseSweepArgs({"-K", "2", "-t", "4"}, parsed, error)) << error;
  EXPECT_EQ(parsed.threads, 4);
  for (const char* bad : {"0", "-1", "x", "1025"}) {
    EXPECT_FALSE(ParseSweepArgs({"-K", "2", "-t", bad}, parsed, error)) << bad;
    EXPECT_NE(error.find("-t: the threads of each run must be a whole number from 1 to 1024, not \"" +
                         std::string(bad) + "\""),
              std::string::npos)
        << error;
  }
}

TEST(SweepWorkflow, SettingsOfTheWorkflowHoldTheThreadsAndTheSummarysOptions) {
  SweepOptions o;
  o.ks = {1, 2};
  o.replicates = 3;
  o.threads = 4;
  o.summary.popnames = "pop names.tsv";
  o.summary.pop_order = {"Angus", "2"};
  o.summary.title = "A \"title\"";
  o.summary.width = 600;
  // The population order is joined with a comma into one word, "Angus,2", while a name with a
  // space remains one quoted list item. The quotes inside the title are escaped, or the list would
  // end early when the file is read.
  std::string config = WorkflowConfigText(o, "/w", "/bin/quorven-sweep", "/bin/quorven", 7);
  EXPECT_NE(config.find("\nK: [1, 2]\nreplicates: 3\nthreads: 4\nsummary_options: "
                        "[\"--popnames\", \"pop names.tsv\", \"--pop-order\", \"Angus,2\", "
                        "\"--title\", \"A \\\"title\\\"\", \"--width\", \"600\"]\n"),
            std::string::npos)
      << config;
  SweepOptions plain;
  plain.ks = {1};
  EXPECT_NE(WorkflowConfigText(plain, "/w", "s", "q", 7).find("\nthreads: 1\nsummary_options: []\n"),
            std::string::npos);
  // The workflow reads both settings with a fallback, 1 thread and no summary options, so a
  // configuration file without those keys still works. The thread count reaches the command
  // through the rule's {threads} value.
  std::string snakefile = SnakefileText();
  EXPECT_NE(snakefile.find("    threads: int(config.get(\"threads\", 1))\n"), std::string::npos);
  EXPECT_NE(snakefile.find("\"{params.command} -t {threads}\""), std::string::npos);
  EXPECT_NE(snakefile.find("*config.get(\"summary_options\", [])"), std::string::npos);
}

// The state is judged from the files in the folder against the planned command and parameters. The
// steps below build one folder up through the states and depend on their order, since each changes
// only what the previous one left.
TEST(SweepState, StatesOfARunFolder) {
  std::string dir = MakeTempDir() + "/K2/rep1";
  SweepRun run;
  run.dir = dir;
  run.args = {"-K", "2", "-S", "5"};
  std::string planned = RunCommandLine("/w", "/bin/q", run);
  SweepRun reseeded = run;
  reseeded.args[3] = "6";
  const std::string params = "=== mainparams (20 bytes)\n#define NUMREPS 500\n";

  EXPECT_EQ(ReadRunState(dir, planned, params), RunState::Missing);
  std::string error;
  // The parent K2 does not exist yet either, so preparing the folder has to create the whole path.
  ASSERT_TRUE(PrepareRunFolder(dir, error)) << error;
  WriteFile(dir + "/command", planned + "\n");
  WriteFile(dir + "/parameters", params);
  EXPECT_EQ(ReadRunState(dir, planned, params), RunState::Interrupted);  // started, never ended
  ASSERT_TRUE(WriteStatus(dir, "interrupted"));
  EXPECT_EQ(ReadRunState(dir, planned, params), RunState::Interrupted);
  ASSERT_TRUE(WriteStatus(dir, "exit 1"));
  EXPECT_EQ(ReadRunState(dir, planned, params), RunState::Failed);
  ASSERT_TRUE(WriteStatus(dir, "signal 9"));
  EXPECT_EQ(ReadRunState(dir, planned, params), RunState::Failed);
  ASSERT_TRUE(WriteStatus(dir, "exit 0"));
  EXPECT_EQ(ReadRunState(dir, planned, params), RunState::Failed);  // no results file
  // Exit status 0 alone is not enough: the run also needs its output, found under the results name
  // with the suffix _f. This file later serves as the data file too.
  WriteFile(dir + "/results_f", "x");
  EXPECT_EQ(ReadRunState(dir, planned, params), RunState::Completed);
  EXPECT_EQ(ReadRunState(dir, RunCommandLine("/w", "/rebuilt/q", run), params),
            RunState::Completed);
  EXPECT_EQ(ReadRunState(dir, RunCommandLine("/w", "/bin/q", reseeded), params),
            RunState::Changed);
  // The same command with edited parameter files, or a run that recorded none, is redone.
  EXPECT_EQ(ReadRunState(dir, planned, "=== mainparams (19 bytes)\n#define NUMREPS 20\n"),
            RunState::Changed);
  // With the data file in the record: other data redo the run; a record made before data
  // files were recorded is judged on its parameter files.
  const std::string data = DataFileRecord(dir + "/results_f");
  EXPECT_EQ(data.rfind("=== data file " + dir + "/results_f (1 bytes, checksum ", 0), 0u) << data;
  EXPECT_EQ(ReadRunState(dir, planned, params + data), RunState::Completed);  // old record
  WriteFile(dir + "/parameters", params + data);
  EXPECT_EQ(ReadRunState(dir, planned, params + data), RunState::Completed);
  // The new content has the same length, 1 byte, so only the checksum can reveal the change. A
  // comparison by size would keep the old run.
  WriteFile(dir + "/results_f", "y");
  EXPECT_EQ(ReadRunState(dir, planned, params + DataFileRecord(dir + "/results_f")),
            RunState::Changed);
  // The tolerance for older records works one way only: a plan may hold a data record that the run
  // lacks, but a run that recorded data does not match a plan without it.
  EXPECT_EQ(ReadRunState(dir, planned, params), RunState::Changed);
  // The data part here equals the recorded one, so the edited parameters alone must cause the
  // result.
  EXPECT_EQ(ReadRunState(dir, planned, "=== mainparams (19 bytes)\n#define NUMREPS 20\n" + data),
            RunState::Changed);
  WriteFile(dir + "/parameters", params);
  // A folder without its parameter record cannot show what the run was made with, so it counts as
  // changed even with status 0 and results in place.
  unlink((dir + "/parameters").c_str());
  EXPECT_EQ(ReadRunState(dir, planned, params), RunState::Changed);
  EXPECT_EQ(ReadStatus(dir), "exit 0");
  EXPECT_EQ(ReadFileText(dir + "/status"), "exit 0\n");

  // A new attempt starts from an empty folder; sub-folders are left alone.
  mkdir((dir + "/sub").c_str(), 0777);
  // Preparing again must remove the old status and results before a new attempt, or an attempt
  // killed early would be taken for the finished one. The emptied folder then reads as missing
  // although it exists.
  ASSERT_TRUE(PrepareRunFolder(dir, error)) << error;
  EXPECT_FALSE(FileExists(dir + "/status"));
  EXPECT_FALSE(FileExists(dir + "/results_f"));
  EXPECT_FALSE(FileExists(dir + "/command"));
  EXPECT_TRUE(FileExists(dir + "/sub"));
  EXPECT_EQ(ReadRunState(dir, planned, params), RunState::Missing);
}

TEST(SweepState, ParametersRecordHoldsBothFilesWhole) {
  std::string dir = MakeTempDir();
  WriteFile(dir + "/m", "#define NUMREPS 500\n");
  WriteFile(dir + "/e", "#define BURNIN 7");  // no final line end
  // The byte count is that of the file itself: 16 for the second one, although the record adds a
  // line end after it. Without that added line end, whatever is appended next would run on from
  // the last parameter.
  EXPECT_EQ(ParametersRecord(dir + "/m", dir + "/e"),
            "=== " + dir + "/m (20 bytes)\n#define NUMREPS 500\n=== " + dir +
                "/e (16 bytes)\n#define BURNIN 7\n");
  // One changed digit changes the record.
  std::string before = ParametersRecord(dir + "/m", dir + "/e");
  // The new text also has 20 bytes, so the headers are identical and the difference must come from
  // the recorded content.
  WriteFile(dir + "/m", "#define NUMREPS 600\n");
  EXPECT_NE(ParametersRecord(dir + "/m", dir + "/e"), before);
}

// The sweep's files are written under a temporary name created exclusively: a link planted
// there is not written through, and what a killed sweep left (the temporary of an ended
// process) is removed, while that of a live process stays.
TEST(SweepState, WrittenFilesNeverFollowALinkAndLeaveNoLeftovers) {
  const std::string dir = MakeTempDir();
  WriteFile(dir + "/victim", "not to be overwritten\n");
  // The temporary name is the target's name, ".tmp." and the process number, so the link lies
  // exactly where this process is about to write.
  const std::string temp = dir + "/seed.tmp." + std::to_string(getpid());
  ASSERT_EQ(symlink((dir + "/victim").c_str(), temp.c_str()), 0);
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  // The child must be waited for: until then an ended process keeps its number and would still
  // look alive, and its leftover would rightly stay.
  waitpid(ended, nullptr, 0);
  const std::string stale = dir + "/seed.tmp." + std::to_string(ended);
  const std::string live = dir + "/seed.tmp.1";  // the first process, which never ends
  WriteFile(stale, "half a seed");
  WriteFile(live, "being written");
  ASSERT_TRUE(WriteTextFile(dir + "/seed", "42\n"));
  EXPECT_EQ(ReadFileText(dir + "/victim"), "not to be overwritten\n");
  struct stat st;
  // lstat looks at the name itself. stat would follow a link and report the regular file behind
  // it, hiding the very case tested here.
  ASSERT_EQ(lstat((dir + "/seed").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadFileText(dir + "/seed"), "42\n");
  EXPECT_NE(lstat(temp.c_str(), &st), 0);
  EXPECT_NE(lstat(stale.c_str(), &st), 0) << "the leftover of an ended process stays";
  EXPECT_EQ(lstat(live.c_str(), &st), 0) << "the file of a live process was removed";
}

// -1 means that there is no usable seed and lies outside the valid range, where 0 is a seed like
// any other. A missing file, a number one above the maximum and text that is no number all read
// the same way.
TEST(SweepState, BaseSeedFile) {
  std::string dir = MakeTempDir();
  EXPECT_EQ(ReadBaseSeed(dir), -1);
  ASSERT_TRUE(WriteBaseSeed(dir, SWEEP_MAXSEED));
  EXPECT_EQ(ReadBaseSeed(dir), SWEEP_MAXSEED);
  EXPECT_EQ(ReadFileText(dir + "/seed"), "2147483647\n");
  WriteFile(dir + "/seed", "2147483648\n");
  EXPECT_EQ(ReadBaseSeed(dir), -1);
  WriteFile(dir + "/seed", "abc\n");
  EXPECT_EQ(ReadBaseSeed(dir), -1);
}

TEST(SweepState, TailLines) {
  std::string dir = MakeTempDir();
  WriteFile(dir + "/a", "1\n2\n3\n4\n");
  EXPECT_EQ(TailLines(dir + "/a", 2), "3\n4\n");
  EXPECT_EQ(TailLines(dir + "/a", 4), "1\n2\n3\n4\n");
  EXPECT_EQ(TailLines(dir + "/a", 9), "1\n2\n3\n4\n");
  WriteFile(dir + "/b", "x\ny");  // no final line end
  EXPECT_EQ(TailLines(dir + "/b", 1), "y\n");
  EXPECT_EQ(TailLines(dir + "/none", 3), "");
  // Only the end of a long file is read, and its last lines come back whole.
  std::string big;
  // The file comes to about 209 thousand bytes, so a read from its end will probably start inside
  // a line; that partial line must not appear in the result.
  for (int p = 0; p < 20000; ++p) big += "line " + std::to_string(p) + "\n";
  WriteFile(dir + "/c", big);
  EXPECT_EQ(TailLines(dir + "/c", 2), "line 19998\nline 19999\n");
}

TEST(SweepProgress, Line) {
  // The numbers are runs done, total, running and failed, then seconds elapsed and left. A time
  // left of -1 means unknown and is shown as "?".
  EXPECT_EQ(FormatProgress(5, 12, 3, 1, 65, 130),
            "sweep: 5/12 done, 3 running, 1 failed, elapsed 0:01:05, left ~0:02:10");
  EXPECT_EQ(FormatProgress(0, 6, 2, 0, 3, -1),
            "sweep: 0/6 done, 2 running, 0 failed, elapsed 0:00:03, left ?");
  // Hours are not carried over into days: 90061 seconds are 25 hours, 1 minute and 1 second.
  EXPECT_EQ(FormatDuration(25 * 3600 + 61), "25:01:01");
  EXPECT_EQ(FormatDuration(0), "0:00:00");
}

TEST(SweepProgress, TimeLeft) {
  // With no run done there is no pace to extend, hence -1 and not 0, which means that nothing is
  // left, as in the last case.
  EXPECT_EQ(EstimateLeft(0, 8, 100), -1);
  EXPECT_EQ(EstimateLeft(4, 8, 100), 200);  // 25 s per run, 8 to go
  EXPECT_EQ(EstimateLeft(3, 1, 10), 3);     // 3.33 rounded
  EXPECT_EQ(EstimateLeft(3, 0, 50), 0);
}

TEST(SweepProgress, TimeLeftFromTheRowsOfTheRuns) {
  auto running = [](int k, int64_t done, int64_t total, int64_t seconds) {
    RunWork w;
    w.k = k, w.done = done, w.total = total, w.seconds = seconds;
    return w;
  };
  RunWork finished = running(3, 300, 300, 90);
  finished.finished = true;
  // Each case lists the started runs, the K of those waiting in order, the runs at a time and the
  // expected seconds. The estimate is the moment when the last run ends, not a sum of work: in the
  // third case the slots free up after 80 and 60 s, K = 1 takes the earlier one, and 60 + 75 =
  // 135. A waiting run is taken to be as long as the started ones, here 300 iterations.
  struct Case {
    std::vector<RunWork> started;
    std::vector<int> waiting;
    int jobs;
    int64_t left;
  } cases[] = {
      // One K seen: t(K) = c (K + 1), 100 iterations of K = 2 in 50 s give c = 1/6. The run
      // needs 200 x 0.5 = 100 s more; the waiting K = 2 takes the free slot (300 x 0.5 =
      // 150 s), K = 1 the first one after 100 s (+ 300 x 1/3).
      {{running(2, 100, 300, 50)}, {2, 1}, 2, 200},
      // 300 of K = 3 in 90 s: 0.3 s each; two more of K = 3 one after the other: 90 + 90.
      {{finished}, {3, 3}, 1, 180},
      // Two K: 0.4 s per iteration at K = 4 and 0.3 at K = 2, t(K) = 0.2 + 0.05 K. The runs
      // need 200 x 0.4 = 80 and 200 x 0.3 = 60 s more; K = 1 then takes 300 x 0.25 = 75 s.
      {{running(4, 100, 300, 40), running(2, 100, 300, 30)}, {1}, 2, 135},
      // Larger K faster (0.3 s at K = 3, 0.5 at K = 2): no growth with K is taken, the mean
      // (0.3 x 300 + 0.5 x 100) / 400 = 0.35 s for the 200 left.
      {{finished, running(2, 100, 300, 50)}, {}, 4, 70},
      {{running(2, 0, 300, 50)}, {2}, 2, -1},   // no row yet
      {{running(2, 100, 0, 50)}, {2}, 2, -1},   // the length not known
  };
  for (const Case& c : cases)
    EXPECT_EQ(EstimateLeftFromRows(c.started, c.waiting, c.jobs), c.left)
        << c.started.size() << " started, " << c.waiting.size() << " waiting";
}

TEST(SweepProgress, ProgressOfARunFromItsOutput) {
  // The total comes from the start of the output, 20000 + 5000 = 25000, and the position from its
  // end, so the middle of a long output is not needed.
  const std::string head = "Reading file \"data.txt\".\n\nFinished initialization; starting MCMC \n"
                           "20000 iterations + 5000 burnin\n\n";
  // The last number directly followed by a colon counts, also behind "BURNIN completed". The
  // unfinished "31" has no colon yet, so the row before it holds. In the ancestry line the colon
  // comes after other columns, so its leading 1 is not taken for an iteration.
  struct Case {
    const char* tail;
    int64_t done;
  } cases[] = {
      {" Rep#:   Alpha    Ln Like \n  100:    1.251   -1021  \n  200:    1.301   -1038  \n", 200},
      {"  4900:    0.8  -1000\n  5000:    0.8  -1000\n\nBURNIN completed 5010:    0.9  -990  \n", 5010},
      {"  300:    1.2   -1000\nAcceptance rate in UpdateQMetro 0.250\n  31", 300},  // a row half written
      {"  1     ind1    (7)   :  0.102 0.594 0.303\n", 0},  // the ancestry table is no row
      {"", 0},
  };
  for (const Case& c : cases) {
    int64_t total = 0, done = 0;
    ParseRunProgress(head, c.tail, total, done);
    EXPECT_EQ(total, 25000);
    EXPECT_EQ(done, c.done) << c.tail;
  }
  int64_t total = 0, done = 0;
  ParseRunProgress("Reading file \"data.txt\".\n", "", total, done);
  // Until the line with the iterations is printed the total stays 0, which the estimate from rows
  // treats as a length not known.
  EXPECT_EQ(total, 0);
}

TEST(SweepStart, RandomizeOffIsTurnedOnThroughAnOverrideFile) {
  std::string dir = MakeTempDir();
  WriteFile(dir + "/main", "#define RANDOMIZE 0\n#define BURNIN 5\n");
  WriteFile(dir + "/extra", "#define NUMREPS 7");
  EXPECT_EQ(SamplerRandomize(dir + "/main", dir + "/extra"), 0);
  SweepOptions o;
  o.folder = dir + "/sw";
  o.mainparams = dir + "/main";
  o.extraparams = dir + "/extra";
  // The override file is written into the sweep's folder, so that folder has to exist before the
  // call.
  ASSERT_TRUE(MakeFolders(o.folder));
  std::string error;
  bool turned = false;
  // The capture returns the printed messages, so the call's own result is carried out through a
  // captured variable.
  std::string said = CaptureMessages([&] { turned = TurnOnRandomize(o, error); });
  ASSERT_TRUE(turned) << error;
  EXPECT_NE(said.find("RANDOMIZE is 0 in the parameter files"), std::string::npos) << said;
  EXPECT_EQ(o.extraparams, dir + "/sw/sweep_extraparams");
  EXPECT_EQ(SamplerRandomize(o.mainparams, o.extraparams), 1);
  std::string text = ReadFileText(o.extraparams);
  // The override begins with the user's extra parameters. The source has no final line end, so one
  // must be added, or the next definition would be glued onto the 7.
  EXPECT_EQ(text.rfind("#define NUMREPS 7\n", 0), 0u) << text;

  // With RANDOMIZE on already, the given files are used as they are.
  SweepOptions on = o;
  on.extraparams = dir + "/extra";
  // Neither file mentions RANDOMIZE any more, and that counts as on.
  WriteFile(dir + "/main", "#define BURNIN 5\n");
  ASSERT_TRUE(TurnOnRandomize(on, error));
  EXPECT_EQ(on.extraparams, dir + "/extra");
}

TEST(SweepStart, ChecksBeforeAnyRun) {
  std::string dir = MakeTempDir();
  // Empty parameter files are enough here, because the check asks only that they can be read.
  WriteFile(dir + "/main", "");
  WriteFile(dir + "/extra", "");
  SweepOptions o;
  o.ks = {1, 2};
  o.mainparams = dir + "/main";
  o.extraparams = dir + "/extra";
  o.folder = dir + "/sw";
  o.quorven = QUORVEN_BINARY;
  std::string sampler, error;
  ASSERT_TRUE(CheckSweepStart(o, sampler, error)) << error;
  // The program's path comes back absolute, so it stays valid after a run's command has changed
  // the working folder.
  EXPECT_EQ(sampler.front(), '/');

  // Each failing case starts from a copy of the options that just passed and spoils one setting,
  // so the error can only come from that setting.
  SweepOptions missing = o;
  missing.extraparams = dir + "/none";
  EXPECT_FALSE(CheckSweepStart(missing, sampler, error));
  EXPECT_NE(error.find("cannot read the parameter file \"" + dir + "/none\""), std::string::npos);

  SweepOptions no_program = o;
  no_program.quorven = dir + "/none";
  EXPECT_FALSE(CheckSweepStart(no_program, sampler, error));
  EXPECT_NE(error.find("--quorven"), std::string::npos);

  SweepOptions long_folder = o;
  // The 200 letters of the last name exceed the limit of 199 by themselves, whatever the length of
  // the temporary folder's path.
  long_folder.folder = dir + "/" + std::string(200, 'd');
  EXPECT_FALSE(CheckSweepStart(long_folder, sampler, error));
  EXPECT_NE(error.find("longer than the 199 characters"), std::string::npos) << error;
}

}  // namespace
