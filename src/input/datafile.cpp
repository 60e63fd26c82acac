// Reading and validating the genotype data file.
//
// The file is a stream of tokens separated by spaces, tabs and newlines; line breaks mean
// nothing to the reader. Every token is checked where it is met and a bad one is reported
// at once, but the reading goes on, so that one run lists every problem of the file in file
// order; only a premature end of the file stops it early. The line-length diagnosis follows.
#include "input/datafile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/message.h"
#include "base/model.h"
#include "base/params.h"
#include "input/diagnostics.h"
#include "input/genotype_runs.h"
#include "input/token_reader.h"

FILE* INPUT = nullptr;

namespace {

// Room for a token of every other kind: 9 characters and the terminator.
constexpr int TOKENLEN = 10;

// 1 when every character is a decimal digit or a minus sign.
inline int IsIntToken(const char* token) {
  for (const char* c = token; *c; ++c)
    if (!((*c >= '0' && *c <= '9') || *c == '-')) return 0;
  return 1;
}

// The optionally signed decimal integer at the start of the token, 0 when there is none.
// Tokens hold at most 9 characters, so the value always fits.
inline int LeadingTokenInt(const char* token) {
  const char* c = token;
  int sign = 1;
  if (*c == '-') {
    sign = -1;
    ++c;
  } else if (*c == '+') {
    ++c;
  }
  int value = 0;
  for (; *c >= '0' && *c <= '9'; ++c) value = value * 10 + (*c - '0');
  return sign * value;
}

// Names a token that the reader has cut to its room, with the individual and locus it
// belongs to (either left out when below 0): the value read is that of its start only, so
// that distinct tokens can become equal.
void WarnShortened(const TokenReader& reader, const char* kept, int size, const char* what,
                   int ind, int loc) {
  char place[64] = "";
  if (ind >= 0 && loc >= 0)
    snprintf(place, sizeof place, "individual %d, locus %d: ", ind + 1, loc + 1);
  else if (ind >= 0)
    snprintf(place, sizeof place, "individual %d: ", ind + 1);
  else if (loc >= 0)
    snprintf(place, sizeof place, "locus %d: ", loc + 1);
  Message("Warning: %sthe %s \"%s%s%s\" is longer than %d characters; it is read as \"%s\"\n",
          place, what, kept, reader.dropped, reader.cut_more ? "..." : "", size - 1, kept);
}

// Reads a token that must be there; at the end of the file the run ends with the
// end-of-file warning naming individual ind. A token cut to its room is named (as a what of
// individual ind at locus loc). Gives the token's length plus 1.
inline int ReadRequired(TokenReader& reader, char* word, int size, int ind,
                        const char* what = "token", int loc = -1) {
  const int length = ReadToken(reader, word, size);
  if (length == 0) WarnEOF(ind);
  if (reader.cut) WarnShortened(reader, word, size, what, ind, loc);
  return length;
}

// A NUL byte is a token character like any other, so it makes a number token invalid; but
// as a C string the token would end at it and could look valid. Such a token is checked in
// a form that shows each NUL byte as the two characters \0, which no check accepts.
// Gives false when the token holds no NUL byte (shown is then untouched).
inline bool ShowNulBytes(const char* word, int length, char* shown) {
  if (static_cast<int>(strlen(word)) + 1 == length) return false;
  int n = 0;
  for (int c = 0; c + 1 < length; ++c) {
    if (word[c] == '\0') {
      shown[n++] = '\\';
      shown[n++] = '0';
    } else {
      shown[n++] = word[c];
    }
  }
  shown[n] = '\0';
  return true;
}

// Reads an integer token that must be there, checks it and gives its value.
inline int ReadInt(TokenReader& reader, int ind, int loc, int& valid) {
  char word[TOKENLEN];
  char shown[2 * TOKENLEN];
  const int length = ReadRequired(reader, word, TOKENLEN, ind, "token", loc);
  // One pass over the token's bytes settles the common case, a token of digits and minus
  // signs alone; any other byte, a NUL byte included, takes the checks that report it.
  bool plain = true;
  for (int c = 0; c + 1 < length; ++c)
    if (!((word[c] >= '0' && word[c] <= '9') || word[c] == '-')) {
      plain = false;
      break;
    }
  if (!plain) {
    if (ShowNulBytes(word, length, shown))
      valid *= CheckIfValidInt(shown, ind, loc);
    else
      valid *= CheckIfValidInt(word, ind, loc);
  }
  return LeadingTokenInt(word);
}

// Reads and drops count tokens that are not checked. Once the end of the file is reached the
// rest would read nothing, so they are not attempted: the next token that must be there
// reports the end of the file.
inline void SkipTokens(TokenReader& reader, int64_t count) {
  char word[TOKENLEN];
  for (int64_t c = 0; c < count; ++c)
    if (ReadToken(reader, word, TOKENLEN) == 0) return;
}

// Passes over the genotypes of data row q when the reading ahead found them all plain integer
// tokens and the reader stands at their first one: their values are in Genotype already.
// Gives false, the reader not moved past a token, when the row is to be read token by token.
bool TakeRun(TokenReader& reader, const GenotypeRuns& runs, int64_t q) {
  if (!runs.Clean(q) || reader.tokens != runs.layout.RunStart(q)) return false;
  SkipSeparators(reader);
  if (ReaderOffset(reader) != runs.first[q] || !JumpReader(reader, runs.last_end[q]))
    return false;
  reader.tokens += runs.layout.geno;
  return true;
}

// Stops the run when PHENOTYPECOL cannot name a column of the extra-column block, and gives
// the phenotype's position in the block, counted from 0.
int PhenotypePosition(int leading) {
  if (PHENOTYPECOL == -9) return 0;
  if (PHENOTYPECOL <= leading) {
    Message("Error: PHENOTYPECOL (now set in PELTAPARAMS as %d) must be at least %d\n",
            PHENOTYPECOL, leading + 1);
    Message("given your current values of LABEL, POPDATA and POPFLAG\n");
    Kill();
  }
  // In 64 bits: EXTRACOLS may be as large as an int goes. When the test holds, the limit is
  // below PHENOTYPECOL and so fits an int.
  if (PHENOTYPECOL > leading + static_cast<int64_t>(EXTRACOLS) + 1) {
    Message("Error: PHENOTYPECOL (set in PELTAPARAMS as %d) must be at most %d,\n", PHENOTYPECOL,
            leading + EXTRACOLS + 1);
    Message("  given your current values of LABEL, POPDATA, POPFLAG and EXTRACOLS\n");
    Kill();
  }
  return PHENOTYPECOL - leading - 1;
}

// Reads the location token of individual ind and gives its value; a token that is no whole
// number from 1 up (digits alone, no sign) is reported naming the individual and clears valid.
// A token longer than its room is no location either: read as its start, as other tokens
// are, two different locations of ten digits or more would become one.
int ReadLocation(TokenReader& reader, int ind, int& valid) {
  char word[TOKENLEN];
  const int length = ReadToken(reader, word, TOKENLEN);
  if (length == 0) WarnEOF(ind);
  if (reader.cut) {
    char shown[2 * TOKENLEN];
    Message("\nWARNING! The location of individual %d is \"%s%s%s\", longer than %d "
            "characters; a location is a whole number from 1 to 999999999\n",
            ind + 1, ShowNulBytes(word, length, shown) ? shown : word, reader.dropped,
            reader.cut_more ? "..." : "", TOKENLEN - 1);
    valid = 0;
    return 0;
  }
  bool digits = static_cast<int>(strlen(word)) + 1 == length;  // no NUL byte inside
  for (const char* c = word; digits && *c; ++c) digits = *c >= '0' && *c <= '9';
  const int value = digits ? LeadingTokenInt(word) : 0;
  if (value < 1) {
    char shown[2 * TOKENLEN];
    Message("\nWARNING! The location of individual %d is \"%s\"; a location is a whole "
            "number from 1 up\n",
            ind + 1, ShowNulBytes(word, length, shown) ? shown : word);
    valid = 0;
  }
  return value;
}

// The extra-column block of one data row with the location among its columns: the phenotype
// (when there is one, at its position) and the location read in the order they stand, every
// other token dropped. Only the two positions are visited, so that a block of billions of
// columns (EXTRACOLS) costs no more than the tokens the file holds.
void ReadBlockWithLocation(TokenReader& reader, int leading, int ind, int& valid,
                           int& phenotype, int& location) {
  const int64_t block = static_cast<int64_t>(EXTRACOLS) + (PHENOTYPE != 0);
  const int64_t at_location = static_cast<int64_t>(LOCCOL) - leading - 1;
  const int64_t at_phenotype = PHENOTYPE ? PhenotypePosition(leading) : -1;
  const bool phenotype_first = at_phenotype >= 0 && at_phenotype < at_location;
  const int64_t order[2] = {phenotype_first ? at_phenotype : at_location,
                            phenotype_first ? at_location : at_phenotype};
  int64_t at = 0;
  for (const int64_t p : order) {
    if (p < at || p >= block) continue;
    SkipTokens(reader, p - at);
    if (p == at_location)
      location = ReadLocation(reader, ind, valid);
    else
      phenotype = ReadInt(reader, ind, NUMLOCI, valid);
    at = p + 1;
  }
  SkipTokens(reader, block - at);
}

}  // namespace

