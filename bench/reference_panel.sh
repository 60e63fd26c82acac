#!/usr/bin/env bash
# Accuracy of admixed samples placed against a reference panel, on simulated SNP data:
#   bench/reference_panel.sh [build folder] [work folder] [seeds] [pure] [targets] [SNPs] [Fst]
# Each data set: three populations whose allele frequencies drifted from shared ones (Fst,
# default 0.05), `pure` unadmixed samples of each (the panel, default 20) followed by
# `targets` admixed samples (default 30; ancestry Dirichlet(1)), `SNPs` SNPs (default 200),
# 1 % missing, written as a VCF with a popmap of the panel. Each is
# converted three ways and run with K = 3 and 1,000 + 2,000 iterations:
#   none       no panel (the populations play no part),
#   panel      --reference: the panel's populations are priors (USEPOPINFO),
#   panel-freq --reference --reference-freqs: allele frequencies from the panel alone.
# Reported per seed and as the mean over the seeds: the RMSE of the admixed samples' posterior
# mean ancestry against the truth, after the best matching of the cluster labels (the panel
# runs need none: cluster k is the panel's population k, which is also reported).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-bench}
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/quorven-panel.XXXXXX")}
seeds=${3:-1 2 3 4 5}
pure=${4:-20}
targets=${5:-30}
snps=${6:-200}
fst=${7:-0.05}
panel=$((3 * pure))
mkdir -p "$work"

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target quorven quorven-sim quorven-convert >/dev/null

evaluate() {  # truth file, q file, first target (from 1)
  python3 - "$@" <<'EOF'
import itertools, math, sys
truth_path, q_path, first = sys.argv[1], sys.argv[2], int(sys.argv[3])
K = 3
truth = [list(map(float, l.split()[2:2 + K])) for l in open(truth_path) if l.strip()]
est = [list(map(float, l.split()[-K:])) for l in open(q_path) if l.strip()]
truth, est = truth[first - 1:], est[first - 1:]
def sq(p):
    return sum((e[p[k]] - t[k]) ** 2 for t, e in zip(truth, est) for k in range(K))
n = len(truth) * K
best = min(sq(p) for p in itertools.permutations(range(K)))
print("%.4f %.4f" % (math.sqrt(best / n), math.sqrt(sq(range(K)) / n)))
EOF
}

printf "%-5s %-11s %14s %16s\n" seed run "RMSE (matched)" "RMSE (as numbered)"
declare -A total
for seed in $seeds; do
  dir="$work/seed$seed"
  mkdir -p "$dir/vcf"
  (cd "$dir" &&
   "$build/quorven-sim" --inds $((panel + targets)) --K 3 --pure "$pure" --loci "$snps" \
     --alleles 2 --fst "$fst" --alpha 1 \
     --missing 0.01 --popdata --allele-base 0 --seed "$seed" -o data.txt --truth truth.txt \
     >/dev/null &&
   awk -f "$here/examples/vcf/to_vcf.awk" data.txt > vcf/snps.vcf &&
   head -"$panel" popmap.tsv > reference.tsv)
  printf '#define BURNIN 1000\n#define NUMREPS 2000\n#define RANDOMIZE 0\n' > "$dir/chain"
  for run in none panel panel-freq; do
    case $run in
      none) opts=() ;;
      panel) opts=(--reference "$dir/reference.tsv") ;;
      panel-freq) opts=(--reference "$dir/reference.tsv" --reference-freqs) ;;
    esac
    out="$dir/$run"
    "$build/quorven-convert" --vcf "$dir/vcf/snps.vcf" "${opts[@]}" -o "$out" >/dev/null
    cat "$out/extraparams" "$dir/chain" > "$out/short"
    (cd "$out" && "$build/quorven" -K 3 -e short >/dev/null 2>&1)
    read -r matched numbered < <(evaluate "$dir/truth.txt" "$out/results_q" $((panel + 1)))
    printf "%-5s %-11s %14s %16s\n" "$seed" "$run" "$matched" "$numbered"
    total[$run]=$(python3 -c "print(${total[$run]:-0} + $matched)")
  done
done
count=$(wc -w <<<"$seeds")
for run in none panel panel-freq; do
  printf "mean  %-11s %14s\n" "$run" "$(python3 -c "print('%.4f' % (${total[$run]} / $count))")"
done
echo "Work folder: $work"
