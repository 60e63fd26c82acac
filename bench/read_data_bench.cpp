// Speed of reading a large SNP data file, next to the time `wc -w` takes on the same file.
//
// Usage: read_data_bench [individuals [loci [repeats]]]   (default 2000 20000 3)
// Writes a simulated diploid file (a label and one row per copy) to a temporary folder,
// then reports the best of the repeats for ReadData, for `wc -w`, for the allele counting and
// recoding that follow the reading in a run, and for the start of the chain (the starting
// origins and the pooled allele frequencies of the correlated-frequency model); the whole
// preparation is set against `wc -w`.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/message.h"
#include "base/model.h"
#include "base/params.h"
#include "init/initialize.h"
#include "init/priors.h"
#include "input/alleles.h"
#include "input/datafile.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Writes the file: per locus an allele frequency, per copy a 0/1 allele, 1% missing.
int64_t WriteSnpFile(const std::string& path, int inds, int loci) {
  std::mt19937_64 gen(12345);
  // Draws compared with 32-bit thresholds: a uniform on [0, 1) scaled by 2^32.
  const double scale = 4294967296.0;
  std::vector<uint64_t> freq(loci);
  for (uint64_t& f : freq)
    f = static_cast<uint64_t>((0.05 + 0.9 * static_cast<double>(gen() >> 11) * 0x1.0p-53) * scale);
  const uint64_t missing = static_cast<uint64_t>(0.01 * scale);
  FILE* f = fopen(path.c_str(), "w");
  if (!f) {
    perror(path.c_str());
    exit(1);
  }
  std::string row;
  for (int i = 0; i < inds; ++i) {
    for (int j = 0; j < 2; ++j) {
      row = "ind" + std::to_string(i + 1);
      for (int l = 0; l < loci; ++l) {
        const uint64_t x = gen() >> 32;
        row += x < missing ? " -9" : (x < freq[l] ? " 1" : " 0");
      }
      row += '\n';
      fwrite(row.data(), 1, row.size(), f);
    }
  }
  const int64_t size = ftell(f);
  fclose(f);
  return size;
}

}  // namespace

int main(int argc, char* argv[]) {
  const int inds = argc > 1 ? atoi(argv[1]) : 2000;
  const int loci = argc > 2 ? atoi(argv[2]) : 20000;
  const int repeats = argc > 3 ? atoi(argv[3]) : 3;

  char folder[] = "/tmp/quorven-bench-XXXXXX";
  if (!mkdtemp(folder)) {
    perror("mkdtemp");
    return 1;
  }
  const std::string path = std::string(folder) + "/snps.txt";
  printf("Writing %d diploid individuals x %d loci ...\n", inds, loci);
  const int64_t bytes = WriteSnpFile(path, inds, loci);
  const double mb = static_cast<double>(bytes) / 1e6;
  printf("File: %.1f MB\n", mb);

  PresetValues();
  NUMINDS = inds;
  NUMLOCI = loci;
  LINES = 2;
  LABEL = 1;
  POPDATA = 0;
  POPFLAG = 0;
  PHENOTYPE = 0;
  EXTRACOLS = 0;
  MISSING = -9;
  snprintf(DATAFILE, TEXTLEN, "%s", path.c_str());

  ModelArray<int> genotype;
  ModelArray<double> map_distances, phase_info;
  ModelArray<char> marker_names;
  ModelArray<IndRecord> individuals;
  AllocateArray(genotype, GenoIndex(inds, 0, 0));
  AllocateArray(map_distances, loci);
  AllocateArray(phase_info, static_cast<int64_t>(inds) * loci);
  AllocateArray(marker_names, static_cast<int64_t>(loci) * MARKERLEN);
  AllocateArray(individuals, inds);

  const std::string wc = "wc -w < '" + path + "' > /dev/null";
  if (std::system(wc.c_str()) != 0) return 1;  // also brings the file into the page cache

  double best_read = 1e30, best_wc = 1e30, best_count = 1e30, best_start = 1e30;
  std::vector<int> original;
  for (int r = 0; r < repeats; ++r) {
    auto start = std::chrono::steady_clock::now();
    if (std::system(wc.c_str()) != 0) return 1;
    best_wc = std::min(best_wc, Seconds(start));

    start = std::chrono::steady_clock::now();
    OpenData();
    ReadData(genotype.data(), map_distances.data(), marker_names.data(), individuals.data(),
             phase_info.data(), nullptr, nullptr);
    fclose(INPUT);
    INPUT = nullptr;
    best_read = std::min(best_read, Seconds(start));

    // Counting and recoding, as a run does next.
    MISSING = -9;
    FILE* quiet = fopen("/dev/null", "w");
    MessageStream = quiet;
    start = std::chrono::steady_clock::now();
    MAXALLELES = FindMaxAlleles(genotype.data());
    ModelArray<int> translation, num_alleles;
    AllocateArray(translation, static_cast<int64_t>(loci) * MAXALLELES);
    AllocateArray(num_alleles, loci);
    CountAlleles(genotype.data(), num_alleles.data(), translation.data());
    best_count = std::min(best_count, Seconds(start));

    MAXPOPS = 4;
    FREQSCORR = 1;
    ModelArray<int> z;
    ModelArray<double> epsilon, fst;
    AllocateArray(z, GenoIndex(inds, 0, 0));
    AllocateArray(epsilon, static_cast<int64_t>(loci) * MAXALLELES);
    AllocateArray(fst, MAXPOPS);
    start = std::chrono::steady_clock::now();
    InitializeZ(genotype.data(), individuals.data(), z.data());
    InitFreqPriors(epsilon.data(), fst.data(), genotype.data(), num_alleles.data());
    best_start = std::min(best_start, Seconds(start));
    MessageStream = nullptr;
    fclose(quiet);
  }

  printf("ReadData:                 %7.3f s  %8.1f MB/s\n", best_read, mb / best_read);
  printf("wc -w:                    %7.3f s  %8.1f MB/s\n", best_wc, mb / best_wc);
  printf("ReadData / wc -w:         %7.2f\n", best_read / best_wc);
  printf("FindMaxAlleles + CountAlleles: %7.3f s\n", best_count);
  printf("InitializeZ + InitFreqPriors:  %7.3f s\n", best_start);
  const double preparation = best_read + best_count + best_start;
  printf("Preparation / wc -w:      %7.2f\n", preparation / best_wc);

  unlink(path.c_str());
  rmdir(folder);
  return 0;
}
