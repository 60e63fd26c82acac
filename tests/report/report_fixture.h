// Shared set-up of the report tests: parameters reset to a plain model and small arrays.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "base/model.h"
#include "base/params.h"

// Presets, then a plain admixture model without the optional outputs, so that each test
// turns on exactly what it looks at.
inline void ResetReportParams() {
  PresetValues();
  LABEL = 0;
  POPDATA = 0;
  POPFLAG = 0;
  PHENOTYPE = 0;
  EXTRACOLS = 0;
  NOALPHA = 0;
  MAXALLELES = 2;
  MISSING = -9;
  COMPUTEPROB = 0;
  INFERLAMBDA = 0;
  LINKAGE = 0;
  ADMBURNIN = 0;
  RANDOMIZE = 1;
}

inline void SetLabel(IndRecord& ind, const char* text) {
  std::memset(ind.label, 0, LABELLEN);
  std::memcpy(ind.label, text, strnlen(text, LABELLEN - 1));
}

// Marker-name slots of MARKERLEN characters from a list of names.
inline std::vector<char> NameSlots(const std::vector<std::string>& names) {
  std::vector<char> slots(names.size() * MARKERLEN, '\0');
  for (size_t m = 0; m < names.size(); ++m)
    std::memcpy(slots.data() + m * MARKERLEN, names[m].data(),
                names[m].size() < MARKERLEN ? names[m].size() : MARKERLEN);
  return slots;
}
