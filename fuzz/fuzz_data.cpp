// Fuzz target: the data-file reader with its diagnosis, and the allele recoding after it.
//
// An input is a header line that sets the layout, then the data file itself. The header holds
// up to nineteen integers, in this order:
//   NUMINDS NUMLOCI LABEL POPDATA POPFLAG PHENOTYPE EXTRACOLS MARKERNAMES MAPDISTANCES
//   PHASEINFO PLOIDY ONEROWPERIND NONPOLYMORPHICMARKERS PHENOTYPECOL MISSING ECHODATA
//   LOCPRIOR LOCISPOP LOCCOL
// The values that size arrays are folded into small ranges; EXTRACOLS, PHENOTYPECOL and
// MISSING keep their full range, since nothing is sized by them. Combinations that the
// parameter checks refuse before any data are read are made consistent instead (LOCCOL is
// folded into the extra-column block, off the phenotype's column).
//
// Rules checked besides the sanitizers': a stopped run has said why; a file that is read
// without complaint holds exactly the number of tokens its layout calls for; after the
// recoding every entry is an allele index of its locus or the missing code; under the location
// prior every individual read without complaint has a location from 1 up (its population
// with LOCISPOP); the file read
// again with its genotype columns read ahead, in chunks of a few bytes on three threads,
// stops or goes on as it did and gives the same arrays and whether a problem was reported.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "base/message.h"
#include "base/model.h"
#include "base/params.h"
#include "base/thread_pool.h"
#include "input/alleles.h"
#include "input/datafile.h"
#include "input/genotype_runs.h"

