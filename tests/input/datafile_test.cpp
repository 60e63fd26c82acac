// The data file reader: where every token goes, the token rules, and the problems it reports.
#include <gtest/gtest.h>


#include <cmath>
#include <random>
#include <string>

#include "input/datafile.h"
#include "input_fixture.h"

namespace {

// Every optional row and column at once, two data rows per individual.
TEST(ReadData, EveryOptionalPart) {
  SetLayout(2, 3, 2);
  MARKERNAMES = 1;
  MAPDISTANCES = 1;
  LABEL = 1;
  POPDATA = 1;
  POPFLAG = 1;
  PHENOTYPE = 1;
  EXTRACOLS = 2;
  PHENOTYPECOL = 5;  // label, pop, flag, then the second column of the block
  PHASEINFO = 1;
  NONPOLYMORPHICMARKERS = 2;
  DataArrays a;
  const std::string out = ReadContent(
      "locA locB locusNameLongerThan14\n"
      "-1 0.5 .25\n"
      "ind1 1 0 x 7 y 10 11 12\n"
      "ind1 1 0 x 7 z 13 -9 14\n"
      "0.5 1 0\n"
      "ind2 2 1 q 3 r 20 21 22\n"
      "ind2 2 1 q 3 r 23 24 25\n"
      "0 0.75 1\n"
      "np1 np2\n"
      "5 6\n",
      a);
  EXPECT_EQ(out, ReadingLine() +
                     "Warning: locus 3: the marker name \"locusNameLongerThan14\" is longer "
                     "than 14 characters; it is read as \"locusNameLonge\"\n");
  EXPECT_EQ(a.MarkerName(0), "locA");
  EXPECT_EQ(a.MarkerName(1), "locB");
  EXPECT_EQ(a.MarkerName(2), "locusNameLonge");
  EXPECT_EQ(a.map_distances, (std::vector<double>{-1.0, 0.5, 0.25}));
  EXPECT_STREQ(a.individuals[0].label, "ind1");
  EXPECT_EQ(a.individuals[0].pop, 1);
  EXPECT_EQ(a.individuals[0].popflag, 0);
  EXPECT_EQ(a.individuals[0].phenotype, 7);
  EXPECT_STREQ(a.individuals[1].label, "ind2");
  EXPECT_EQ(a.individuals[1].pop, 2);
  EXPECT_EQ(a.individuals[1].popflag, 1);
  EXPECT_EQ(a.individuals[1].phenotype, 3);
  EXPECT_EQ(a.genotype, (std::vector<int>{10, 11, 12, 13, -9, 14, 20, 21, 22, 23, 24, 25}));
  EXPECT_EQ(a.phase_info, (std::vector<double>{0.5, 1.0, 0.0, 0.0, 0.75, 1.0}));
  EXPECT_EQ(a.NonpolyName(0), "np1");
  EXPECT_EQ(a.NonpolyName(1), "np2");
  EXPECT_EQ(a.nonpoly_alleles, (std::vector<int>{5, 6}));
  EXPECT_EQ(INPUT, nullptr);  // closed after the reading
}

// Only the order of the tokens counts: rows joined, broken or spread over blank lines and
// tabs give the same arrays.
TEST(ReadData, LineBreaksMeanNothing) {
  const std::string layouts[] = {
      "a 1 2 3 4 5 6\nb 7 8 9 10 11 12\n",
      "a 1 2 3 4 5 6 b 7 8 9 10 11 12",
      "a\n1\n2\t3 \n\n 4 5\t\t6 b 7 8\n9 10\n11\n12\n\n\n",
  };
  for (const std::string& content : layouts) {
    SetLayout(2, 3, 2);
    ONEROWPERIND = 1;
    LABEL = 1;
    DataArrays a;
    const std::string out = ReadContent(content, a);
    EXPECT_EQ(out, ReadingLine()) << content;
    // One row per individual: the copies of a locus stand next to each other.
    EXPECT_EQ(a.genotype, (std::vector<int>{1, 3, 5, 2, 4, 6, 7, 9, 11, 8, 10, 12})) << content;
    EXPECT_STREQ(a.individuals[0].label, "a");
    EXPECT_STREQ(a.individuals[1].label, "b");
  }
}

TEST(ReadData, ColumnsPresentOrAbsent) {
  struct Case {
    const char* name;
    int label, pop, flag, pheno, extra, phenocol;
    const char* row;  // one haploid individual, two loci
    const char* expected_label;
    int expected_pop, expected_flag, expected_pheno;
  };
  const Case cases[] = {
      {"genotypes only", 0, 0, 0, 0, 0, -9, "4 5", "", 0, 0, 0},
      {"flag then genotypes", 0, 0, 1, 0, 0, -9, "1 4 5", "", 0, 1, 0},
      {"extra columns skipped", 1, 0, 0, 0, 2, -9, "lab x.y 1e5 4 5", "lab", 0, 0, 0},
      {"unset column is the first", 0, 1, 1, 1, 1, -9, "3 1 8 junk 4 5", "", 3, 1, 8},
      {"first column of block", 1, 1, 0, 1, 1, 3, "lab 3 8 junk 4 5", "lab", 3, 0, 8},
      {"last column of block", 1, 1, 0, 1, 1, 4, "lab 3 junk 8 4 5", "lab", 3, 0, 8},
      {"no leading columns", 0, 0, 0, 1, 0, 1, "8 4 5", "", 0, 0, 8},
  };
  for (const Case& c : cases) {
    SetLayout(1, 2, 1);
    LABEL = c.label;
    POPDATA = c.pop;
    POPFLAG = c.flag;
    PHENOTYPE = c.pheno;
    EXTRACOLS = c.extra;
    PHENOTYPECOL = c.phenocol;
    DataArrays a;
    const std::string out = ReadContent(c.row, a);
    EXPECT_EQ(out, ReadingLine()) << c.name;
    EXPECT_STREQ(a.individuals[0].label, c.expected_label) << c.name;
    EXPECT_EQ(a.individuals[0].pop, c.expected_pop) << c.name;
    EXPECT_EQ(a.individuals[0].popflag, c.expected_flag) << c.name;
    EXPECT_EQ(a.individuals[0].phenotype, c.expected_pheno) << c.name;
    EXPECT_EQ(a.genotype, (std::vector<int>{4, 5})) << c.name;
  }
}

// Overlong tokens keep their first characters and the next token starts cleanly; each cut
// token is named with what it was and what is read, and the labels that the cut made equal
// are named too.
TEST(ReadData, OverlongTokens) {
  SetLayout(2, 2, 1);
  MARKERNAMES = 1;
  LABEL = 1;
  DataArrays a;
  const std::string out = ReadContent(
      "abcdefghijklmnopqrst m2\n"
      "ABCDEFGHIJKLMNO 123456789012 123456789x\n"
      "ABCDEFGHIJK 987654321 -12345678",  // exactly full tokens, the last at the end of file
      a);
  EXPECT_EQ(out, ReadingLine() +
                     "Warning: locus 1: the marker name \"abcdefghijklmnopqrst\" is longer than "
                     "14 characters; it is read as \"abcdefghijklmn\"\n"
                     "Warning: individual 1: the label \"ABCDEFGHIJKLMNO\" is longer than 11 "
                     "characters; it is read as \"ABCDEFGHIJK\"\n"
                     "Warning: individual 1, locus 1: the token \"123456789012\" is longer than "
                     "9 characters; it is read as \"123456789\"\n"
                     "Warning: individual 1, locus 2: the token \"123456789x\" is longer than 9 "
                     "characters; it is read as \"123456789\"\n"
                     "Warning: individuals 1 and 2 have the same label \"ABCDEFGHIJK\"\n");
  EXPECT_EQ(a.MarkerName(0), "abcdefghijklmn");
  EXPECT_EQ(a.MarkerName(1), "m2");
  EXPECT_STREQ(a.individuals[0].label, "ABCDEFGHIJK");
  EXPECT_STREQ(a.individuals[1].label, "ABCDEFGHIJK");
  // The kept part of an allele is what is checked: "123456789x" keeps only its digits.
  EXPECT_EQ(a.genotype, (std::vector<int>{123456789, 123456789, 987654321, -12345678}));
}

// Two alleles that differ only beyond the ninth digit become one; a token of any length is
// named once, with the start of what was dropped; labels equal as written are named as well,
// each later one with the first that has it.
TEST(ReadData, ShortenedAllelesAndSharedLabels) {
  SetLayout(4, 1, 1);
  LABEL = 1;
  POPDATA = 1;
  DataArrays a;
  const std::string tail(60, '7');
  const std::string out = ReadContent(
      "x 1 1000000001\ny 1234567890 1000000002\nx 1 5\nx 1 " + tail + "\n", a);
  EXPECT_EQ(out, ReadingLine() +
                     "Warning: individual 1, locus 1: the token \"1000000001\" is longer than 9 "
                     "characters; it is read as \"100000000\"\n"
                     "Warning: individual 2, locus 2: the token \"1234567890\" is longer than 9 "
                     "characters; it is read as \"123456789\"\n"
                     "Warning: individual 2, locus 1: the token \"1000000002\" is longer than 9 "
                     "characters; it is read as \"100000000\"\n"
                     "Warning: individual 4, locus 1: the token \"" +
                     std::string(49, '7') + "...\" is longer than 9 characters; it is read as \"" +
                     std::string(9, '7') + "\"\n" +
                     "Warning: individuals 1 and 3 have the same label \"x\"\n"
                     "Warning: individuals 1 and 4 have the same label \"x\"\n");
  EXPECT_EQ(a.genotype, (std::vector<int>{100000000, 100000000, 5, 777777777}));
  EXPECT_EQ(a.individuals[1].pop, 123456789);
}

TEST(ReadData, IntegerTokenValues) {
  SetLayout(1, 6, 1);
  DataArrays a;
  const std::string out = ReadContent("-9 - 3- --3 007 12-5\n", a);
  EXPECT_EQ(out, ReadingLine());
  EXPECT_EQ(a.genotype, (std::vector<int>{-9, 0, 3, 0, 7, 12}));
}

TEST(ReadData, RealTokenValues) {
  SetLayout(1, 5, 2);
  MAPDISTANCES = 1;
  PHASEINFO = 1;
  DataArrays a;
  // A map distance may carry an exponent; a phase value is plain digits with a point.
  const std::string out =
      ReadContent("1e-3 4 2.5 -0.5 7.\n1 1 1 1 1\n1 1 1 1 1\n1 0 0.25 .5 0.\n", a);
  EXPECT_EQ(out, ReadingLine());
  EXPECT_EQ(a.map_distances, (std::vector<double>{0.001, 4.0, 2.5, -0.5, 7.0}));
  EXPECT_EQ(a.phase_info, (std::vector<double>{1.0, 0.0, 0.25, 0.5, 0.0}));
}

// Map distances and phase values that hold no number are named token by token, each entry
// in one message whose individual and locus are numbered from 1, and the run ends after the
// diagnosis.
TEST(ReadDataDeathTest, MapDistancesAndPhaseValuesMustBeNumbers) {
  SetLayout(1, 6, 2);
  MAPDISTANCES = 1;
  PHASEINFO = 1;
  const std::string out = ReadContentFatal(
      "nan inf abc 1x -inf 0.5\n1 1 1 1 1 1\n1 1 1 1 1 1\n0-5 . - 1.5 nan 0.5\n");
  EXPECT_EQ(out, ReadingLine() + MapWarning(1, "nan") + MapWarning(2, "inf") +
                     MapWarning(3, "abc") + MapWarning(4, "1x") + MapWarning(5, "-inf") +
                     RealWarning(1, 1, "0-5") + RealWarning(1, 2, ".") + RealWarning(1, 3, "-") +
                     "Phase information for individual 1 locus 4 (1.500) is not a real in "
                     "[0.0,1.0] \n" +
                     RealWarning(1, 5, "nan") + kDiagnosisHead +
                     "one row with 6 entries \n prior to  2 rows with 6 entries "
                     "\nplus an additional row for each individual (after the first genotypes) "
                     "\ncontaining 6 entries of phase information.\n\n" +
                     DiagnosisCounts("4", "6.00") + "        6:   1--4\n" + kRule + kExitLine);
}

TEST(CheckIfValidInt, Tokens) {
  struct Case {
    const char* token;
    int valid;
  };
  const Case cases[] = {{"0", 1},   {"-9", 1},  {"-", 1},    {"3-", 1},   {"--3", 1},
                        {"1.5", 0}, {"+5", 0},  {"1e3", 0},  {"2\r", 0},  {"abc", 0},
                        {"1 2", 0}, {"0x1", 0}, {"999999999", 1}};
  SetLayout(1, 1, 1);
  for (const Case& c : cases) {
    int result = -1;
    const std::string out = CaptureMessages([&] { result = CheckIfValidInt(c.token, 4, 6); });
    EXPECT_EQ(result, c.valid) << c.token;
    EXPECT_EQ(out, c.valid ? "" : IntWarning(5, 7, c.token)) << c.token;
  }
}

TEST(CheckIfValidDouble, Tokens) {
  struct Case {
    const char* token;
    int valid;
  };
  const Case cases[] = {{"0.25", 1}, {"1", 1},    {"0", 1},     {".5", 1},   {"5.", 1},
                        {"-", 0},    {"-0.5", 1}, {"1.2.3", 0}, {"2e-1", 0}, {"0.5\r", 0},
                        {"nan", 0},  {"+0.5", 0}, {"..", 0},    {".", 0},    {"0-5", 0},
                        {"5-", 0},   {"-.5", 1},  {"--1", 0},   {"-.", 0}};
  SetLayout(1, 1, 1);
  for (const Case& c : cases) {
    int result = -1;
    const std::string out = CaptureMessages([&] { result = CheckIfValidDouble(c.token, 0, 2); });
    EXPECT_EQ(result, c.valid) << c.token;
    EXPECT_EQ(out, c.valid ? "" : RealWarning(1, 3, c.token)) << c.token;
  }
}

TEST(ReadData, TrailingSeparatorsAccepted) {
  const std::string endings[] = {"", "\n", "\n\n\n", " \t \n \n\t", "\n\n   "};
  for (const std::string& ending : endings) {
    SetLayout(1, 2, 1);
    DataArrays a;
    const std::string out = ReadContent("1 2" + ending, a);
    EXPECT_EQ(out, ReadingLine());
    EXPECT_EQ(a.genotype, (std::vector<int>{1, 2}));
  }
}

TEST(ReadDataFatal, OpenFailure) {
  SetLayout(1, 1, 1);
  snprintf(DATAFILE, TEXTLEN, "%s", "/nonexistent/folder/data.txt");
  int status = 0;
  const std::string out = CaptureFatal(
      [] {
        DataArrays a;
        CallReadInputFile(a);
      },
      &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "Unable to open the file /nonexistent/folder/data.txt.\n" + kExitLine);
}

// Lines ended as Windows ends them ("\r\n") read as any others: the carriage return
// separates tokens, so the last token of a line is a number of its own.
TEST(ReadData, CarriageReturnLineEnds) {
  SetLayout(2, 2, 1);
  LABEL = 1;
  DataArrays a;
  const std::string out = ReadContent("a 1 2\r\nb 3 4\r\n", a);
  EXPECT_EQ(out, ReadingLine());
  EXPECT_EQ(a.genotype, (std::vector<int>{1, 2, 3, 4}));
}

// Every bad token is listed in file order; outside the genotype columns the locus shown is
// the one after the last.
TEST(ReadDataFatal, SeveralBadTokensAllListed) {
  SetLayout(2, 2, 1);
  POPDATA = 1;
  PHENOTYPE = 1;
  const std::string out = ReadContentFatal("1.0 4 5 6\n2 p 7 8x\n");
  EXPECT_EQ(out, ReadingLine() + IntWarning(1, 3, "1.0") + IntWarning(2, 3, "p") +
                     IntWarning(2, 2, "8x") + kDiagnosisHead + " 2 rows with 4 entries .\n\n" +
                     DiagnosisCounts("2", "4.00") + "        4:   1, 2\n" + kRule + kExitLine);
}

TEST(ReadDataFatal, PhaseValuesOutOfRange) {
  SetLayout(1, 5, 2);
  PHASEINFO = 1;
  const std::string out =
      ReadContentFatal("1 2 3 4 5\n6 7 8 9 10\n0 1 1.0001 2e-1 -0.5\n");
  // The range message numbers from 1 like the others; 2e-1 is no real token, named once.
  EXPECT_EQ(out,
            ReadingLine() +
                "Phase information for individual 1 locus 3 (1.000) is not a real in "
                "[0.0,1.0] \n" +
                RealWarning(1, 4, "2e-1") +
                "Phase information for individual 1 locus 5 (-0.500) is not a real in "
                "[0.0,1.0] \n" +
                kDiagnosisHead + " 2 rows with 5 entries " +
                "\nplus an additional row for each individual (after the first genotypes) "
                "\ncontaining 5 entries of phase information.\n\n" +
                DiagnosisCounts("3", "5.00") + "        5:   1--3\n" + kRule + kExitLine);
}

TEST(ReadDataFatal, PhaseValueNotANumber) {
  SetLayout(1, 1, 2);
  PHASEINFO = 1;
  const std::string out = ReadContentFatal("1\n2\nnan\n");
  EXPECT_NE(out.find(RealWarning(1, 1, "nan")), std::string::npos) << out;
  EXPECT_EQ(out.find("Phase information for individual"), std::string::npos) << out;
}

TEST(ReadDataFatal, RowsOfOneIndividualDisagree) {
  SetLayout(2, 1, 2);
  LABEL = 1;
  POPDATA = 1;
  POPFLAG = 1;
  PHENOTYPE = 1;
  const std::string out =
      ReadContentFatal("a 1 0 5 10\nb 2 1 6 11\nc 1 1 1 3\nc 1 1 1 4\n");
  EXPECT_EQ(out, ReadingLine() + MismatchWarning("label", 1) + MismatchWarning("pop", 1) +
                     MismatchWarning("popflag", 1) + MismatchWarning("phenotype", 1) +
                     kDiagnosisHead + " 4 rows with 5 entries .\n\n" +
                     DiagnosisCounts("4", "5.00") + "        5:   1--4\n" + kRule + kExitLine);
}

TEST(ReadDataFatal, SurplusData) {
  SetLayout(1, 2, 1);
  std::string out = ReadContentFatal("1 2\n \t\n3\n");
  EXPECT_EQ(out, ReadingLine() + kSurplusWarning + kDiagnosisHead +
                     " 1 rows with 2 entries .\n\n" + DiagnosisCounts("2", "1.50") +
                     "        0:   2\n        1:   3\n        2:   1\n" + kRule + kExitLine);
  // Any other byte after the last token is surplus data too; a carriage return is not (a
  // line end).
  out = ReadContentFatal("1 2\r\n\x01\r\n");
  EXPECT_EQ(out, ReadingLine() + kSurplusWarning + kDiagnosisHead +
                     " 1 rows with 2 entries .\n\n" + DiagnosisCounts("2", "1.50") +
                     "        1:   2\n        2:   1\n" + kRule + kExitLine);
}

// The end-of-file warning names the individual being read and comes at once.
TEST(ReadDataFatal, ShortFile) {
  SetLayout(3, 2, 2);
  LABEL = 1;
  const std::string out = ReadContentFatal("a 1 2\na 3 4\nb 5 6\nb 7\n");
  EXPECT_EQ(out, ReadingLine() + EofWarning(2) + kDiagnosisHead +
                     " 6 rows with 3 entries .\n\n" + DiagnosisCounts("4", "2.75") +
                     "        2:   4\n        3:   1--3\n" + kRule + kExitLine);
}

// Problems met before the end of the file are listed before its warning.
TEST(ReadDataFatal, BadTokenThenShortFile) {
  SetLayout(2, 2, 1);
  const std::string out = ReadContentFatal("1 x\n3");
  EXPECT_EQ(out, ReadingLine() + IntWarning(1, 2, "x") + EofWarning(2) + kDiagnosisHead +
                     " 2 rows with 2 entries .\n\n" + DiagnosisCounts("2", "1.50") +
                     "        1:   2\n        2:   1\n" + kRule + kExitLine);
}

TEST(ReadDataFatal, ShortFileInEveryPart) {
  struct Case {
    const char* name;
    void (*set)();
    const char* content;
    int shown;  // individual named by the warning
    const char* layout;
    const char* rows;
    const char* average;
    const char* histogram;
  };
  const Case cases[] = {
      {"marker names", [] { MARKERNAMES = 1; }, "m1\n", 0,
       "one row with 2 entries \n prior to  1 rows with 2 entries .\n\n", "1", "1.00",
       "        1:   1\n"},
      {"map distances", [] { MARKERNAMES = 1; MAPDISTANCES = 1; }, "m1 m2\n0.1\n", 0,
       "two rows with 2 entries \n prior to  1 rows with 2 entries .\n\n", "2", "1.50",
       "        1:   2\n        2:   1\n"},
      {"extra columns", [] { EXTRACOLS = 3; }, "x y", 1, " 1 rows with 5 entries .\n\n", "1",
       "2.00", "        2:   1\n"},
      {"phase row", [] { LINES = 2; PHASEINFO = 1; }, "1 2\n3 4\n0.5\n", 1,
       " 2 rows with 2 entries \nplus an additional row for each individual (after the first "
       "genotypes) \ncontaining 2 entries of phase information.\n\n",
       "3", "1.67", "        1:   3\n        2:   1, 2\n"},
      {"non-polymorphic names", [] { MARKERNAMES = 1; NONPOLYMORPHICMARKERS = 2; },
       "m1 m2\n1 2\nn1\n", 3,
       "one row with 2 entries \n prior to  1 rows with 2 entries .\n\n\nplus two additional "
       "lines with 2 entries, the first containing names of non polymorphic markers \nwith "
       "the second containing the fixed alleles\n",
       "3", "1.67", "        1:   3\n        2:   1, 2\n"},
      {"non-polymorphic alleles", [] { MARKERNAMES = 1; NONPOLYMORPHICMARKERS = 2; },
       "m1 m2\n1 2\nn1 n2\n7\n\n", 3,
       "one row with 2 entries \n prior to  1 rows with 2 entries .\n\n\nplus two additional "
       "lines with 2 entries, the first containing names of non polymorphic markers \nwith "
       "the second containing the fixed alleles\n",
       "4", "1.75", "        1:   4\n        2:   1--3\n"},
  };
  for (const Case& c : cases) {
    SetLayout(1, 2, 1);
    c.set();
    const std::string out = ReadContentFatal(c.content);
    EXPECT_EQ(out, ReadingLine() + EofWarning(c.shown) + kDiagnosisHead + c.layout +
                       DiagnosisCounts(c.rows, c.average) + c.histogram + kRule + kExitLine)
        << c.name;
  }
}

TEST(ReadDataFatal, NonpolymorphicAlleleNotAnInteger) {
  SetLayout(1, 1, 1);
  MARKERNAMES = 1;
  NONPOLYMORPHICMARKERS = 2;
  const std::string out = ReadContentFatal("m\n1\nn1 n2\n3 a\n");
  EXPECT_EQ(out.substr(0, ReadingLine().size() + IntWarning(3, 2, "a").size()),
            ReadingLine() + IntWarning(3, 2, "a"));
}

TEST(ReadDataFatal, PhenotypeColumnOutOfRange) {
  struct Case {
    int phenocol;
    const char* message;
  };
  // Label and population lead (L = 2) and the block has two columns: 3 and 4 are valid.
  const Case cases[] = {
      {2,
       "Error: PHENOTYPECOL (now set in PELTAPARAMS as 2) must be at least 3\n"
       "given your current values of LABEL, POPDATA and POPFLAG\n"},
      {-1,
       "Error: PHENOTYPECOL (now set in PELTAPARAMS as -1) must be at least 3\n"
       "given your current values of LABEL, POPDATA and POPFLAG\n"},
      {5,
       "Error: PHENOTYPECOL (set in PELTAPARAMS as 5) must be at most 4,\n"
       "  given your current values of LABEL, POPDATA, POPFLAG and EXTRACOLS\n"},
  };
  for (const Case& c : cases) {
    SetLayout(1, 1, 1);
    LABEL = 1;
    POPDATA = 1;
    PHENOTYPE = 1;
    EXTRACOLS = 1;
    PHENOTYPECOL = c.phenocol;
    // No diagnosis follows this error.
    const std::string out = ReadContentFatal("a 1 2 3 4\n");
    EXPECT_EQ(out, ReadingLine() + c.message + kExitLine) << c.phenocol;
  }
}

// Arbitrary bytes (NUL, carriage returns, overlong tokens, anything) never make the reader
// crash: it either reads the file or ends the run with status 1.
TEST(ReadDataFatal, ArbitraryBytes) {
  std::mt19937 gen(7);
  const char alphabet[] = "0123456789-.\t\n \r\0xX%s+e";
  for (int trial = 0; trial < 40; ++trial) {
    SetLayout(2, 3, 2);
    LABEL = trial % 2;
    POPDATA = trial % 3 == 0;
    PHENOTYPE = trial % 4 == 0;
    EXTRACOLS = trial % 2;
    PHASEINFO = trial % 5 == 0;
    MARKERNAMES = trial % 3 == 1;
    NONPOLYMORPHICMARKERS = trial % 7 == 0 ? 2 : 0;
    std::string content;
    const int length = static_cast<int>(gen() % 200);
    for (int c = 0; c < length; ++c)
      content += gen() % 10 == 0 ? static_cast<char>(gen() % 256)
                                 : alphabet[gen() % (sizeof(alphabet) - 1)];
    UseDataFile(content);
    // The reader either accepts the bytes or stops the run with a fatal error (status 1);
    // anything else (a crash, another error) fails the test.
    int status = 0;
    CaptureFatal(
        [] {
          DataArrays a;
          CallReadInputFile(a);
        },
        &status);
    EXPECT_TRUE(status == 0 || status == 1) << trial << ": status " << status;
  }
}

}  // namespace