void OpenData() {
  INPUT = OpenRegularFile(DATAFILE);
  if (INPUT == nullptr) {
    Message("Unable to open the file %s.\n", DATAFILE);
    Kill();
  }
}

void ReadInputFile(GenotypeStore Genotype, double* MapDistances, char* MarkerNames,
                   IndRecord* Individuals, double* PhaseInfo, int* NonpolyAlleles,
                   char* NonpolyNames, ThreadPool* pool) {
  OpenData();
  Message("Reading file \"%s\".\n", DATAFILE);
  MarkOrdinaryOutput();
  ReadData(Genotype, MapDistances, MarkerNames, Individuals, PhaseInfo, NonpolyAlleles,
           NonpolyNames, pool);
  fclose(INPUT);
  INPUT = nullptr;
  if (ECHODATA) PrintSomeData(Genotype.View(), Individuals, StandardOutput());
}

void ReadData(GenotypeStore Genotype, double* MapDistances, char* MarkerNames,
              IndRecord* Individuals, double* PhaseInfo, int* NonpolyAlleles,
              char* NonpolyNames, ThreadPool* pool) {
  int valid = 1;
  char word[TOKENLEN];
  char name[MARKERLEN];
  char label[LABELLEN];

  // The genotype columns first, read ahead on the threads; the reading below passes over the
  // rows found clean.
  GenotypeRuns runs;
  ReadGenotypeRuns(INPUT, Genotype, runs, pool);
  TokenReader reader;
  StartReader(reader, INPUT);

  if (MARKERNAMES) {
    for (int64_t l = 0; l < NUMLOCI; ++l) {
      ReadRequired(reader, name, MARKERLEN, -1, "marker name", static_cast<int>(l));
      strncpy(MarkerNames + l * MARKERLEN, name, MARKERLEN);
    }
  }
  if (MAPDISTANCES) {
    for (int64_t l = 0; l < NUMLOCI; ++l) {
      char shown[2 * TOKENLEN];
      const int length =
          ReadRequired(reader, word, TOKENLEN, -1, "map distance", static_cast<int>(l));
      valid *= CheckMapDistance(ShowNulBytes(word, length, shown) ? shown : word,
                                static_cast<int>(l));
      MapDistances[l] = atof(word);
    }
  }

  const int rows = ONEROWPERIND ? 1 : LINES;
  const int copies = ONEROWPERIND ? LINES : 1;
  const int leading = (LABEL != 0) + (POPDATA != 0) + (POPFLAG != 0);

  for (int i = 0; i < NUMINDS; ++i) {
    for (int r = 0; r < rows; ++r) {
      label[0] = '\0';
      int pop = 0, popflag = 0, phenotype = 0, location = 0;
      // Outside the genotype columns no locus applies; the warnings then name the locus
      // after the last one.
      if (LABEL) ReadRequired(reader, label, LABELLEN, i, "label");
      if (POPDATA) pop = ReadInt(reader, i, NUMLOCI, valid);
      if (POPFLAG) popflag = ReadInt(reader, i, NUMLOCI, valid);
      if (LOCPRIOR && !LOCISPOP) {
        ReadBlockWithLocation(reader, leading, i, valid, phenotype, location);
      } else if (PHENOTYPE) {
        const int64_t position = PhenotypePosition(leading);
        SkipTokens(reader, position);
        phenotype = ReadInt(reader, i, NUMLOCI, valid);
        SkipTokens(reader, static_cast<int64_t>(EXTRACOLS) - position);
      } else {
        SkipTokens(reader, EXTRACOLS);
      }

      IndRecord& record = Individuals[i];
      if (r == 0) {
        if (LABEL) strncpy(record.label, label, LABELLEN);
        if (POPDATA) record.pop = pop;
        if (POPFLAG) record.popflag = popflag;
        if (PHENOTYPE) record.phenotype = phenotype;
        if (LOCPRIOR && LOCISPOP) {
          location = pop;
          if (pop < 1) {
            Message("\nWARNING! The location of individual %d is its population %d; a "
                    "location is a whole number from 1 up\n",
                    i + 1, pop);
            valid = 0;
          }
        }
        if (LOCPRIOR) record.location = location;
      } else {
        if (LABEL && strcmp(label, record.label) != 0) {
          Mismatch(i, "label");
          valid = 0;
        }
        if (POPDATA && pop != record.pop) {
          Mismatch(i, "pop");
          valid = 0;
        }
        if (POPFLAG && popflag != record.popflag) {
          Mismatch(i, "popflag");
          valid = 0;
        }
        if (PHENOTYPE && phenotype != record.phenotype) {
          Mismatch(i, "phenotype");
          valid = 0;
        }
        if (LOCPRIOR && !LOCISPOP && location != record.location) {
          Mismatch(i, "location");
          valid = 0;
        }
      }

      if (TakeRun(reader, runs, static_cast<int64_t>(i) * rows + r)) continue;
      if (ONEROWPERIND) {
        for (int64_t l = 0; l < NUMLOCI; ++l)
          for (int j = 0; j < copies; ++j)
            Genotype.Put(GenoIndex(i, j, l), ReadInt(reader, i, static_cast<int>(l), valid));
      } else {
        const int64_t row = GenoIndex(i, r, 0);
        for (int64_t l = 0; l < NUMLOCI; ++l)
          Genotype.Put(row + l, ReadInt(reader, i, static_cast<int>(l), valid));
      }
    }

    if (PHASEINFO) {
      for (int64_t l = 0; l < NUMLOCI; ++l) {
        char shown[2 * TOKENLEN];
        const int length =
            ReadRequired(reader, word, TOKENLEN, i, "phase value", static_cast<int>(l));
        const int real = CheckIfValidDouble(ShowNulBytes(word, length, shown) ? shown : word,
                                            i, static_cast<int>(l));
        valid *= real;
        const double value = atof(word);
        PhaseInfo[PhaseIndex(i, l)] = value;
        // The range is that of the value the token holds, so a token that is no number gets
        // the one message above; individuals and loci are numbered from 1 as there.
        if (real && (value > 1.0 || !(value >= 0.0))) {
          Message("Phase information for individual %d locus %d (%1.3f) is not a real in "
                  "[0.0,1.0] \n",
                  i + 1, static_cast<int>(l) + 1, value);
          valid = 0;
        }
      }
    }
  }

  if (NONPOLYMORPHICMARKERS > 0) {
    for (int64_t m = 0; m < NONPOLYMORPHICMARKERS; ++m) {
      ReadRequired(reader, name, MARKERLEN, NUMINDS + 1, "marker name", static_cast<int>(m));
      strncpy(NonpolyNames + m * MARKERLEN, name, MARKERLEN);
    }
    for (int64_t m = 0; m < NONPOLYMORPHICMARKERS; ++m)
      NonpolyAlleles[m] = ReadInt(reader, NUMINDS + 1, static_cast<int>(m), valid);
  }

  // Nothing but separators may follow the last expected token.
  for (int c = NextByte(reader); c != EOF; c = NextByte(reader)) {
    if (!IsSeparator(c)) {
      ExtraData();
      valid = 0;
      break;
    }
  }

  if (valid == 0) {
    CountLineLens();
    Kill();
  }
  if (LABEL) WarnSharedLabels(Individuals);
}

