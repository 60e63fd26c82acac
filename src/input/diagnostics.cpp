// Reports on the data file: the echo of the start and end of what was read, and the
// line-by-line measure of a malformed file (a wrong number of entries on some line is the
// usual cause of a broken data file).
#include "input/diagnostics.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "base/message.h"
#include "base/model.h"
#include "base/params.h"
#include "input/datafile.h"
#include "input/token_reader.h"

namespace {

// One echo row: copy j of individual i.
void PrintEchoRow(CopiesView Genotype, const IndRecord* Individuals, FILE* stream, int64_t i,
                  int64_t j, int columns, int64_t shown) {
  const IndRecord& record = Individuals[i];
  FMessage(stream, "%3d: ", static_cast<int>(i + 1));
  if (LABEL) FMessage(stream, "%5s ", record.label);
  if (POPDATA) FMessage(stream, "%4d ", record.pop);
  if (POPFLAG) FMessage(stream, "%4d ", record.popflag);
  if (PHENOTYPE) FMessage(stream, "%4d ", record.phenotype);
  if (columns > 1) FMessage(stream, " :");
  const CopiesView row = Genotype + GenoIndex(i, j, 0);
  for (int64_t l = 0; l < shown; ++l) FMessage(stream, "%3d ", row[l]);
  if (shown < NUMLOCI)
    FMessage(stream, " . . . . %3d\n", row[NUMLOCI - 1]);
  else
    FMessage(stream, "\n");
}

// Writes the line numbers as a list, runs of consecutive numbers shortened: "1, 2, 4",
// "2--8, 10--22". The numbers are given from 0 in increasing order and shown from 1.
void PrintLineList(const int64_t* lines, int64_t count) {
  int64_t a = 0;
  while (a < count) {
    int64_t b = a;
    while (b + 1 < count && lines[b + 1] == lines[b] + 1) ++b;
    if (a > 0) Message(", ");
    Message("%d", static_cast<int>(lines[a] + 1));
    if (b == a + 1)
      Message(", %d", static_cast<int>(lines[b] + 1));
    else if (b > a + 1)
      Message("--%d", static_cast<int>(lines[b] + 1));
    a = b + 1;
  }
}

// Reopens the data file from its start, for one more pass over it.
void ReopenData(TokenReader& reader) {
  if (INPUT != nullptr) fclose(INPUT);
  INPUT = nullptr;
  OpenData();
  reader.stream = INPUT;
  reader.pos = 0;
  reader.end = 0;
  reader.base = 0;
}

}  // namespace

void PrintSomeData(CopiesView Genotype, const IndRecord* Individuals, FILE* stream) {
  const int columns = (LABEL != 0) + (POPDATA != 0) + (POPFLAG != 0) + (PHENOTYPE != 0);
  const int64_t shown = std::min<int64_t>(NUMLOCI, 9 - columns);

  FMessage(stream, "\n\nData file \"%s\" (truncated) --\n\n", DATAFILE);
  FMessage(stream, "Ind:   ");
  if (LABEL) FMessage(stream, "%5s ", "Label");
  if (POPDATA) FMessage(stream, "Pop ");
  if (POPFLAG) FMessage(stream, "Flag ");
  if (PHENOTYPE) FMessage(stream, "Phen ");
  if (columns > 1) FMessage(stream, ": ");
  FMessage(stream, "Genotype_data . . . .\n");

  // With many individuals only the first four and the last two are shown. The jump is made
  // only when individual NUMINDS - 1 lies beyond the fourth, so that 4 or 5 haploid
  // individuals are each shown once.
  const bool skip = NUMINDS > 3 * static_cast<int64_t>(LINES) && NUMINDS - 1 > 4;
  for (int64_t i = 0; i < NUMINDS; ++i) {
    for (int64_t j = 0; j < LINES; ++j)
      PrintEchoRow(Genotype, Individuals, stream, i, j, columns, shown);
    if (skip && i == 3) {
      FMessage(stream, "\n      *******   \n\n");
      i = NUMINDS - 3;  // the next individual shown is number NUMINDS - 1
    }
  }
  FMessage(stream, "\n");
}

