// Speed of the data simulator and of the data-file writer on large data sets.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "simulate/simulate.h"

namespace {

// The common size of the cases: 1,000 individuals x 2 copies x 10,000 loci, or 20 million genotype
// entries, about 400,000 of them missing at a rate of 0.02.
SimOptions Large(int numalleles, bool linkage) {
  SimOptions o;
  o.numinds = 1000;
  o.numloci = 10000;
  o.K = 4;
  o.ploidy = 2;
  o.numalleles = numalleles;
  o.missing = 0.02;
  o.linkage = linkage;
  o.chromosomes = 10;
  o.seed = 1;
  return o;
}

// The fixed seed gives each iteration the same work. The temporary data set lives to the end of
// the statement, so its release is timed too.
void BM_SimulateMicrosatellites(benchmark::State& state) {
  SimOptions o = Large(10, false);
  for (auto _ : state) benchmark::DoNotOptimize(Simulate(o).genotype.data());
}
BENCHMARK(BM_SimulateMicrosatellites)->Unit(benchmark::kMillisecond);

void BM_SimulateLinkedSnps(benchmark::State& state) {
  SimOptions o = Large(2, true);
  // Four values, one for each of the K = 4 clusters.
  o.fst = {0.05, 0.1, 0.2, 0.3};
  for (auto _ : state) benchmark::DoNotOptimize(Simulate(o).genotype.data());
}
BENCHMARK(BM_SimulateLinkedSnps)->Unit(benchmark::kMillisecond);

void BM_WriteDataFile(benchmark::State& state) {
  // Simulated once, outside the timed loop, so that only the writing is measured.
  SimData data = Simulate(Large(10, false));
  WriteOptions w;
  w.popdata = true;
  std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                     "/quorven-sim-bench.txt";
  for (auto _ : state) benchmark::DoNotOptimize(WriteDataFile(data, w, path));
  std::remove(path.c_str());
}
BENCHMARK(BM_WriteDataFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
