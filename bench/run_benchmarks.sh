#!/usr/bin/env bash
# The whole benchmark suite in one command:
#   bench/run_benchmarks.sh [build folder] [work folder]
# 1. builds the benchmarks, quorven and quorven-sim (Release, QUORVEN_BENCH=ON);
# 2. runs iteration_bench: per case the time of one iteration split by update, the time per
#    allele copy, the streaming pass over Genotype and Z measured in the same run and the ratio;
# 3. runs quorven itself over the same data sets (a few iterations) and records its peak
#    resident memory next to the total size of the model arrays;
# 4. prints a summary table, also written to <work folder>/summary.txt.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-bench}
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/quorven-bench.XXXXXX")}
mkdir -p "$work"

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVEN_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target iteration_bench quorven quorven-sim >/dev/null

echo "== Iterations, split by update (milliseconds), against the streaming pass"
"$build/bench/iteration_bench" --benchmark_filter='BM_Iteration' \
  --benchmark_out="$work/iteration.json" --benchmark_out_format=json

# Whole runs for the peak resident memory: name, simulator options, extra parameters.
cases=(
  "micro|--inds 500 --loci 30 --K 5 --alleles 12-18 --seed 8|"
  "snp|--inds 1000 --loci 10000 --K 4 --alleles 2 --seed 8|"
  "snp_freqscorr|--inds 1000 --loci 10000 --K 4 --alleles 2 --fst 0.1 --seed 8|#define FREQSCORR 1"
  "link_indep|--inds 200 --loci 500 --K 3 --alleles 4 --linkage --map 0.05 --seed 8|#define PHASED 0
#define MARKOVPHASE 0"
  "link_markov|--inds 200 --loci 500 --K 3 --alleles 4 --linkage --map 0.05 --seed 8|#define PHASED 0
#define MARKOVPHASE 1"
)

echo
echo "== Whole runs (3 + 5 iterations): peak resident memory"
: >"$work/memory.txt"
for entry in "${cases[@]}"; do
  IFS='|' read -r name simopts extra <<<"$entry"
  dir="$work/$name"
  mkdir -p "$dir"
  # shellcheck disable=SC2086
  (cd "$dir" && "$build/quorven-sim" $simopts -o data.txt --params . >/dev/null)
  printf '#define BURNIN 3\n#define NUMREPS 5\n#define ADMBURNIN 1\n#define UPDATEFREQ 1\n%s\n' \
    "$extra" >"$dir/extraparams"
  (cd "$dir" && /usr/bin/time -f '%M %e' -o time.txt "$build/quorven" >stdout.txt)
  read -r rss_kb seconds <"$dir/time.txt"
  echo "$name $rss_kb $seconds" | tee -a "$work/memory.txt"
done

python3 - "$work" <<'EOF' | tee "$work/summary.txt"
import json, sys
work = sys.argv[1]
runs = json.load(open(f"{work}/iteration.json"))["benchmarks"]
mem = {}
for line in open(f"{work}/memory.txt"):
    name, kb, sec = line.split()
    mem[name] = float(kb) / 1000.0
print()
print(f"{'case':14} {'P':>8} {'Q':>8} {'Z':>8} {'alpha':>7} {'lambda':>7} {'fcorr':>7} "
      f"{'sums':>8} {'iter ms':>9} {'ns/copy':>8} {'stream':>8} {'ratio':>6} "
      f"{'model MB':>9} {'peak MB':>8} {'peak/model':>10}")
for b in runs:
    if not b["name"].startswith("BM_Iteration/"):
        continue
    name = b["name"].split("/")[1]
    row = f"{name:14}"
    for key, width in (("P", 8), ("Q", 8), ("Z", 8), ("alpha", 7), ("lambda", 7),
                       ("fcorr", 7), ("sums", 8), ("iter", 9)):
        row += f" {b[key]:{width}.2f}"
    row += f" {b['ns_per_copy']:8.2f} {b['stream']:8.2f} {b['ratio']:6.2f} {b['model_MB']:9.1f}"
    if name in mem:
        row += f" {mem[name]:8.1f} {mem[name] / b['model_MB']:10.2f}"
    print(row)
scale = {b["name"].split("/")[1]: b["iter"] for b in runs if "/scale_" in b["name"]}
if "scale_base" in scale:
    print()
    print("Scaling of the SNP iteration from 500 individuals x 5,000 loci x K = 4:")
    for key, what in (("scale_2inds", "individuals"), ("scale_2loci", "loci"), ("scale_2K", "K")):
        if key in scale:
            print(f"  doubling {what:12} costs {scale[key] / scale['scale_base']:.2f} times")
EOF
echo "Results in $work"
