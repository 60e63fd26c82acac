// The echo of what was read and the line-by-line diagnosis of a malformed data file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/diagnostics.h"
#include "input_fixture.h"

namespace {

// Individual i (from 0) has label "ind<i+1>", population i + 1, and at locus l the value
// (i + 1) * 10 + l on copy 0 and its negative on copy 1.
void FillEchoData(DataArrays& a) {
  // The flag alternates from 0, so individual 1 carries flag 0, and everyone has phenotype 9; the
  // expected rows below rely on both. The sign test is on copy 0 alone, so with three lines copies
  // 1 and 2 hold the same negative values.
  for (int i = 0; i < NUMINDS; ++i) {
    const std::string label = "ind" + std::to_string(i + 1);
    snprintf(a.individuals[i].label, LABELLEN, "%s", label.c_str());
    a.individuals[i].pop = i + 1;
    a.individuals[i].popflag = i % 2;
    a.individuals[i].phenotype = 9;
    for (int j = 0; j < LINES; ++j)
      for (int l = 0; l < NUMLOCI; ++l)
        a.genotype[GenoIndex(i, j, l)] = (j == 0 ? 1 : -1) * ((i + 1) * 10 + l);
  }
}

std::string Echo(const DataArrays& a) {
  return CaptureStream(
      [&](FILE* f) { PrintSomeData(a.genotype.data(), a.individuals.data(), f); });
}

// With label and population shown, seven of the eight loci are printed, then dots, then the last
// one: for individual 1 that is 10 to 16 and 17, since (0 + 1) * 10 + 7 = 17. Individual 5 is the
// only one left out, and the marker row takes its place.
TEST(PrintSomeData, LabelAndPopulationWithGap) {
  // The layout is set before the arrays are made and filled, because FillEchoData loops over
  // NUMINDS, LINES and NUMLOCI.
  SetLayout(7, 8, 2);
  LABEL = 1;
  POPDATA = 1;
  snprintf(DATAFILE, TEXTLEN, "%s", "echo.txt");
  DataArrays a;
  FillEchoData(a);
  EXPECT_EQ(Echo(a),
            "\n\nData file \"echo.txt\" (truncated) --\n\n"
            "Ind:   Label Pop : Genotype_data . . . .\n"
            "  1:  ind1    1  : 10  11  12  13  14  15  16  . . . .  17\n"
            "  1:  ind1    1  :-10 -11 -12 -13 -14 -15 -16  . . . . -17\n"
            "  2:  ind2    2  : 20  21  22  23  24  25  26  . . . .  27\n"
            "  2:  ind2    2  :-20 -21 -22 -23 -24 -25 -26  . . . . -27\n"
            "  3:  ind3    3  : 30  31  32  33  34  35  36  . . . .  37\n"
            "  3:  ind3    3  :-30 -31 -32 -33 -34 -35 -36  . . . . -37\n"
            "  4:  ind4    4  : 40  41  42  43  44  45  46  . . . .  47\n"
            "  4:  ind4    4  :-40 -41 -42 -43 -44 -45 -46  . . . . -47\n"
            "\n      *******   \n\n"
            "  6:  ind6    6  : 60  61  62  63  64  65  66  . . . .  67\n"
            "  6:  ind6    6  :-60 -61 -62 -63 -64 -65 -66  . . . . -67\n"
            "  7:  ind7    7  : 70  71  72  73  74  75  76  . . . .  77\n"
            "  7:  ind7    7  :-70 -71 -72 -73 -74 -75 -76  . . . . -77\n"
            "\n");
}

// Every column shown takes one place from the genotypes: nine loci fit with no column, seven with
// two, five with four. One locus more brings the dots and the last value, as with 10 loci and no
// column, where 10 to 18 are followed by 19. Exactly nine loci give no dots.
TEST(PrintSomeData, ColumnsShown) {
  struct Case {
    const char* name;
    int label, pop, flag, pheno, loci;
    const char* head;
    const char* first_row;
  };
  const Case cases[] = {
      {"no columns: nine loci", 0, 0, 0, 0, 10, "Ind:   Genotype_data . . . .\n",
       "  1:  10  11  12  13  14  15  16  17  18  . . . .  19\n"},
      {"no columns: all loci", 0, 0, 0, 0, 9, "Ind:   Genotype_data . . . .\n",
       "  1:  10  11  12  13  14  15  16  17  18 \n"},
      {"label alone has no colon", 1, 0, 0, 0, 2, "Ind:   Label Genotype_data . . . .\n",
       "  1:  ind1  10  11 \n"},
      {"flag and phenotype", 0, 0, 1, 1, 7, "Ind:   Flag Phen : Genotype_data . . . .\n",
       "  1:    0    9  : 10  11  12  13  14  15  16 \n"},
      {"every column", 1, 1, 1, 1, 6,
       "Ind:   Label Pop Flag Phen : Genotype_data . . . .\n",
       "  1:  ind1    1    0    9  : 10  11  12  13  14  . . . .  15\n"},
  };
  for (const Case& c : cases) {
    SetLayout(1, c.loci, 1);
    // All four switches are assigned in each pass, so no case inherits a column from the one
    // before.
    LABEL = c.label;
    POPDATA = c.pop;
    POPFLAG = c.flag;
    PHENOTYPE = c.pheno;
    snprintf(DATAFILE, TEXTLEN, "%s", "d");
    DataArrays a;
    FillEchoData(a);
    EXPECT_EQ(Echo(a), std::string("\n\nData file \"d\" (truncated) --\n\n") + c.head +
                           c.first_row + "\n")
        << c.name;
  }
}

// The individual numbers of the echo rows, and 0 where the gap marker stands.
std::vector<int> EchoedIndividuals(const std::string& echo) {
  std::vector<int> shown;
  size_t start = 0;
  while (start < echo.size()) {
    // The search may end without a newline. Taking the end of the text then makes the next start
    // pass the size and ends the loop; npos itself plus one would wrap to 0 and start over.
    size_t end = echo.find('\n', start);
    if (end == std::string::npos) end = echo.size();
    const std::string line = echo.substr(start, end - start);
    if (line == "      *******   ") shown.push_back(0);
    // A data row has its number in the first three characters and ": " right after, as in "  1: "
    // or "100: ". The heading "Ind: " fits the same pattern and must be excluded, since stoi would
    // throw on "Ind". The size test comes first because compare throws when its position lies
    // beyond the end of the line.
    if (line.size() > 5 && line.compare(3, 2, ": ") == 0 && line.rfind("Ind:", 0) != 0)
      shown.push_back(std::stoi(line.substr(0, 3)));
    start = end + 1;
  }
  return shown;
}

// The cases bracket the size at which the gap appears, which depends on the rows per individual:
// between 5 and 6 individuals for one row, 6 and 7 for two, 9 and 10 for three. Past it, the first
// four and the last two individuals remain.
TEST(PrintSomeData, IndividualsShown) {
  struct Case {
    int inds, lines;
    std::vector<int> shown;
  };
  // An individual is repeated once per row it has. With six individuals of one row the marker
  // stands between 4 and 5 although nobody is left out.
  const Case cases[] = {
      {100, 2, {1, 1, 2, 2, 3, 3, 4, 4, 0, 99, 99, 100, 100}},
      {7, 2, {1, 1, 2, 2, 3, 3, 4, 4, 0, 6, 6, 7, 7}},
      {6, 2, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}},
      {10, 3, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 0, 9, 9, 9, 10, 10, 10}},
      {9, 3, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9}},
      {3, 1, {1, 2, 3}},
      {4, 1, {1, 2, 3, 4}},
      {5, 1, {1, 2, 3, 4, 5}},
      {6, 1, {1, 2, 3, 4, 0, 5, 6}},
      {10, 1, {1, 2, 3, 4, 0, 9, 10}},
      {1, 2, {1, 1}},
  };
  for (const Case& c : cases) {
    SetLayout(c.inds, 2, c.lines);
    LABEL = 1;
    DataArrays a;
    FillEchoData(a);
    EXPECT_EQ(EchoedIndividuals(Echo(a)), c.shown) << c.inds << " x " << c.lines;
  }
}