namespace {

int64_t Fold(int64_t value, int64_t lo, int64_t hi) {
  const int64_t span = hi - lo + 1;
  int64_t r = value % span;
  if (r < 0) r += span;
  return lo + r;
}

int ClampInt(long long value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int>(value);
}

// Sets the layout from the header; gives the offset of the data after it.
size_t SetLayout(const char* data, size_t size) {
  size_t end = 0;
  while (end < size && data[end] != '\n') ++end;
  std::string header(data, end);
  header = header.substr(0, strlen(header.c_str()));
  long long v[19] = {3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, -9, -9, 0, 0, 0, -9};
  const char* p = header.c_str();
  for (int n = 0; n < 19; ++n) {
    char* next = nullptr;
    const long long x = strtoll(p, &next, 10);
    if (next == p) break;
    v[n] = x;
    p = next;
  }

  PresetValues();
  strcpy(DATAFILE, (ScratchDir() + "/data").c_str());
  NUMINDS = static_cast<int>(Fold(v[0], 1, 12));
  NUMLOCI = static_cast<int>(Fold(v[1], 1, 12));
  LABEL = v[2] != 0;
  POPDATA = v[3] != 0;
  POPFLAG = v[4] != 0;
  PHENOTYPE = v[5] != 0;
  // The magnitude, clamped first: the most negative value has no negation.
  EXTRACOLS = ClampInt(v[6]);
  if (EXTRACOLS < 0) EXTRACOLS = EXTRACOLS == INT32_MIN ? INT32_MAX : -EXTRACOLS;
  MARKERNAMES = v[7] != 0;
  MAPDISTANCES = v[8] != 0;
  PHASEINFO = v[9] != 0;
  LINES = static_cast<int>(Fold(v[10], 1, 4));
  ONEROWPERIND = v[11] != 0;
  NONPOLYMORPHICMARKERS = static_cast<int>(Fold(v[12], 0, 4));
  PHENOTYPECOL = ClampInt(v[13]);
  MISSING = ClampInt(v[14]);
  ECHODATA = v[15] != 0;
  MAXPOPS = 2;
  if (PHASEINFO) LINES = 2;
  if (NONPOLYMORPHICMARKERS > 0) MARKERNAMES = 1;
  LOCPRIOR = v[16] != 0;
  LOCISPOP = LOCPRIOR && v[17] != 0 && POPDATA;
  LOCCOL = ClampInt(v[18]);
  if (LOCPRIOR && !LOCISPOP) {
    // The location in one of the extra columns (one more with a phenotype), not the
    // phenotype's; without such a column the prior is off.
    const int64_t leading = LABEL + POPDATA + POPFLAG;
    const int64_t block = static_cast<int64_t>(EXTRACOLS) + PHENOTYPE;
    const int64_t phenotype = PHENOTYPECOL == -9 ? leading + 1 : PHENOTYPECOL;
    int64_t column = leading + 1 + Fold(v[18], 0, block > 0 ? block - 1 : 0);
    if (PHENOTYPE && column == phenotype) column = column > leading + 1 ? column - 1 : column + 1;
    LOCPRIOR = block > 0 && column <= leading + block && column <= INT32_MAX &&
               !(PHENOTYPE && column == phenotype);
    LOCCOL = static_cast<int>(std::min<int64_t>(column, INT32_MAX));
  }
  return end < size ? end + 1 : size;
}

// The number of tokens a file of the current layout holds.
int64_t ExpectedTokens() {
  const int64_t rows = ONEROWPERIND ? 1 : LINES;
  const int64_t per_row_copies = ONEROWPERIND ? LINES : 1;
  const int64_t row = LABEL + POPDATA + POPFLAG + PHENOTYPE + static_cast<int64_t>(EXTRACOLS) +
                      per_row_copies * NUMLOCI;
  return (MARKERNAMES + MAPDISTANCES) * static_cast<int64_t>(NUMLOCI) +
         NUMINDS * (rows * row + PHASEINFO * static_cast<int64_t>(NUMLOCI)) +
         2 * static_cast<int64_t>(NONPOLYMORPHICMARKERS);
}

int64_t CountTokens(const char* data, size_t size) {
  int64_t n = 0;
  bool in_token = false;
  for (size_t p = 0; p < size; ++p) {
    const char c = data[p];
    // The reader takes a carriage return for a separator too (lines ended by CR LF).
    const bool separator = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (!separator && !in_token) ++n;
    in_token = !separator;
  }
  return n;
}

// The data file read again with its genotype columns read ahead, in chunks of a few bytes on
// three threads, every data row taken, into the byte layout of the genotypes (widened into
// ints at the first value that does not fit): whether it stopped, whether it reported a
// problem, and the arrays it filled (the genotypes as ints).
struct ReadAgain {
  explicit ReadAgain(size_t file_size)
      : map_distances(NUMLOCI),
        phase_info(static_cast<size_t>(NUMINDS) * NUMLOCI),
        marker_names(static_cast<size_t>(NUMLOCI) * MARKERLEN),
        nonpoly_names(static_cast<size_t>(NONPOLYMORPHICMARKERS) * MARKERLEN),
        nonpoly_alleles(NONPOLYMORPHICMARKERS),
        individuals(NUMINDS) {
    static ThreadPool pool(3);
    for (IndRecord& r : individuals) memset(&r, 0, sizeof r);
    const int64_t saved_chunk = DataChunkBytes, saved_min = DataRunTokensMin;
    const int missing = MISSING;
    DataChunkBytes = 1 + static_cast<int64_t>(file_size % 11);
    DataRunTokensMin = 1;
    const int64_t entries = static_cast<int64_t>(NUMINDS) * LINES * NUMLOCI;
    ModelArray<int8_t> bytes;
    ModelArray<int> ints;
    if (!AllocateArray(bytes, entries)) Fail("no memory for the byte layout");
    const GenotypeStore store(bytes, ints);
    BeginInput();
    try {
      ReadInputFile(store, map_distances.data(), marker_names.data(),
                    individuals.data(), phase_info.data(),
                    NONPOLYMORPHICMARKERS > 0 ? nonpoly_alleles.data() : nullptr,
                    NONPOLYMORPHICMARKERS > 0 ? nonpoly_names.data() : nullptr, &pool);
    } catch (const FatalRunError&) {
      stopped = true;
      CloseStreams();
    }
    reported = ProblemReported();
    if (entries > 0 && store.Narrow() == (ints.size() != 0)) Fail("both layouts or neither");
    const CopiesView values = store.View();
    genotype.resize(static_cast<size_t>(entries));
    for (int64_t n = 0; n < entries; ++n) genotype[static_cast<size_t>(n)] = values[n];
    DataChunkBytes = saved_chunk;
    DataRunTokensMin = saved_min;
    MISSING = missing;
  }
  std::vector<int> genotype;
  std::vector<double> map_distances, phase_info;
  std::vector<char> marker_names, nonpoly_names;
  std::vector<int> nonpoly_alleles;
  std::vector<IndRecord> individuals;
  bool stopped = false;
  bool reported = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const char* input = reinterpret_cast<const char*>(bytes);
  const size_t offset = SetLayout(input, size);
  const char* file = input + offset;
  const size_t file_size = size - offset;
  WriteBytes(DATAFILE, file, file_size);

