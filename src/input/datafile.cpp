// Reading and validating the genotype data file.
//
// The file is a stream of tokens separated by spaces, tabs and newlines; line breaks mean
// nothing to the reader. Every token is checked where it is met and a bad one is reported
// at once, but the reading goes on, so that one run lists every problem of the file in file
// order; only a premature end of the file stops it early. The line-length diagnosis follows.
#include "input/datafile.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "input/diagnostics.h"
#include "input/token_reader.h"
#include "run/message.h"
#include "run/model.h"
#include "run/params.h"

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
inline int LeadingInt(const char* token) {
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

// Reads a token that must be there; at the end of the file the run ends with the
// end-of-file warning naming individual ind. Gives the token's length plus 1.
inline int ReadRequired(TokenReader& reader, char* word, int size, int ind) {
  const int length = ReadToken(reader, word, size);
  if (length == 0) WarnEOF(ind);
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
  const int length = ReadRequired(reader, word, TOKENLEN, ind);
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
  return LeadingInt(word);
}

// Reads and drops count tokens that are not checked. Once the end of the file is reached the
// rest would read nothing, so they are not attempted: the next token that must be there
// reports the end of the file.
inline void SkipTokens(TokenReader& reader, int64_t count) {
  char word[TOKENLEN];
  for (int64_t c = 0; c < count; ++c)
    if (ReadToken(reader, word, TOKENLEN) == 0) return;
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

}  // namespace

void OpenData() {
  INPUT = OpenRegularFile(DATAFILE);
  if (INPUT == nullptr) {
    Message("Unable to open the file %s.\n", DATAFILE);
    Kill();
  }
}

void ReadInputFile(int* Genotype, double* MapDistances, char* MarkerNames,
                   IndRecord* Individuals, double* PhaseInfo, int* NonpolyAlleles,
                   char* NonpolyNames) {
  OpenData();
  Message("Reading file \"%s\".\n", DATAFILE);
  ReadData(Genotype, MapDistances, MarkerNames, Individuals, PhaseInfo, NonpolyAlleles,
           NonpolyNames);
  fclose(INPUT);
  INPUT = nullptr;
  if (ECHODATA) PrintSomeData(Genotype, Individuals, StandardOutput());
}

void ReadData(int* Genotype, double* MapDistances, char* MarkerNames, IndRecord* Individuals,
              double* PhaseInfo, int* NonpolyAlleles, char* NonpolyNames) {
  int valid = 1;
  char word[TOKENLEN];
  char name[MARKERLEN];
  char label[LABELLEN];

  TokenReader reader;
  StartReader(reader, INPUT);

  if (MARKERNAMES) {
    for (int64_t l = 0; l < NUMLOCI; ++l) {
      ReadRequired(reader, name, MARKERLEN, -1);
      strncpy(MarkerNames + l * MARKERLEN, name, MARKERLEN);
    }
  }
  if (MAPDISTANCES) {
    for (int64_t l = 0; l < NUMLOCI; ++l) {
      ReadRequired(reader, word, TOKENLEN, -1);
      MapDistances[l] = atof(word);
    }
  }

  const int rows = ONEROWPERIND ? 1 : LINES;
  const int copies = ONEROWPERIND ? LINES : 1;
  const int leading = (LABEL != 0) + (POPDATA != 0) + (POPFLAG != 0);

  for (int i = 0; i < NUMINDS; ++i) {
    for (int r = 0; r < rows; ++r) {
      label[0] = '\0';
      int pop = 0, popflag = 0, phenotype = 0;
      // Outside the genotype columns no locus applies; the warnings then name the locus
      // after the last one.
      if (LABEL) ReadRequired(reader, label, LABELLEN, i);
      if (POPDATA) pop = ReadInt(reader, i, NUMLOCI, valid);
      if (POPFLAG) popflag = ReadInt(reader, i, NUMLOCI, valid);
      if (PHENOTYPE) {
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
      }

      if (ONEROWPERIND) {
        for (int64_t l = 0; l < NUMLOCI; ++l)
          for (int j = 0; j < copies; ++j)
            Genotype[GenoIndex(i, j, l)] = ReadInt(reader, i, static_cast<int>(l), valid);
      } else {
        int* row = Genotype + GenoIndex(i, r, 0);
        for (int64_t l = 0; l < NUMLOCI; ++l)
          row[l] = ReadInt(reader, i, static_cast<int>(l), valid);
      }
    }

    if (PHASEINFO) {
      for (int64_t l = 0; l < NUMLOCI; ++l) {
        char shown[2 * TOKENLEN];
        const int length = ReadRequired(reader, word, TOKENLEN, i);
        valid *= CheckIfValidDouble(ShowNulBytes(word, length, shown) ? shown : word, i,
                                    static_cast<int>(l));
        const double value = atof(word);
        PhaseInfo[PhaseIndex(i, l)] = value;
        if (value > 1.0 || !(value >= 0.0)) {
          Message("Phase information for individual %d locus %d (%1.3f) is not a real in "
                  "[0.0,1.0] \n",
                  i, static_cast<int>(l), value);
          valid = 0;
        }
      }
    }
  }

  if (NONPOLYMORPHICMARKERS > 0) {
    for (int64_t m = 0; m < NONPOLYMORPHICMARKERS; ++m) {
      ReadRequired(reader, name, MARKERLEN, NUMINDS + 1);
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
  int points = 0;
  int ok = 1;
  for (const char* c = token; *c; ++c) {
    if (*c == '.')
      ++points;
    else if (!((*c >= '0' && *c <= '9') || *c == '-'))
      ok = 0;
  }
  if (ok && points <= 1) return 1;
  Message("\nWARNING! Possible error in the input file.  Non-Real \n");
  Message("number in an unexpected place: encountered %s while reading\n", token);
  Message("the data for individual %d\n", ind + 1);
  Message("and locus %d\n", loc + 1);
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