// After a successful read the echo shows the values as they were written.
TEST(PrintSomeData, AfterReading) {
  // In the single row the two copies of a locus stand side by side: 7 and -9 belong to the first
  // locus, 8 and 9 to the second. The echo still prints one row per copy, so it regroups them as 7
  // 8 and -9 9.
  SetLayout(1, 2, 2);
  ONEROWPERIND = 1;
  LABEL = 1;
  ECHODATA = 1;
  DataArrays a;
  const std::string out = ReadContent("x 7 -9 8 9\n", a);
  EXPECT_EQ(out, ReadingLine() + "\n\nData file \"" + DATAFILE +
                     "\" (truncated) --\n\nInd:   Label Genotype_data . . . .\n"
                     "  1:     x   7   8 \n"
                     "  1:     x  -9   9 \n\n");
}

// CountLineLens takes no arguments and works from the global settings, so a test must set the
// layout before calling this.
std::string Diagnose(const std::string& content) {
  UseDataFile(content);
  return CaptureMessages([] { CountLineLens(); });
}

// The layout used by the histogram cases: 2 rows of 3 entries.
void SetSmallLayout() {
  // The label and two genotypes make the 3 entries per row. The sentence below follows from this
  // layout alone, so it stays the same whatever the file holds.
  SetLayout(1, 2, 2);
  LABEL = 1;
}
const std::string kSmallLayout = " 2 rows with 3 entries .\n\n";

