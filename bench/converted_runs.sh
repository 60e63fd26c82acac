#!/usr/bin/env bash
# Whole runs of SNP data as a user makes them: simulated data written as a VCF, converted by
# quorven-convert, and run with the parameter files it writes (its SNP settings, the adaptive
# burn-in and the EM start, every core), several seeds one after the other:
#   bench/converted_runs.sh [build folder] [work folder] [seeds]
# Data: 1,000 individuals x 10,000 SNPs, K = 4, ancestry Dirichlet(0.5), clusters drifted
# from a shared ancestral frequency by Fst 0.1 (Balding-Nichols), 1 % missing.
# For each seed: the wall time, the burn-in the run chose, and the RMSE of the posterior mean
# ancestry against the truth after the best matching of the cluster labels; then the median
# wall time. The machine's load average is printed with every run: the time of a shared
# machine varies, the estimates of a seed do not.
# seeds: "11 22 33" (default).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-bench}
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/quorven-converted.XXXXXX")}
seeds=${3:-11 22 33}
K=4
mkdir -p "$work"

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target quorven quorven-sim quorven-convert >/dev/null

if [ ! -s "$work/conv/data.txt" ]; then
  "$build/quorven-sim" --inds 1000 --loci 10000 --K $K --alleles 2 --alpha 0.5 --fst 0.1 \
    --missing 0.01 --seed 101 --allele-base 0 -o "$work/sim.txt" --truth "$work/truth.txt" \
    --vcf "$work/sim.vcf" >/dev/null
  "$build/quorven-convert" --vcf "$work/sim.vcf" -o "$work/conv" >/dev/null
fi

rmse() {  # truth file, q file
  python3 - "$1" "$2" "$K" <<'EOF'
import itertools, math, sys
truth_path, q_path, K = sys.argv[1], sys.argv[2], int(sys.argv[3])
truth = [list(map(float, l.split()[2:2 + K])) for l in open(truth_path) if l.strip()]
est = [list(map(float, l.split()[-K:])) for l in open(q_path) if l.strip()]
best = min(sum((e[p[k]] - t[k]) ** 2 for t, e in zip(truth, est) for k in range(K))
           for p in itertools.permutations(range(K)))
print("%.4f" % math.sqrt(best / (len(truth) * K)))
EOF
}

printf "%-6s %9s %8s %8s  %s\n" seed "wall s" burn-in RMSE load
walls=()
for seed in $seeds; do
  run="$work/seed$seed"
  rm -rf "$run"
  mkdir -p "$run"
  cp "$work/conv/mainparams" "$work/conv/extraparams" "$run/"
  load=$(cut -d' ' -f1 /proc/loadavg)
  start=$(date +%s.%N)
  (cd "$run" && "$build/quorven" -i ../conv/data.txt -K $K -S "$seed" >stdout.txt 2>stderr.txt)
  end=$(date +%s.%N)
  wall=$(python3 -c "print('%.1f' % ($end - $start))")
  walls+=("$wall")
  burn=$(sed -n 's/^ *\([0-9][0-9]*\) Burn-in period.*/\1/p' "$run/results_f" | head -1)
  printf "%-6s %9s %8s %8s  %s\n" "$seed" "$wall" "${burn:-?}" \
    "$(rmse "$work/truth.txt" "$run/results_q")" "$load"
done
python3 -c "import statistics, sys; print('median wall time %.1f s' % statistics.median(map(float, sys.argv[1:])))" "${walls[@]}"
echo "(work folder: $work)"
