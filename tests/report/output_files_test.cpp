// The results file as a whole, the ancestry file, failures to write them, and the release of
// the model arrays.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/message.h"
#include "report/allele_freqs.h"
#include "report/checks.h"
#include "report/divergence.h"
#include "report/membership.h"
#include "report/qfile.h"
#include "report/report_fixture.h"
#include "report/results.h"
#include "support/support.h"

namespace {

// Bare names of files and folders alike, in a set because directory iteration has no fixed order;
// comparing with an expected set therefore also detects leftovers.
std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.insert(e.path().filename().string());
  return names;
}

// Positions of the given texts in s, which must all be found in this order.
void ExpectInOrder(const std::string& s, const std::vector<std::string>& marks) {
  // The search resumes behind the last match, so a text listed twice must also occur twice. A
  // failed ASSERT returns from this helper only, and the calling test goes on.
  size_t from = 0;
  for (const std::string& m : marks) {
    size_t at = s.find(m, from);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << m;
    from = at + m.size();
  }
}

// A finished run of two individuals, two lines, two loci and two clusters: ten iterations
// of burn-in and four summed.
struct RunFixture {
  std::string dir;
  // Flat arrays with the indices multiplied out. Those the constructor leaves empty belong to
  // options that are off by default; a test that turns such an option on has to fill its array
  // first.
  std::vector<int> genotype, num_alleles, translation, counts, nonpoly_alleles;
  std::vector<double> psum, qsum, site, fst, popinfo, alpha, r, rsq, eps, lambda;
  std::vector<IndRecord> inds;
  std::vector<char> names, nonpoly_names;
  // Chosen for round results over four iterations: the mean is -400 / 4 = -100, the variance
  // (40018 - 4 * 10000) / 3 = 6, and the estimated log probability -100 - 6 / 2 = -103.
  double like_sum = -400, like_sqsum = 6 * 3 + 100.0 * 100.0 * 4;
  // Writable storage, since argv holds char* and a string literal would not convert; seven letters
  // and the terminator fill the 8 bytes.
  char prog[8] = "quorven";
  char* argv[2] = {prog, nullptr};
  // With BURNIN 10 this leaves 14 - 10 = 4 iterations, the divisor of the sums below.
  const int rep = 14;

