// Shared helpers of the data-input tests: a data file in a fresh folder, the arrays the reader
// fills, and the texts every failing read ends with.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/message.h"
#include "base/model.h"
#include "base/params.h"
#include "input/datafile.h"
#include "support/support.h"

inline const std::string kExitLine = "\nExiting the program due to error(s) listed above.\n\n";
inline const std::string kRule = "----------------------------------\n";

// Parameters of a minimal file layout: NUMINDS individuals, NUMLOCI loci, LINES copies, one
// data row per copy, no optional column or row.
inline void SetLayout(int inds, int loci, int lines) {
  PresetValues();
  NUMINDS = inds;
  NUMLOCI = loci;
  LINES = lines;
  LABEL = 0;
  POPDATA = 0;
  POPFLAG = 0;
  PHENOTYPE = 0;
  EXTRACOLS = 0;
  MISSING = -9;
}

// The arrays the reader fills, sized for the current parameters.
struct DataArrays {
  std::vector<int> genotype;
  std::vector<double> map_distances;
  std::vector<char> marker_names;
  std::vector<IndRecord> individuals;
  std::vector<double> phase_info;
  std::vector<int> nonpoly_alleles;
  std::vector<char> nonpoly_names;

  DataArrays() {
    genotype.assign(static_cast<size_t>(GenoIndex(NUMINDS, 0, 0)), 0);
    map_distances.assign(NUMLOCI, 0.0);
    marker_names.assign(static_cast<size_t>(NUMLOCI) * MARKERLEN, '\0');
    individuals.assign(NUMINDS, IndRecord{});
    phase_info.assign(static_cast<size_t>(NUMINDS) * NUMLOCI, 0.0);
    if (NONPOLYMORPHICMARKERS > 0) {
      nonpoly_alleles.assign(NONPOLYMORPHICMARKERS, 0);
      nonpoly_names.assign(static_cast<size_t>(NONPOLYMORPHICMARKERS) * MARKERLEN, '\0');
    }
  }
  int Geno(int i, int j, int l) const { return genotype[GenoIndex(i, j, l)]; }
  std::string MarkerName(int l) const { return std::string(&marker_names[l * MARKERLEN]); }
  std::string NonpolyName(int m) const { return std::string(&nonpoly_names[m * MARKERLEN]); }
};

// Writes content as the data file in a fresh folder and points DATAFILE at it.
inline std::string UseDataFile(const std::string& content) {
  std::string path = MakeTempDir() + "/data.txt";
  WriteFile(path, content);
  snprintf(DATAFILE, TEXTLEN, "%s", path.c_str());
  return path;
}

inline std::string ReadingLine() { return std::string("Reading file \"") + DATAFILE + "\".\n"; }

inline void CallReadInputFile(DataArrays& a) {
  ReadInputFile(a.genotype.data(), a.map_distances.data(), a.marker_names.data(),
                a.individuals.data(), a.phase_info.data(),
                a.nonpoly_alleles.empty() ? nullptr : a.nonpoly_alleles.data(),
                a.nonpoly_names.empty() ? nullptr : a.nonpoly_names.data());
}

// Reads content as the data file with the current parameters; gives what was printed.
inline std::string ReadContent(const std::string& content, DataArrays& a) {
  UseDataFile(content);
  return CaptureMessages([&] { CallReadInputFile(a); });
}

// Reads content, expecting the reader to stop the run with a fatal error (status 1); gives
// what was printed, the closing line included.
inline std::string ReadContentFatal(const std::string& content) {
  UseDataFile(content);
  int status = 0;
  const std::string out = CaptureFatal(
      [] {
        DataArrays a;
        CallReadInputFile(a);
      },
      &status);
  EXPECT_EQ(status, 1);
  return out;
}

// The warning of a token that is not an integer; ind and loc numbered from 1.
inline std::string IntWarning(int ind, int loc, const std::string& token) {
  return "\nWARNING! Probable error in the input file.  \nIndividual " + std::to_string(ind) +
         ", locus " + std::to_string(loc) + ";  encountered the following data \n\"" + token +
         "\" when expecting an integer\n\n";
}

// The warning of a token that is not a real number; ind and loc numbered from 1.
inline std::string RealWarning(int ind, int loc, const std::string& token) {
  return "\nWARNING! Possible error in the input file.  Non-Real \nnumber in an unexpected "
         "place: encountered " +
         token + " while reading\nthe data for individual " + std::to_string(ind) +
         "\nand locus " + std::to_string(loc) + "\n";
}

// The warning of a map distance that is not a number; loc numbered from 1.
inline std::string MapWarning(int loc, const std::string& token) {
  return "\nWARNING! Possible error in the input file.  Non-Real \nnumber in an unexpected "
         "place: encountered " +
         token + " while reading\nthe map distance of locus " + std::to_string(loc) + "\n";
}

inline std::string MismatchWarning(const std::string& field, int ind) {
  return "\nWARNING! Possible error in the input file. The value of " + field +
         "\ndoes not agree across lines for individual " + std::to_string(ind) + "\n";
}

inline std::string EofWarning(int shown) {
  return "\n\nWARNING:  Unexpected end of input file.  The details of the\n"
         "input file are set in mainparams.  I ran out of data while reading\n"
         "the data for individual " +
         std::to_string(shown) + ".\n\n";
}

inline const std::string kSurplusWarning =
    "\n\nWARNING:  There may be more data in the input file\n"
    "than indicated by the program constants.  Check the values\n"
    "entered for NUMLOCI and NUMINDS, etc, in the program constants.\n\n\n";

// The opening of the diagnosis, up to the layout sentence itself.
inline const std::string kDiagnosisHead =
    kRule + "There were errors in the input file (listed above). According to \n"
            "\"mainparams\" the input file should contain ";

// The statistics lines of the diagnosis before the histogram rows.
inline std::string DiagnosisCounts(const std::string& rows, const std::string& average) {
  return "There are " + rows + " rows of data in the input file, with an average of " +
         average +
         "\nentries per line.  The following shows the number of entries in each\n"
         "line of the input file:\n\n# Entries:   Line numbers\n";
}
