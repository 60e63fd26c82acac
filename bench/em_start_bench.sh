#!/usr/bin/env bash
# The start near the best mode alone, for two builds side by side: runs of 1 + 1 iterations of
# the converted SNP data (1,000 individuals x 10,000 SNPs, K = 4, as bench/converted_runs.sh
# simulates them) with the converter's EM settings, and the same runs without the EM start,
# the builds taking turns:
#   bench/em_start_bench.sh BUILD_BEFORE BUILD_AFTER [work folder] [rounds]
# On one thread a single fit of EMSTEPS steps (EMSTARTS 1), on every core the converter's
# EMSTARTS. Prints each run's wall time, the time without the EM start, the load average and
# the EM start's line of standard output; the EM start's share is the difference.
set -euo pipefail

before=${1:?build folder before}
after=${2:?build folder after}
work=${3:-$(mktemp -d "${TMPDIR:-/tmp}/quorven-emstart.XXXXXX")}
rounds=${4:-2}
mkdir -p "$work"

if [ ! -s "$work/conv/data.txt" ]; then
  "$after/quorven-sim" --inds 1000 --loci 10000 --K 4 --alleles 2 --alpha 0.5 --fst 0.1 \
    --missing 0.01 --seed 101 --allele-base 0 -o "$work/sim.txt" --truth "$work/truth.txt" \
    --vcf "$work/sim.vcf" >/dev/null
  "$after/quorven-convert" --vcf "$work/sim.vcf" -o "$work/conv" >/dev/null
fi

# One folder per thread count, with and without the EM start.
for threads in 1 0; do
  run="$work/threads$threads"
  mkdir -p "$run/none"
  sed 's/^#define BURNIN .*/#define BURNIN 1/; s/^#define NUMREPS .*/#define NUMREPS 1/' \
    "$work/conv/mainparams" >"$run/mainparams"
  starts=$([ "$threads" = 1 ] && echo "s/^#define EMSTARTS .*/#define EMSTARTS 1/" || echo "")
  sed "s/^#define ADAPTBURNIN 1.*/#define ADAPTBURNIN 0/; s/^#define THREADS .*/#define THREADS $threads/; $starts" \
    "$work/conv/extraparams" >"$run/extraparams"
  cp "$run/mainparams" "$run/none/"
  sed 's/^#define EMSTARTS .*/#define EMSTARTS 0/' "$run/extraparams" >"$run/none/extraparams"
done

seconds() {  # folder, build: the wall time of one run
  local start end
  start=$(date +%s.%N)
  (cd "$1" && "$2/quorven" -i "$work/conv/data.txt" -K 4 -S 5 >stdout.txt 2>&1)
  end=$(date +%s.%N)
  python3 -c "print('%.2f' % ($end - $start))"
}

printf "%-5s %-7s %-6s %9s %9s  %s\n" round threads build "run s" "no EM s" load
for round in $(seq "$rounds"); do
  for threads in 1 0; do
    for which in before after; do
      build=$([ "$which" = before ] && echo "$before" || echo "$after")
      load=$(cut -d' ' -f1 /proc/loadavg)
      with=$(seconds "$work/threads$threads" "$build")
      without=$(seconds "$work/threads$threads/none" "$build")
      printf "%-5s %-7s %-6s %9s %9s  %s\n" "$round" "$([ "$threads" = 0 ] && echo every || echo 1)" \
        "$which" "$with" "$without" "$load"
      grep "best mode" "$work/threads$threads/stdout.txt" || true
    done
  done
done
echo "(work folder: $work)"
