// The program as a process, reading good and bad data files.
#include <gtest/gtest.h>

#include <string>

#include "input_fixture.h"
#include "support/support.h"

namespace {

// A folder with the parameter files for two haploid individuals with a label and two loci.
std::string ProgramDir(const std::string& data, const std::string& extra) {
  std::string dir = MakeTempDir();
  WriteFile(dir + "/mainparams",
            "#define INFILE data.txt\n#define OUTFILE out\n#define NUMINDS 2\n"
            "#define NUMLOCI 2\n#define PLOIDY 1\n#define LABEL 1\n#define POPDATA 0\n"
            "#define POPFLAG 0\n#define PHENOTYPE 0\n#define EXTRACOLS 0\n#define MAXPOPS 2\n"
            "#define BURNIN 10\n#define NUMREPS 10\n#define UPDATEFREQ 10\n");
  // The file is written even when extra is empty, whereas empty data means that no data file is
  // created at all.
  WriteFile(dir + "/extraparams", extra);
  if (!data.empty()) WriteFile(dir + "/data.txt", data);
  return dir;
}

// What the program printed from the reading of the data file on.
std::string FromReading(const std::string& out) {
  const size_t at = out.find("Reading file \"data.txt\".\n");
  // Without the reading line the whole output is returned behind a marker, so the comparison fails
  // and shows what was printed instead.
  return at == std::string::npos ? "(not read)\n" + out : out.substr(at);
}

TEST(Program, BadDataFileListsEveryProblemThenDiagnosis) {
  const std::string dir = ProgramDir("a 1 x\nb 2 3 4\n", "");
  const RunResult r = RunProgram(dir, {});
  EXPECT_EQ(r.status, 1);
  // The bad token x does not stop the reading: the surplus 4 on the second row is reported as
  // well, and only then come the diagnosis and the exit line. The average is (3 + 4) / 2 = 3.50.
  EXPECT_EQ(FromReading(r.out), "Reading file \"data.txt\".\n" + IntWarning(1, 2, "x") +
                                    kSurplusWarning + kDiagnosisHead +
                                    " 2 rows with 3 entries .\n\n" +
                                    DiagnosisCounts("2", "3.50") +
                                    "        3:   1\n        4:   2\n" + kRule + kExitLine);
}

TEST(Program, ShortDataFile) {
  const std::string dir = ProgramDir("a 1 2\nb 3\n", "");
  const RunResult r = RunProgram(dir, {});
  EXPECT_EQ(r.status, 1);
  // The second individual lacks its last locus, so the data run out there; the average is (3 + 2)
  // / 2 = 2.50.
  EXPECT_EQ(FromReading(r.out), "Reading file \"data.txt\".\n" + EofWarning(2) + kDiagnosisHead +
                                    " 2 rows with 3 entries .\n\n" +
                                    DiagnosisCounts("2", "2.50") +
                                    "        2:   2\n        3:   1\n" + kRule + kExitLine);
}

TEST(Program, MissingDataFile) {
  const std::string dir = ProgramDir("", "");
  const RunResult r = RunProgram(dir, {});
  EXPECT_EQ(r.status, 1);
  const std::string tail = "Unable to open the file data.txt.\n" + kExitLine;
  // Only the end of the output is compared. The size check must be fatal, because the unsigned
  // subtraction below would wrap on shorter output and substr would throw.
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

// A good file: the echo shows the values as written, then the allele summary follows.
TEST(Program, GoodDataFileEchoedAndCounted) {
  const std::string dir = ProgramDir("a 7 -9\nb 8 3\n", "#define ECHODATA 1\n");
  const RunResult r = RunProgram(dir, {});
  EXPECT_EQ(r.status, 0) << r.out;
  // The first locus has alleles 7 and 8; the second has only 3, as -9 is not counted. That gives
  // minimum 1, maximum 2 and average 1.5. Output after this summary is not compared.
  const std::string expected =
      "Reading file \"data.txt\".\n"
      "\n\nData file \"data.txt\" (truncated) --\n\n"
      "Ind:   Label Genotype_data . . . .\n"
      "  1:     a   7  -9 \n"
      "  2:     b   8   3 \n"
      "\n"
      "Number of alleles per locus: min= 1; ave=1.5; max= 2\n";
  EXPECT_EQ(FromReading(r.out).substr(0, expected.size()), expected);
}

}  // namespace
