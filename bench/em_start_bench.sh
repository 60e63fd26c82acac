#!/usr/bin/env bash
# The start near the best mode alone, for two builds side by side: runs of 1 + 1 iterations of
# the converted SNP data (1,000 individuals x 10,000 SNPs, K = 4, as bench/converted_runs.sh
# simulates them), each build with the EM settings its own converter writes, and the same runs
# without the EM start, the builds taking turns:
#   bench/em_start_bench.sh BUILD_BEFORE BUILD_AFTER [work folder] [rounds] [thread counts]
# thread counts: "0" (every core, the default) or a list such as "1 0". Prints each run's wall
# time, the time without the EM start, the load average and the EM start's lines of standard
# output; the EM start's share is the difference.
set -euo pipefail

before=${1:?build folder before}
after=${2:?build folder after}
work=${3:-$(mktemp -d "${TMPDIR:-/tmp}/quorven-emstart.XXXXXX")}
rounds=${4:-2}
thread_counts=${5:-0}
mkdir -p "$work"

if [ ! -s "$work/sim.vcf" ]; then
  "$after/quorven-sim" --inds 1000 --loci 10000 --K 4 --alleles 2 --alpha 0.5 --fst 0.1 \
    --missing 0.01 --seed 101 --allele-base 0 -o "$work/sim.txt" --truth "$work/truth.txt" \
    --vcf "$work/sim.vcf" >/dev/null
fi
# Each build's own conversion: the data are the same, the EM settings its converter's.
for which in before after; do
  build=$([ "$which" = before ] && echo "$before" || echo "$after")
  if [ ! -s "$work/conv-$which/data.txt" ]; then
    "$build/quorven-convert" --vcf "$work/sim.vcf" -o "$work/conv-$which" >/dev/null
  fi
done

# One folder per build and thread count, with and without the EM start.
for which in before after; do
  for threads in $thread_counts; do
    run="$work/$which-threads$threads"
    mkdir -p "$run/none"
    sed 's/^#define BURNIN .*/#define BURNIN 1/; s/^#define NUMREPS .*/#define NUMREPS 1/' \
      "$work/conv-$which/mainparams" >"$run/mainparams"
    sed "s/^#define ADAPTBURNIN 1.*/#define ADAPTBURNIN 0/; s/^#define THREADS .*/#define THREADS $threads/" \
      "$work/conv-$which/extraparams" >"$run/extraparams"
    cp "$run/mainparams" "$run/none/"
    sed 's/^#define EMSTARTS .*/#define EMSTARTS 0/' "$run/extraparams" >"$run/none/extraparams"
  done
done

seconds() {  # folder, build, data: the wall time of one run
  local start end
  start=$(date +%s.%N)
  (cd "$1" && "$2/quorven" -i "$3" -K 4 -S 5 >stdout.txt 2>&1)
  end=$(date +%s.%N)
  python3 -c "print('%.2f' % ($end - $start))"
}

printf "%-5s %-7s %-6s %9s %9s %9s  %s\n" round threads build "run s" "no EM s" "EM s" load
for round in $(seq "$rounds"); do
  for threads in $thread_counts; do
    for which in before after; do
      build=$([ "$which" = before ] && echo "$before" || echo "$after")
      run="$work/$which-threads$threads"
      data="$work/conv-$which/data.txt"
      load=$(cut -d' ' -f1 /proc/loadavg)
      with=$(seconds "$run" "$build" "$data")
      without=$(seconds "$run/none" "$build" "$data")
      printf "%-5s %-7s %-6s %9s %9s %9s  %s\n" "$round" \
        "$([ "$threads" = 0 ] && echo every || echo "$threads")" "$which" "$with" "$without" \
        "$(python3 -c "print('%.2f' % ($with - $without))")" "$load"
      grep -E "best mode|ends of" "$run/stdout.txt" || true
    done
  done
done
echo "(work folder: $work)"
