// The ancestry part of a sweep summary.
#include "sweep/summary.h"

void WriteAncestrySummary(const std::string&, const std::vector<RunSummary>&,
                          const std::vector<DeltaKRow>&, bool&) {}
