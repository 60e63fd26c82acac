#!/usr/bin/env bash
# The compact layout of the genotypes and origins (a byte per allele copy) against a build
# before it, or against the int layout of the same build, side by side in one session:
#   bench/layout_bench.sh OLD_QUORVEN NEW_QUORVEN [rounds]
# OLD_QUORVEN may be the same binary as NEW_QUORVEN with the prefix "int:" (int:path), which
# runs it with QUORVEN_LAYOUT=int.
# 1. Milliseconds per iteration on 1,000 individuals x 10,000 SNPs (K = 4, 1 % missing, the
#    converter's SNP settings: FREQSCORR 1, INFERLAMBDA 0, MARGINALQ 1, TUNEDRIFT 1) on 1 and
#    15 threads: a run of 5 iterations and one of 105, the difference over 100 iterations
#    (so that the preparation drops out), the builds taking turns round after round, the
#    median of the rounds and the ratio new / old.
# 2. Peak memory and wall time of a one-iteration run on 1,000 x 100,000 SNPs: bench/prep_bench.sh
#    with the same two builds (the bytes per allele copy are the peak over 2e8 copies).
# The outputs of the two builds are compared byte for byte in both parts.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
resolve() {  # [int:]path -> "env path"
  case "$1" in
    int:*) echo "int $(realpath "${1#int:}")" ;;
    *) echo "compact $(realpath "$1")" ;;
  esac
}
read -r old_layout old_bin <<<"$(resolve "$1")"
read -r new_layout new_bin <<<"$(resolve "$2")"
rounds=${3:-3}
sim=${QUORVEN_SIM:-$(dirname "$new_bin")/quorven-sim}
work=$(mktemp -d "${TMPDIR:-/tmp}/quorven-layout.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$sim" --inds 1000 --loci 10000 --K 4 --alleles 2 --alpha 0.5 --fst 0.1 --missing 0.01 \
  --seed 102 -o "$work/data.txt" --params "$work" --burnin 0 --numreps 1 >/dev/null
printf "#define MARGINALQ 1\n#define TUNEDRIFT 1\n#define UPDATEFREQ 1000\n" >>"$work/extraparams"
# n - 1 burn-in iterations and the one after them.
for n in 5 105; do
  cp "$work/extraparams" "$work/extraparams$n"
  echo "#define BURNIN $((n - 1))" >>"$work/extraparams$n"
done
cat "$work/data.txt" >/dev/null

declare -A secs
run() {  # build threads iterations
  local b=$1 t=$2 n=$3 bin layout
  bin=${b}_bin
  layout=${b}_layout
  local dir="$work/$b/$t/$n"
  mkdir -p "$dir"
  (cd "$dir" && env QUORVEN_LAYOUT="${!layout}" /usr/bin/time -f "%e" -o time.txt \
    "${!bin}" -m ../../../mainparams -e "../../../extraparams$n" -T "$t" -o out \
    >stdout.txt 2>stderr.txt)
  secs[$b/$t/$n]+="$(cat "$dir/time.txt") "
}
for ((r = 1; r <= rounds; r++)); do
  for t in 1 15; do
    for n in 5 105; do
      if ((r % 2)); then run old $t $n; run new $t $n; else run new $t $n; run old $t $n; fi
    done
  done
  echo "round $r done (load $(cut -d' ' -f1 /proc/loadavg))"
done

median() { printf "%s\n" "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
per_iteration() {  # build threads -> ms, per round then the median
  local b=$1 t=$2 long short ms=()
  read -r -a long <<<"${secs[$b/$t/105]}"
  read -r -a short <<<"${secs[$b/$t/5]}"
  for ((r = 0; r < ${#long[@]}; r++)); do
    ms+=("$(echo "(${long[$r]} - ${short[$r]}) * 10" | bc -l)")
  done
  median "${ms[@]}"
}
printf "\n1,000 x 10,000 SNPs, ms per iteration (median of %d rounds)\n" "$rounds"
printf "%-10s %10s %10s %12s\n" threads old new "new / old"
for t in 1 15; do
  o=$(per_iteration old $t)
  n=$(per_iteration new $t)
  printf "%-10s %10.1f %10.1f %12.2f\n" "$t" "$o" "$n" "$(echo "$n / $o" | bc -l)"
done
same=yes
for t in 1 15; do
  for f in stdout.txt out_f out_q; do
    cmp -s <(grep -v "^Command line arguments:" "$work/old/$t/105/$f") \
      <(grep -v "^Command line arguments:" "$work/new/$t/105/$f") ||
      { echo "DIFFER: $f on -T $t"; same=no; }
  done
done
echo "outputs identical (old and new): $same"

echo
echo "1,000 x 100,000 SNPs, one iteration"
old_arg=$old_bin new_arg=$new_bin
if [ "$old_layout" = int ]; then
  # prep_bench.sh takes plain binaries: a wrapper that sets the layout (and keeps the name the
  # program was called by, which the results echo).
  printf '#!/bin/bash\nQUORVEN_LAYOUT=int exec -a "$0" %s "$@"\n' "$old_bin" >"$work/quorven-int"
  chmod +x "$work/quorven-int"
  old_arg=$work/quorven-int
fi
QUORVEN_SIM=$sim "$here/prep_bench.sh" "$old_arg" "$new_arg" "$rounds"
