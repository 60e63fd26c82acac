#!/usr/bin/env bash
# Scaling of one chain over threads, in one command:
#   bench/threads_bench.sh [build folder] [work folder]
# 1. builds cores_bench, threads_bench, quorven and quorven-sim (Release, QUORVEN_BENCH=ON);
# 2. runs cores_bench (the speedup the machine itself gives a loop bound by its instructions,
#    as the origin update is, at the time of the measurement) and threads_bench: ms per iteration and per update for 1, 2, 4, 8 threads and every core,
#    the counts taking turns round after round in one process, best round each;
# 3. runs quorven on the SNP case (1,000 individuals x 10,000 SNPs, K = 4) for 20 + 20
#    iterations on one thread and on every core: peak resident memory of each, and their
#    outputs compared byte for byte;
# 4. times a whole 500 + 1,000-iteration run of the SNP case on every core.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-bench}
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/quorven-threads.XXXXXX")}
mkdir -p "$work"

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVEN_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target cores_bench threads_bench quorven quorven-sim >/dev/null

echo "== Load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== What the machine gives a loop of arithmetic alone over thread counts"
"$build/bench/cores_bench" 5 | tee "$work/cores.txt"
echo
echo "== Iterations over thread counts (milliseconds, best of 5 rounds of 20 iterations)"
"$build/bench/threads_bench" 5 20 | tee "$work/scaling.txt"

snp="$work/snp"
mkdir -p "$snp"
(cd "$snp" && "$build/quorven-sim" --inds 1000 --loci 10000 --K 4 --alleles 2 --seed 8 \
  -o data.txt --params . >/dev/null)

echo
echo "== Peak memory, 20 + 20 iterations (the same outputs on every thread count)"
for threads in 1 0; do
  dir="$work/mem$threads"
  mkdir -p "$dir"
  cp "$snp/data.txt" "$snp/mainparams" "$dir/"
  printf '#define %s\n' "BURNIN 20" "NUMREPS 20" "UPDATEFREQ 10" "RANDOMIZE 0" "PRINTQHAT 1" \
    "THREADS $threads" >"$dir/extraparams"
  (cd "$dir" && /usr/bin/time -f '%M %e' -o time.txt "$build/quorven" >stdout.txt)
  read -r rss_kb seconds <"$dir/time.txt"
  echo "THREADS $threads: peak $((rss_kb / 1000)) MB, $seconds s"
done
for f in stdout.txt output_f output_q; do
  if [ -f "$work/mem1/$f" ]; then
    cmp -s "$work/mem1/$f" "$work/mem0/$f" && echo "$f: the same" || echo "$f: DIFFERENT"
  fi
done

echo
echo "== A whole 500 + 1,000-iteration run of the SNP case on every core"
dir="$work/whole"
mkdir -p "$dir"
cp "$snp/data.txt" "$snp/mainparams" "$dir/"
printf '#define %s\n' "BURNIN 500" "NUMREPS 1000" "UPDATEFREQ 100" "RANDOMIZE 0" "THREADS 0" \
  >"$dir/extraparams"
(cd "$dir" && /usr/bin/time -f '%M %e' -o time.txt "$build/quorven" >stdout.txt 2>stderr.txt)
read -r rss_kb seconds <"$dir/time.txt"
echo "every core: $seconds s, peak $((rss_kb / 1000)) MB"
echo "== Load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Results in $work"