void WarnSharedLabels(const IndRecord* Individuals) {
  std::vector<int> order(static_cast<size_t>(NUMINDS));
  for (int i = 0; i < NUMINDS; ++i) order[i] = i;
  // By label, and among equal labels in file order.
  std::sort(order.begin(), order.end(), [Individuals](int a, int b) {
    const int c = strncmp(Individuals[a].label, Individuals[b].label, LABELLEN);
    return c != 0 ? c < 0 : a < b;
  });
  // first[i]: the first individual with the label of i, when that is another one.
  std::vector<int> first(static_cast<size_t>(NUMINDS), -1);
  bool any = false;
  for (size_t n = 1; n < order.size(); ++n) {
    const int a = order[n - 1], b = order[n];
    if (strncmp(Individuals[a].label, Individuals[b].label, LABELLEN) != 0) continue;
    first[b] = first[a] >= 0 ? first[a] : a;
    any = true;
  }
  if (!any) return;
  for (int i = 0; i < NUMINDS; ++i)
    if (first[i] >= 0)
      Message("Warning: individuals %d and %d have the same label \"%.*s\"\n", first[i] + 1,
              i + 1, LABELLEN, Individuals[i].label);
}

void WarnEOF(int ind) {
  Message("\n\nWARNING:  Unexpected end of input file.  The details of the\n");
  Message("input file are set in mainparams.  I ran out of data while reading\n");
  Message("the data for individual %d.\n\n", ind + 1);
  CountLineLens();
  Kill();
}