// A file whose first line holds 12 entries, lines 2 to 21 hold 7 each except line 9 with 6,
// and line 22 holds 7.
TEST(CountLineLens, WorkedExample) {
  std::string content = "a b c d e f g h i j k l\n";
  for (int line = 2; line <= 22; ++line)
    content += line == 9 ? "1 2 3 4 5 6\n" : "x 1 2 3 4 5 6\n";
  // Eleven individuals of two rows give the 22 expected rows, each with a label and 6 genotypes.
  SetLayout(11, 6, 2);
  LABEL = 1;
  const std::string out = Diagnose(content);
  EXPECT_EQ(out, kDiagnosisHead + " 22 rows with 7 entries .\n\n" +
                     DiagnosisCounts("22", "7.18") +
                     "        6:   9\n"
                     "        7:   2--8, 10--22\n"
                     "       12:   1\n" +
                     kRule);
  // The diagnosis must leave the global stream pointer null when it is done.
  EXPECT_EQ(INPUT, nullptr);
}

// Blank lines at the end vanish altogether, while those between data lines are listed under 0
// entries and keep their line numbers. Neither kind enters the row count or the average: "1 2", a
// blank and "3 4" give 2 rows and 4 / 2 = 2.00.
TEST(CountLineLens, Histograms) {
  struct Case {
    const char* name;
    std::string content;
    const char* rows;
    const char* average;
    const char* histogram;
  };
  // Line numbers in a row are joined by "--" from three on; two neighbours are written out, as in
  // "1--3, 5, 6, 8". That file has six lines of 1 entry and two of 2, so its average is 10 / 8 =
  // 1.25.
  const Case cases[] = {
      {"one line", "1 2\n", "1", "2.00", "        2:   1\n"},
      {"two equal lines", "1 2\n3 4\n", "2", "2.00", "        2:   1, 2\n"},
      {"five equal lines", "1\n2\n3\n4\n5\n", "5", "1.00", "        1:   1--5\n"},
      {"pair and single", "a b c d e\na b c d e\nx\na b c d e\n", "4", "4.00",
       "        1:   3\n        5:   1, 2, 4\n"},
      {"runs of every length", "1\n1\n1\n2 2\n1\n1\n2 2\n1\n", "8", "1.25",
       "        1:   1--3, 5, 6, 8\n        2:   4, 7\n"},
      {"blank lines at the end", "1 2\n3 4\n\n\n\n", "2", "2.00", "        2:   1, 2\n"},
      {"no newline at the end", "1 2\n3", "2", "1.50", "        1:   2\n        2:   1\n"},
      {"empty line inside", "1 2\n\n3 4\n", "2", "2.00", "        0:   2\n        2:   1, 3\n"},
      {"blank lines inside", "1\n \t\n\n1\n", "2", "1.00",
       "        0:   2, 3\n        1:   1, 4\n"},
      // A carriage return separates entries like a space: a line of one alone holds none.
      {"carriage return alone", "1 2\r\n\r\n", "1", "2.00", "        2:   1\n"},
      {"windows line ends", "1 2\r\n3\r4\r\n", "2", "2.00", "        2:   1, 2\n"},
      {"tabs and spaces", "  a\t\tb  c \n\td\n", "2", "2.00",
       "        1:   2\n        3:   1\n"},
  };
  for (const Case& c : cases) {
    SetSmallLayout();
    EXPECT_EQ(Diagnose(c.content), kDiagnosisHead + kSmallLayout +
                                       DiagnosisCounts(c.rows, c.average) + c.histogram + kRule)
        << c.name;
  }
}