  // Exact sizes, so that the sanitizer sees any access past an array.
  const int64_t entries = static_cast<int64_t>(NUMINDS) * LINES * NUMLOCI;
  std::vector<int> Genotype(entries);
  std::vector<double> MapDistances(NUMLOCI);
  std::vector<char> MarkerNames(static_cast<size_t>(NUMLOCI) * MARKERLEN);
  std::vector<IndRecord> Individuals(NUMINDS);
  std::vector<double> PhaseInfo(static_cast<size_t>(NUMINDS) * NUMLOCI);
  std::vector<int> NonpolyAlleles(NONPOLYMORPHICMARKERS);
  std::vector<char> NonpolyNames(static_cast<size_t>(NONPOLYMORPHICMARKERS) * MARKERLEN);
  for (IndRecord& r : Individuals) memset(&r, 0, sizeof r);

  BeginInput();
  try {
    ReadInputFile(Genotype.data(), MapDistances.data(), MarkerNames.data(), Individuals.data(),
                  PhaseInfo.data(), NONPOLYMORPHICMARKERS > 0 ? NonpolyAlleles.data() : nullptr,
                  NONPOLYMORPHICMARKERS > 0 ? NonpolyNames.data() : nullptr);
  } catch (const FatalRunError&) {
    StoppedWithReason();
    CloseStreams();
    if (!ReadAgain(file_size).stopped)
      Fail("the file read ahead went on where the reading token by token stopped");
    return 0;
  }
  if (INPUT != nullptr) Fail("data file left open after reading");
  const bool reported = ProblemReported();

  {
    ReadAgain again(file_size);
    if (again.stopped) Fail("the file read ahead stopped where the reading token by token did not");
    if (again.reported != reported) Fail("the file read ahead reported otherwise");
    if (again.genotype != Genotype || again.map_distances != MapDistances ||
        again.phase_info != PhaseInfo || again.marker_names != MarkerNames ||
        again.nonpoly_names != NonpolyNames || again.nonpoly_alleles != NonpolyAlleles ||
        memcmp(again.individuals.data(), Individuals.data(),
               Individuals.size() * sizeof(IndRecord)) != 0)
      Fail("the file read ahead gave other arrays");
  }
  if (CountTokens(file, file_size) != ExpectedTokens())
    Fail("a file with the wrong number of tokens was read without complaint");
  for (const IndRecord& r : Individuals) {
    if (strnlen(r.label, LABELLEN) >= static_cast<size_t>(LABELLEN)) Fail("label unterminated");
    if (LOCPRIOR && r.location < 1) Fail("a location below 1 was read without complaint");
    if (LOCPRIOR && LOCISPOP && r.location != r.pop) Fail("a location that is not the population");
  }
  for (int64_t l = 0; l < NUMLOCI; ++l)
    if (strnlen(&MarkerNames[l * MARKERLEN], MARKERLEN) >= static_cast<size_t>(MARKERLEN))
      Fail("marker name unterminated");

  BeginInput();
  try {
    MAXALLELES = FindMaxAlleles(Genotype.data());
    if (MAXALLELES < 0 || MAXALLELES > NUMINDS * LINES) Fail("allele count out of range");
    std::vector<int> Translation(static_cast<size_t>(NUMLOCI) * MAXALLELES);
    std::vector<int> NumAlleles(NUMLOCI);
    CountAlleles(Genotype.data(), NumAlleles.data(), Translation.data());
    if (MISSING >= 0 && MISSING < MAXALLELES) Fail("missing code can be taken for an allele");
    for (int64_t i = 0; i < NUMINDS; ++i)
      for (int64_t j = 0; j < LINES; ++j)
        for (int64_t l = 0; l < NUMLOCI; ++l) {
          const int g = Genotype[GenoIndex(i, j, l)];
          if (g != MISSING && (g < 0 || g >= NumAlleles[l])) Fail("entry not recoded");
        }
  } catch (const FatalRunError&) {
    Fail("the recoding stopped on data the reader accepted");
  }
  CloseStreams();
  return 0;
}
