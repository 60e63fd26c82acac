#!/usr/bin/env bash
# One-iteration runs on simulated SNP data next to `wc -w` of the same file, for two builds of
# quorven side by side in one session: the run is almost all preparation (reading the data
# file, counting and recoding the alleles, the start of the chain) and one iteration.
#
# Usage: bench/prep_bench.sh OLD_QUORVEN NEW_QUORVEN [rounds [individuals loci]]
#   (defaults: 3 rounds, 1,000 individuals x 100,000 SNPs, K = 4, 1 % missing, run with the
#   converter's SNP settings: FREQSCORR 1, INFERLAMBDA 0, LAMBDA 1, MARGINALQ 1, TUNEDRIFT 1)
# Each round runs `wc -w`, then both builds on 1 thread and on every core (THREADS 0), the
# order of the builds swapped from round to round; the machine may be shared, so the rounds are
# interleaved and the medians reported, each as a ratio to the median of `wc -w`. Peak memory
# is the largest resident size of the runs. Both builds run with the same command line in
# folders of their own, and their standard output and results files are compared byte for
# byte; the outputs of 1 thread and every core are compared without the line that echoes the
# command line.
set -euo pipefail

old=$(realpath "$1")
new=$(realpath "$2")
rounds=${3:-3}
inds=${4:-1000}
loci=${5:-100000}
sim=${QUORVEN_SIM:-$(dirname "$new")/quorven-sim}
work=$(mktemp -d "${TMPDIR:-/tmp}/quorven-prep.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$sim" --inds "$inds" --loci "$loci" --K 4 --alleles 2 --alpha 0.5 --fst 0.1 --missing 0.01 \
  --seed 101 -o "$work/data.txt" --params "$work" --burnin 0 --numreps 1 >/dev/null
printf "#define MARGINALQ 1\n#define TUNEDRIFT 1\n" >>"$work/extraparams"
printf "data: %d individuals x %d loci, %s MB\n" "$inds" "$loci" \
  "$(($(stat -c %s "$work/data.txt") / 1000000))"
cat "$work/data.txt" >/dev/null  # into the page cache
for b in old new; do
  mkdir -p "$work/$b/1" "$work/$b/0"
  ln -s "${!b}" "$work/$b/1/quorven"
  ln -s "${!b}" "$work/$b/0/quorven"
done

declare -A times peaks
wc_times=()
run() {  # build threads
  local dir="$work/$1/$2"
  (cd "$dir" && /usr/bin/time -f "%e %M" -o time.txt ./quorven -m ../../mainparams \
    -e ../../extraparams -T "$2" -o out >stdout.txt 2>stderr.txt)
  read -r seconds kb <"$dir/time.txt"
  times[$1/$2]+="$seconds "
  peaks[$1/$2]=$(( ${peaks[$1/$2]:-0} > kb ? ${peaks[$1/$2]:-0} : kb ))
}
for ((r = 1; r <= rounds; r++)); do
  start=$(date +%s.%N)
  wc -w "$work/data.txt" >/dev/null
  wc_times+=("$(echo "$(date +%s.%N) - $start" | bc)")
  for t in 1 0; do
    if ((r % 2)); then run old $t; run new $t; else run new $t; run old $t; fi
  done
  echo "round $r done (load $(cut -d' ' -f1 /proc/loadavg))"
done

median() { printf "%s\n" "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
wc_median=$(median "${wc_times[@]}")
printf "\n%-28s %8s %10s %12s\n" "" "median s" "/ wc -w" "peak RSS MB"
printf "%-28s %8.2f %10.2f\n" "wc -w" "$wc_median" 1
for b in old new; do
  for t in 1 0; do
    m=$(median ${times[$b/$t]})
    label="$b, $([ "$t" = 1 ] && echo "1 thread" || echo "every core")"
    printf "%-28s %8.2f %10.2f %12d\n" "$label" "$m" "$(echo "$m / $wc_median" | bc -l)" \
      $((peaks[$b/$t] / 1024))
  done
done
for t in 1 0; do
  m_old=$(median ${times[old/$t]})
  m_new=$(median ${times[new/$t]})
  printf "new / old, %-17s %8.2f\n" "$([ "$t" = 1 ] && echo "1 thread:" || echo "every core:")" \
    "$(echo "$m_new / $m_old" | bc -l)"
done

same=yes
for t in 1 0; do
  for f in stdout.txt out_f out_q; do
    cmp -s "$work/old/$t/$f" "$work/new/$t/$f" || { echo "DIFFER: $f on -T $t"; same=no; }
  done
done
for f in stdout.txt out_f; do
  cmp -s <(grep -v "^Command line arguments:" "$work/new/1/$f") \
    <(grep -v "^Command line arguments:" "$work/new/0/$f") ||
    { echo "DIFFER: $f between 1 thread and every core"; same=no; }
done
cmp -s "$work/new/1/out_q" "$work/new/0/out_q" || { echo "DIFFER: out_q between threads"; same=no; }
echo "outputs identical (old and new, 1 thread and every core): $same"