void CountLineLens() {
  Message("----------------------------------\n");
  Message("There were errors in the input file (listed above). According to \n");
  Message("\"mainparams\" the input file should contain ");
  if (MARKERNAMES && MAPDISTANCES)
    Message("two rows with %d entries \n prior to ", NUMLOCI);
  else if (MARKERNAMES || MAPDISTANCES)
    Message("one row with %d entries \n prior to ", NUMLOCI);
  const int64_t fields = (LABEL != 0) + (POPDATA != 0) + (POPFLAG != 0) + (PHENOTYPE != 0);
  if (ONEROWPERIND)
    Message(" %d rows with %d entries. ", NUMINDS,
            static_cast<int>(fields + EXTRACOLS + static_cast<int64_t>(LINES) * NUMLOCI));
  else
    Message(" %d rows with %d entries ", static_cast<int>(static_cast<int64_t>(LINES) * NUMINDS),
            static_cast<int>(fields + EXTRACOLS + NUMLOCI));
  if (PHASEINFO)
    Message("\nplus an additional row for each individual (after the first genotypes) "
            "\ncontaining %d entries of phase information",
            NUMLOCI);
  Message(".\n\n");
  if (NONPOLYMORPHICMARKERS > 0)
    Message("\nplus two additional lines with %d entries, the first containing names of non "
            "polymorphic markers \nwith the second containing the fixed alleles\n",
            NONPOLYMORPHICMARKERS);

  TokenReader reader;
  std::vector<int64_t> counts;  // entries of each line
  std::vector<int64_t> order;   // line numbers sorted by their count
  try {
    reader.buffer.resize(static_cast<size_t>(kTokenReaderBuffer));
    // First pass: the number of lines.
    ReopenData(reader);
    int64_t newlines = 0;
    while (RefillReader(reader))
      newlines += std::count(reader.buffer.begin(), reader.buffer.begin() + reader.end, '\n');
    counts.assign(static_cast<size_t>(newlines + 1), 0);
    order.resize(static_cast<size_t>(newlines + 1));
  } catch (const std::bad_alloc&) {
    Message("Warning: error assigning memory in CountLineLens\n");
    Message("----------------------------------\n");
    return;
  }

  // Second pass: an entry begins at each token character after a separator or the start.
  ReopenData(reader);
  int64_t line = 0;
  bool in_entry = false;
  const int64_t last_line = static_cast<int64_t>(counts.size()) - 1;
  while (RefillReader(reader)) {
    const char* buf = reader.buffer.data();
    for (int64_t p = 0; p < reader.end; ++p) {
      const int c = static_cast<unsigned char>(buf[p]);
      if (c == '\n') {
        in_entry = false;
        if (line < last_line) ++line;  // the file cannot have grown, but stay in bounds
      } else if (c == ' ' || c == '\t' || c == '\r') {
        in_entry = false;
      } else if (!in_entry) {
        in_entry = true;
        ++counts[line];
      }
    }
  }
  fclose(INPUT);
  INPUT = nullptr;

  // Empty lines at the end of the file are left out.
  int64_t n = static_cast<int64_t>(counts.size());
  while (n > 0 && counts[n - 1] == 0) --n;

  if (n == 0) {
    Message("The input file contains no data.\n");
    Message("----------------------------------\n");
    return;
  }

  int64_t rows = 0, total = 0;
  for (int64_t l = 0; l < n; ++l) {
    if (counts[l] > 0) ++rows;
    total += counts[l];
  }
  Message("There are %d rows of data in the input file, with an average of %1.2f\n",
          static_cast<int>(rows), static_cast<double>(total) / static_cast<double>(rows));
  Message("entries per line.  The following shows the number of entries in each\n");
  Message("line of the input file:\n\n");
  Message("# Entries:   Line numbers\n");

  // Histogram: one row per entry count that some line has, 0 first, then increasing; the
  // lines of a row in increasing order.
  for (int64_t l = 0; l < n; ++l) order[l] = l;
  std::stable_sort(order.begin(), order.begin() + n,
                   [&counts](int64_t a, int64_t b) { return counts[a] < counts[b]; });
  int64_t start = 0;
  while (start < n) {
    const int64_t count = counts[order[start]];
    int64_t stop = start;
    while (stop < n && counts[order[stop]] == count) ++stop;
    Message("     %4d:   ", static_cast<int>(count));
    PrintLineList(order.data() + start, stop - start);
    Message("\n");
    start = stop;
  }
  Message("----------------------------------\n");
}