  // The reset comes first because it would otherwise undo the parameters set here. Each fixture
  // gets its own folder, and OUTFILE is a prefix inside it to which suffixes such as _f and _q are
  // added.
  RunFixture() {
    ResetReportParams();
    dir = MakeTempDir();
    snprintf(OUTFILE, TEXTLEN, "%s/out", dir.c_str());
    strcpy(DATAFILE, "data.txt");
    NUMINDS = 2;
    LINES = 2;
    NUMLOCI = 2;
    MAXPOPS = 2;
    MAXALLELES = 2;
    BURNIN = 10;
    NUMREPS = 4;
    COMPUTEPROB = 1;
    MARKERNAMES = 1;
    // Order [i][j][l]: the only missing copy is the second locus on the last line of individual 2,
    // one of four copies, or 25% at that locus.
    genotype = {0, 1, 1, 0, 0, 0, 1, MISSING};
    num_alleles = {2, 2};
    translation = {101, 105, 3, 4};
    // Order [l][k][a], four iterations summed: allele 101 of locus 1 has 2.0 / 4 = 0.500 in
    // cluster 1 and 1.0 / 4 = 0.250 in cluster 2.
    psum = {2.0, 2.0, 1.0, 3.0, 3.6, 0.4, 2.0, 2.0};
    // Order [i][k]: 1.0 and 3.0 give individual 1 the shares 0.25 and 0.75, and 3.2 and 0.8 give
    // individual 2 the shares 0.8 and 0.2.
    qsum = {1.0, 3.0, 3.2, 0.8};
    alpha = {4.0, 4.0};
    lambda = {4.0, 4.0};
    fst = {0, 0};
    r = {0, 0};
    rsq = {0, 0};
    inds.assign(2, IndRecord{});
    names = NameSlots({"mA", "mB"});
  }
  ~RunFixture() {
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // A final call writes the _f file and ignores the frequency default. An intermediate call needs
  // a frequency above 0, as the file number is the iterations since burn-in divided by it.
  int Output(int final, int intermed_freq = 0) {
    return OutPutResults(genotype.data(), rep, intermed_freq, inds.data(), psum.data(),
                         qsum.data(), site.data(), fst.data(), counts.data(), popinfo.data(),
                         like_sum, like_sqsum, alpha.data(), r.data(), rsq.data(),
                         num_alleles.data(), translation.data(), final, names.data(), eps.data(),
                         lambda.data(), nonpoly_alleles.data(), nonpoly_names.data(), 1, argv);
  }
  // The sections of a results file, in their order, each from its own (separately tested)
  // function.
  std::string FileSections(bool final) {
    // PrintKLD takes the number of iterations summed, whereas the other printers are given rep
    // itself.
    const int n = rep - BURNIN;
    return CaptureStream([&](FILE* f) {
      // The printers read the global parameters, so this must run while they are still as they
      // were for the Output call it is compared with.
      Welcome(f);
      PrintMainParams(f, rep, 1, argv);
      PrintMembership(f, qsum.data(), inds.data());
      PrintKLD(f, psum.data(), num_alleles.data(), n, 1);
      PrintSums(f, rep, like_sum, like_sqsum, fst.data(), alpha.data(), lambda.data(), r.data(),
                rsq.data());
      PrintQ(f, genotype.data(), rep, qsum.data(), inds.data(), counts.data(), popinfo.data());
      PrintP(f, rep, genotype.data(), psum.data(), translation.data(), num_alleles.data(),
             eps.data(), names.data());
      if (NONPOLYMORPHICMARKERS > 0)
        PrintNonpolymorphicP(f, nonpoly_alleles.data(), nonpoly_names.data());
      // The site block depends on final as well as on SITEBYSITE, which is why intermediate files
      // lack it even when the option is on.
      if (final && SITEBYSITE) PrintSiteBySite(f, site.data(), rep, names.data(), inds.data());
      PrintAllParams(f);
    });
  }
  // The end-of-run summaries on standard output.
  std::string Summaries() {
    // The order differs from the file: individual ancestry comes first and overall membership
    // last, and there is no divergence table, allele listing or parameter echo.
    return CaptureMessages([&] {
      FILE* out = StandardOutput();
      PrintQ(out, genotype.data(), rep, qsum.data(), inds.data(), counts.data(), popinfo.data());
      PrintMainParams(out, rep, 1, argv);
      PrintSums(out, rep, like_sum, like_sqsum, fst.data(), alpha.data(), lambda.data(),
                r.data(), rsq.data());
      PrintMembership(out, qsum.data(), inds.data());
    });
  }
};

TEST(OutPutResults, FinalFileSectionsAndSummaries) {
  RunFixture fx;
  PRINTQHAT = 1;
  int status = 0;
  std::string out = CaptureMessages([&] { status = fx.Output(1); });
  EXPECT_EQ(status, 0);
  const std::string name = fx.dir + "/out_f";
  const std::string file = ReadFileText(name);
  // Literal landmarks back up the comparison with FileSections, which alone would still pass if a
  // section's printer wrote nothing in both places.
  ExpectInOrder(file, {"QUORVEN", "Run parameters:", "   4 Reps\n", "Overall proportion of membership",
                       "Allele-freq. divergence among pops", "Estimated Ln Prob of Data   = -103.0",
                       "Inferred ancestry of individuals:", "Estimated Allele Frequencies",
                       "Locus 1 : mA \n", " 101   0.500 0.250 \n",
                       "Values of parameters used in quorven:\n"});
  // The line naming the output file belongs to the screen summary; the same PrintMainParams leaves
  // it out when it writes to the file.
  EXPECT_EQ(file.find("Output File:"), std::string::npos);
  EXPECT_EQ(file, fx.FileSections(true));

  EXPECT_EQ(out, "\nMCMC completed\n" + fx.Summaries() + "Final results printed to file " + name +
                     "\n\n");
  ExpectInOrder(out, {"\nMCMC completed\n\nInferred ancestry of individuals:\n",
                      "Output File:   " + name + "\n", "Mean value of ln likelihood = -100.0\n",
                      "Overall proportion of membership"});

  // Each value is the sum divided by the four iterations: 1.0 / 4 = 0.2500 and 3.2 / 4 = 0.8000.
  EXPECT_EQ(ReadFileText(fx.dir + "/out_q"), "   1 0.2500 0.7500 \n   2 0.8000 0.2000 \n");
  // Nothing but the two files is left behind.
  EXPECT_EQ(Entries(fx.dir), (std::set<std::string>{"out_f", "out_q"}));
}

// Four iterations summed: individual 1 drew (0, 1) three times and (1, 0) once, individual 2
// (0.8, 0.2) every time. Its standard deviations are sqrt(1/4 - 1/16) = 0.4330 and 0, the
// second not the root of a rounding error below 0.
TEST(OutPutResults, SpreadFileHoldsEachIndividualsStandardDeviations) {
  RunFixture fx;
  // Sums of squares matching the draws: 0, 0, 0, 1 gives 1 and 1, 1, 1, 0 gives 3. For the second,
  // 3/4 - (3/4)^2 = 3/16, the same variance as the first.
  const std::vector<double> qsqsum = {1.0, 3.0, 4 * 0.8 * 0.8, 4 * 0.2 * 0.2};
  EXPECT_EQ(PrintQSpreadFile(fx.rep, fx.qsum.data(), qsqsum.data(), fx.inds.data()), 0);
  EXPECT_EQ(ReadFileText(fx.dir + "/out_qsd"), "   1 0.4330 0.4330 \n   2 0.0000 0.0000 \n");
  // Labels and populations stand before the values as in the ancestry file.
  LABEL = 1;
  POPDATA = 1;
  strcpy(fx.inds[0].label, "x1");
  strcpy(fx.inds[1].label, "x2");
  fx.inds[0].pop = 3;
  fx.inds[1].pop = 12;
  // The second call writes the same name again, so it also shows that the earlier spread file is
  // replaced.
  EXPECT_EQ(PrintQSpreadFile(fx.rep, fx.qsum.data(), qsqsum.data(), fx.inds.data()), 0);
  EXPECT_EQ(ReadFileText(fx.dir + "/out_qsd"),
            "          x1  3 0.4330 0.4330 \n          x2 12 0.0000 0.0000 \n");
}

TEST(OutPutResults, IntermediateFilesAreNumberedQuietAndWithoutSiteBlock) {
  RunFixture fx;
  LINKAGE = 1;
  SITEBYSITE = 1;
  PHASED = 1;
  // Every sum is 2.0 over four iterations, so each probability prints as 5.00E-01. The array needs
  // a value per individual, line, locus and cluster, 16 in all.
  fx.site.assign(static_cast<size_t>(NUMINDS * LINES * NUMLOCI * MAXPOPS), 2.0);
  // Starts at a value that is neither success nor failure, so the check proves that the call set
  // it.
  int status = -1;
  // Four iterations summed, a file every two: this is the second.
  std::string out = CaptureMessages([&] { status = fx.Output(0, 2); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "");
  const std::string file = ReadFileText(fx.dir + "/out_2");
  EXPECT_EQ(file.find("site by site"), std::string::npos);
  EXPECT_EQ(file, fx.FileSections(false));

  // The final file has the block just before the parameter echo.
  CaptureMessages([&] { status = fx.Output(1); });
  EXPECT_EQ(status, 0);
  const std::string final_file = ReadFileText(fx.dir + "/out_f");
  ExpectInOrder(final_file, {"Estimated Allele Frequencies",
                             "Here are the site by site outputs for each individual.\n",
                             "   2    2 mB 5.00E-01 5.00E-01 5.00E-01 5.00E-01 \n\n",
                             "Values of parameters used in quorven:\n"});
  EXPECT_EQ(final_file, fx.FileSections(true));
  // The final file does not remove the numbered one, and without PRINTQHAT there is no out_q.
  EXPECT_EQ(Entries(fx.dir), (std::set<std::string>{"out_2", "out_f"}));
}

TEST(OutPutResults, NonpolymorphicMarkersAfterTheListing) {
  RunFixture fx;
  MARKERNAMES = 1;
  // Numbering goes on after the modelled loci: NUMLOCI is 2, so the single extra marker is listed
  // as locus 3, between the allele listing and the echo.
  NONPOLYMORPHICMARKERS = 1;
  fx.nonpoly_alleles = {9};
  fx.nonpoly_names = NameSlots({"fixed"});
  CaptureMessages([&] { fx.Output(1); });
  const std::string file = ReadFileText(fx.dir + "/out_f");
  ExpectInOrder(file, {"Estimated Allele Frequencies", "Locus 2 : mB \n",
                       " here are the non polymorphic markers",
                       "Locus 3 : fixed \n1 allele\n0.0% missing data\n   9   1.0 1.0 \n\n",
                       "Values of parameters used in quorven:\n"});
}

TEST(OutPutResults, ReplacesAnEarlierFile) {
  RunFixture fx;
  // Far longer than the results, so writing over it without dropping the old content would leave a
  // tail of x and fail the comparison.
  WriteFile(fx.dir + "/out_f", std::string(100000, 'x'));
  CaptureMessages([&] { fx.Output(1); });
  EXPECT_EQ(ReadFileText(fx.dir + "/out_f"), fx.FileSections(true));
}

TEST(OutPutResults, FinalFileThatCannotBeCreated) {
  // A folder that does not exist, and a path through a regular file: neither can be created,
  // whoever runs the test.
  for (const char* sub : {"/missing/out", "/plain/out"}) {
    RunFixture fx;
    WriteFile(fx.dir + "/plain", "not a folder\n");
    snprintf(OUTFILE, TEXTLEN, "%s%s", fx.dir.c_str(), sub);
    const std::string name = std::string(OUTFILE) + "_f";
    int status = 0;
    std::string out = CaptureMessages([&] { status = fx.Output(1); });
    // The run still reports failure through its status, although the summaries below are complete.
    EXPECT_EQ(status, 1) << sub;
    // The estimates still reach standard output; no claim that a file was written.
    EXPECT_EQ(out, "WARNING: Unable to open output file " + name + ".\n" + "\nMCMC completed\n" +
                       fx.Summaries())
        << sub;
    // Neither the missing folder nor a temporary file may have been created on the way.
    EXPECT_EQ(Entries(fx.dir), (std::set<std::string>{"plain"})) << sub;
  }
}

TEST(OutPutResults, IntermediateFileThatCannotBeCreated) {
  RunFixture fx;
  snprintf(OUTFILE, TEXTLEN, "%s/missing/out", fx.dir.c_str());
  int status = 0;
  // One file every four iterations makes this number (14 - 10) / 4 = 1. An intermediate call
  // prints no summaries, so the warning is all there is.
  std::string out = CaptureMessages([&] { status = fx.Output(0, 4); });
  EXPECT_EQ(out, "WARNING: Unable to open output file " + std::string(OUTFILE) + "_1.\n");
  EXPECT_EQ(status, 1);
}

TEST(OutPutResults, WriteFailureKeepsTheEarlierFile) {
  RunFixture fx;
  const std::string name = fx.dir + "/out_f";
  WriteFile(name, "earlier results\n");
  // The results go to this name first and replace the real file only when complete. The name
  // contains the process id, so it must be worked out in the process that writes.
  const std::string temp = TemporaryOutputName(name.c_str());
  // Files may grow to 256 bytes only, and the signal of a write beyond is ignored (as quorven
  // does): every write past it fails, as on a full disk.
  struct rlimit before;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  // By default SIGXFSZ ends the process; ignored, it lets the write return an error instead. The
  // old handler is kept for restoring.
  void (*const handler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  // Only the soft limit is lowered, because a process without privileges could not raise the hard
  // limit again.
  small.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int status = 0;
  std::string out = CaptureMessages([&] { status = fx.Output(1); });
  // Limit and handler are restored before any check, so that a failing check cannot leave them in
  // force for the tests that follow.
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, handler);
  EXPECT_EQ(status, 1);
  // The failure surfaces only once the content is written out, so the warning comes last and
  // replaces the line that announces the results file.
  EXPECT_EQ(out, "\nMCMC completed\n" + fx.Summaries() + "WARNING: Unable to write output file " +
                     name + ".\n");
  EXPECT_EQ(ReadFileText(name), "earlier results\n");
  struct stat st;
  // Here lstat has to fail, meaning that the unfinished temporary file was deleted.
  EXPECT_NE(lstat(temp.c_str(), &st), 0) << "temporary file left behind";
}

TEST(OutPutResults, AncestryFileFailureFailsTheRun) {
  struct Case {
    const char* name;
    bool block_temp;  // a folder where the temporary file would go: it cannot be opened
    const char* warning;
  } cases[] = {{"cannot open", true, "WARNING: Unable to open output file %s.\n"},
               {"cannot rename", false, "WARNING: Unable to write output file %s.\n"}};
  for (const Case& c : cases) {
    RunFixture fx;
    PRINTQHAT = 1;
    const std::string qname = fx.dir + "/out_q";
    // A folder at the temporary name makes opening fail; a folder at the final name lets the
    // writing succeed but makes the rename fail, since a file cannot replace a folder.
    const std::string blocked = c.block_temp ? TemporaryOutputName(qname.c_str()) : qname;
    ASSERT_EQ(mkdir(blocked.c_str(), 0755), 0);
    int status = 0;
    std::string out = CaptureMessages([&] { status = fx.Output(1); });
    // The results file is written in full, yet the failed ancestry file alone is enough for status
    // 1.
    EXPECT_EQ(status, 1) << c.name;
    char warning[TEXTLEN + 64];
    snprintf(warning, sizeof warning, c.warning, qname.c_str());
    // The position of the warning shows when the ancestry file is written: after the individual
    // ancestries and before the run parameters.
    ExpectInOrder(out, {"\nMCMC completed\n", "Inferred ancestry of individuals:", warning,
                        "Run parameters:", "Final results printed to file " + fx.dir + "/out_f\n\n"});
    EXPECT_EQ(ReadFileText(fx.dir + "/out_f"), fx.FileSections(true)) << c.name;
    const std::set<std::string> left = Entries(fx.dir);
    // Two entries are out_f and the blocking folder. A temporary file left after the failed rename
    // would be a third.
    EXPECT_EQ(left.size(), 2u) << c.name;
    if (!c.block_temp) {
      EXPECT_EQ(left, (std::set<std::string>{"out_f", "out_q"})) << c.name;
    }
  }
}

// Only NAME.tmp.PID of a process that has ended is removed, and only when it is a file.
TEST(RemoveStaleTemporaries, OnlyFilesOfEndedProcessesOfTheName) {
  const std::string dir = MakeTempDir();
  // Yields the id of a process that has surely ended: the child leaves through _exit, without
  // running the parent's exit handlers or flushing its copied buffers, and waitpid reaps it so
  // that no zombie keeps the id alive.
  auto dead = [] {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return std::to_string(pid);
  };
  const std::string gone = dead(), folder_pid = dead(), other = dead();
  const std::string self = std::to_string(getpid());
  // The first name is the only one to be removed and must stay first, as the expected set skips
  // it. The others fail on one point each: a running process, no number, nothing after the dot, a
  // leading zero, trailing text, another output name, and the results file itself.
  const std::vector<std::string> names = {"out_f.tmp." + gone,      "out_f.tmp." + self,
                                          "out_f.tmp.abc",           "out_f.tmp.",
                                          "out_f.tmp.0" + gone,      "out_f.tmp." + gone + "x",
                                          "other_f.tmp." + other,    "out_f"};
  for (const std::string& name : names)
    WriteFile(dir + "/" + name, "x");
  // An ended process's id in the right form, but on a folder, which has to stay.
  ASSERT_EQ(mkdir((dir + "/out_f.tmp." + folder_pid).c_str(), 0755), 0);
  RemoveStaleTemporaries((dir + "/out_f").c_str());
  // Everything but the first name stays.
  std::set<std::string> kept(names.begin() + 1, names.end());
  kept.insert("out_f.tmp." + folder_pid);
  EXPECT_EQ(Entries(dir), kept);
}

TEST(PrintQFile, OneLinePerIndividual) {
  struct Case {
    int label, popdata;
    const char* expected;
  } cases[] = {
      {0, 0, "   1 0.2500 0.7500 \n   2 0.8000 0.2000 \n"},
      {1, 0, "          a1 0.2500 0.7500 \n"
             " abcdefghijk 0.8000 0.2000 \n"},
      {0, 1, "   1  3 0.2500 0.7500 \n   2 12 0.8000 0.2000 \n"},
      {1, 1, "          a1  3 0.2500 0.7500 \n"
             " abcdefghijk 12 0.8000 0.2000 \n"},
  };
  // Labels and populations are filled in for every case, so the cases with a flag off prove that
  // the flag, not the data, decides what is printed. A label takes the place of the running
  // number.
  for (const Case& c : cases) {
    RunFixture fx;
    LABEL = c.label;
    POPDATA = c.popdata;
    SetLabel(fx.inds[0], "a1");
    SetLabel(fx.inds[1], "abcdefghijk");
    fx.inds[0].pop = 3;
    fx.inds[1].pop = 12;
    // Longer than any expected text, so a remainder of the old file would show.
    WriteFile(fx.dir + "/out_q", std::string(500, 'x'));
    int status = -1;
    std::string out = CaptureMessages([&] { status = PrintQFile(fx.rep, fx.qsum.data(), fx.inds.data()); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(ReadFileText(fx.dir + "/out_q"), c.expected)
        << "LABEL " << c.label << " POPDATA " << c.popdata;
  }
}

TEST(PrintQFile, CannotBeCreated) {
  RunFixture fx;
  snprintf(OUTFILE, TEXTLEN, "%s/missing/out", fx.dir.c_str());
  int status = 0;
  std::string out = CaptureMessages([&] { status = PrintQFile(fx.rep, fx.qsum.data(), fx.inds.data()); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "WARNING: Unable to open output file " + std::string(OUTFILE) + "_q.\n");
}

struct Arrays {
  ModelArray<int> genotype, translation, num_alleles, z, zdraw, counts;
  ModelArray<double> map, q, p, eps, fst, psum, qsum, site, fstsum, popinfo, r, rsum, rsqsum;
  ModelArray<char> names;
  ModelArray<IndRecord> inds;
  // Void because ASSERT_TRUE returns without a value. Integer and double arrays need separate
  // loops, as an initializer list holds one type; four elements suffice because only the release
  // is tested.
  void AllocateAll() {
    for (auto* a : {&genotype, &translation, &num_alleles, &z, &zdraw, &counts})
      ASSERT_TRUE(AllocateArray(*a, 4));
    for (auto* a : {&map, &q, &p, &eps, &fst, &psum, &qsum, &site, &fstsum, &popinfo, &r, &rsum,
                    &rsqsum})
      ASSERT_TRUE(AllocateArray(*a, 4));
    ASSERT_TRUE(AllocateArray(names, 4));
    ASSERT_TRUE(AllocateArray(inds, 4));
  }
  // Many arguments share a type, so the compiler would not notice two of them swapped; the order
  // has to follow FreeAll's parameters exactly.
  std::string Free() {
    return CaptureMessages([&] {
      FreeAll(genotype, map, names, inds, translation, num_alleles, z, zdraw, q, p, eps, fst,
              psum, qsum, site, fstsum, counts, popinfo, r, rsum, rsqsum);
    });
  }
};

TEST(FreeAll, ReleasesEveryArrayWithItsTrace) {
  ResetReportParams();
  // These three parameters bring the optional arrays into the release; without them their steps
  // are skipped or report an error.
  SITEBYSITE = 1;
  ANCESTDIST = 1;
  USEPOPINFO = 1;
  Arrays a;
  a.AllocateAll();
  // The trace is compared to the character, including its gaps: there is no step 17 or 20.
  EXPECT_EQ(a.Free(),
            "got here 0!!!\n"
            "got here 1!!!\ngot here 2!!!\n"
            "got here 3!!!\ngot here 4!!!\ngot here 5!!!\ngot here 6!!!\ngot here 7!!!\n"
            "got here 8!!!\ngot here 9!!!\ngot here 10!!!\ngot here 11!!!\ngot here 12!!!\n"
            "got here 13!!!\ngot here 14!!!\ngot here 15!!!\ngot here 16!!!\ngot here 18!!!\n"
            "got here 19!!!\ngot here 21!!!\ngot here 22!!!\ngot here 23!!!\ngot here 24!!!\n"
            "got here right to the very end!!!\n");
  for (auto* v : {&a.genotype, &a.translation, &a.num_alleles, &a.z, &a.zdraw, &a.counts})
    EXPECT_EQ(v->data(), nullptr);
  for (auto* v : {&a.map, &a.q, &a.p, &a.eps, &a.fst, &a.psum, &a.qsum, &a.site, &a.fstsum,
                  &a.popinfo, &a.r, &a.rsum, &a.rsqsum})
    EXPECT_EQ(v->data(), nullptr);
  EXPECT_EQ(a.names.data(), nullptr);
  EXPECT_EQ(a.inds.data(), nullptr);
}

TEST(FreeAll, ReportsAbsentArrays) {
  ResetReportParams();
  SITEBYSITE = 1;
  ANCESTDIST = 1;
  USEPOPINFO = 1;
  Arrays a;
  // Nothing is allocated, so each of the 21 arrays yields one error line and the run still reaches
  // the end. Steps 0 and 2 stand for no array and have none. Some messages end in a space, which
  // is part of the text.
  EXPECT_EQ(a.Free(),
            "got here 0!!!\n"
            "free error 1\ngot here 1!!!\ngot here 2!!!\n"
            "free error 3 \ngot here 3!!!\n"
            "free error 4 \ngot here 4!!!\n"
            "free error 5\ngot here 5!!!\n"
            "free error 6\ngot here 6!!!\n"
            "free error 7\ngot here 7!!!\n"
            "free error 8\ngot here 8!!!\n"
            "free error 9 \ngot here 9!!!\n"
            "free error 10\ngot here 10!!!\n"
            "free error 11 \ngot here 11!!!\n"
            "free error 12\ngot here 12!!!\n"
            "free error 13 \ngot here 13!!!\n"
            "free error 14\ngot here 14!!!\n"
            "free error 15\ngot here 15!!!\n"
            "free error 16\ngot here 16!!!\n"
            "free error 18\ngot here 18!!!\n"
            "free error 19\ngot here 19!!!\n"
            "free error 21\ngot here 21!!!\n"
            "free error 22\ngot here 22!!!\n"
            "free error 23\ngot here 23!!!\n"
            "free error 24\ngot here 24!!!\n"
            "got here right to the very end!!!\n");
}

TEST(FreeAll, OptionalArraysOnlyUnderTheirParameters) {
  ResetReportParams();
  SITEBYSITE = 0;
  ANCESTDIST = 0;
  USEPOPINFO = 0;
  Arrays a;
  a.AllocateAll();
  const std::string trace = a.Free();
  // Compared with the full trace, steps 23 and 24 are absent altogether, while step 21 still
  // appears with its error line.
  EXPECT_NE(trace.find("got here 19!!!\nfree error 21\ngot here 21!!!\ngot here 22!!!\n"
                       "got here right to the very end!!!\n"),
            std::string::npos);
  // Both searches find the same position, so no error is reported before step 21.
  EXPECT_EQ(trace.find("free error", 0), trace.find("free error 21"));
  // Not released without SITEBYSITE; the others without their parameter are not touched.
  EXPECT_NE(a.site.data(), nullptr);
  EXPECT_NE(a.counts.data(), nullptr);
  EXPECT_NE(a.popinfo.data(), nullptr);
  // Stands for the arrays that are released whatever the parameters are.
  EXPECT_EQ(a.q.data(), nullptr);
}

}  // namespace