// Without a single entry the counts and the histogram give way to one sentence, so no average over
// zero rows is printed. The last content also ends in a tab with no newline after it.
TEST(CountLineLens, NoData) {
  const std::string contents[] = {"", "\n", "\n\n \t \n\t"};
  for (const std::string& content : contents) {
    SetSmallLayout();
    EXPECT_EQ(Diagnose(content), kDiagnosisHead + kSmallLayout +
                                     "The input file contains no data.\n" + kRule);
  }
}

// The basic row has 1 label, 2 extra columns and 4 genotypes, 7 entries in 3 * 2 = 6 rows. One row
// per individual holds both copies, 1 + 2 + 8 = 11, and the three further columns raise 7 to 10.
TEST(CountLineLens, LayoutSentence) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, because the lambdas capture nothing and assign only
    // globals.
    void (*set)();
    const char* sentence;
  };
  // Three diploid individuals, four loci, a label and two extra columns.
  const Case cases[] = {
      {"rows per copy", [] {}, " 6 rows with 7 entries .\n\n"},
      {"one row per individual", [] { ONEROWPERIND = 1; }, " 3 rows with 11 entries. .\n\n"},
      {"marker names", [] { MARKERNAMES = 1; },
       "one row with 4 entries \n prior to  6 rows with 7 entries .\n\n"},
      {"map distances", [] { MAPDISTANCES = 1; },
       "one row with 4 entries \n prior to  6 rows with 7 entries .\n\n"},
      {"names and distances", [] { MARKERNAMES = 1; MAPDISTANCES = 1; },
       "two rows with 4 entries \n prior to  6 rows with 7 entries .\n\n"},
      {"every column", [] { POPDATA = 1; POPFLAG = 1; PHENOTYPE = 1; },
       " 6 rows with 10 entries .\n\n"},
      {"phase rows", [] { ONEROWPERIND = 1; PHASEINFO = 1; },
       " 3 rows with 11 entries. \nplus an additional row for each individual (after the "
       "first genotypes) \ncontaining 4 entries of phase information.\n\n"},
      {"non-polymorphic markers", [] { MARKERNAMES = 1; NONPOLYMORPHICMARKERS = 5; },
       "one row with 4 entries \n prior to  6 rows with 7 entries .\n\n\nplus two additional "
       "lines with 5 entries, the first containing names of non polymorphic markers \nwith "
       "the second containing the fixed alleles\n"},
  };
  for (const Case& c : cases) {
    // The cases switch settings on and never off, so SetLayout has to clear them: "marker names"
    // expects 6 rows again right after a case that set ONEROWPERIND. The case's own changes come
    // last, on top of the common base.
    SetLayout(3, 4, 2);
    LABEL = 1;
    EXTRACOLS = 2;
    c.set();
    EXPECT_EQ(Diagnose("1\n"),
              kDiagnosisHead + c.sentence + DiagnosisCounts("1", "1.00") + "        1:   1\n" +
                  kRule)
        << c.name;
  }
}

}  // namespace