int CheckIfValidInt(const char* token, int ind, int loc) {
  if (IsIntToken(token)) return 1;
  Message("\nWARNING! Probable error in the input file.  \n");
  Message("Individual %d, locus %d;  ", ind + 1, loc + 1);
  Message("encountered the following data \n");
  Message("\"%s\" when expecting an integer\n\n", token);
  return 0;
}

int CheckIfValidDouble(const char* token, int ind, int loc) {
  // A minus sign may only begin the number, and at least one digit must be there: "0-5", "."
  // and "-" hold no number.
  int points = 0, digits = 0;
  int ok = 1;
  for (const char* c = token; *c; ++c) {
    if (*c == '.')
      ++points;
    else if (*c >= '0' && *c <= '9')
      ++digits;
    else if (!(*c == '-' && c == token))
      ok = 0;
  }
  if (ok && points <= 1 && digits > 0) return 1;
  Message("\nWARNING! Possible error in the input file.  Non-Real \n");
  Message("number in an unexpected place: encountered %s while reading\n", token);
  Message("the data for individual %d\n", ind + 1);
  Message("and locus %d\n", loc + 1);
  return 0;
}

int CheckMapDistance(const char* token, int loc) {
  char* end = nullptr;
  const double value = strtod(token, &end);
  if (end != token && *end == '\0' && std::isfinite(value)) return 1;
  Message("\nWARNING! Possible error in the input file.  Non-Real \n");
  Message("number in an unexpected place: encountered %s while reading\n", token);
  Message("the map distance of locus %d\n", loc + 1);
  return 0;
}

void Mismatch(int ind, const char* field) {
  Message("\nWARNING! Possible error in the input file. The value of %s\n", field);
  Message("does not agree across lines for individual %d\n", ind + 1);
}

void ExtraData() {
  Message("\n\nWARNING:  There may be more data in the input file\n");
  Message("than indicated by the program constants.  Check the values\n");
  Message("entered for NUMLOCI and NUMINDS, etc, in the program constants.\n\n\n");
}
