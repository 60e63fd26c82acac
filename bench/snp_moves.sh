#!/usr/bin/env bash
# Accuracy and time of short chains on simulated SNP data, with and without the further moves:
#   bench/snp_moves.sh [build folder] [work folder] [cases]
# Data like the two SNP cases of the comparison (Dirichlet ancestry; clusters drifted from a
# shared ancestral frequency, Balding-Nichols; 1 % missing):
#   A: 1,000 individuals x 10,000 SNPs, K = 4, Fst 0.1, ancestry Dirichlet(0.5)
#   B:   600 individuals x  6,000 SNPs, K = 3, Fst 0.05, ancestry Dirichlet(0.3)
# Each case runs 500 + 1,000 iterations on every core (THREADS 0) with the converter's SNP
# settings (FREQSCORR 1, INFERLAMBDA 0, LAMBDA 1, MARGINALQ 1, TUNEDRIFT 1) and again without
# the two moves, one run after the other, and reports the wall time (and the ratio of the two),
# the RMSE of the posterior mean ancestry against the truth after the best matching of the
# cluster labels, and the posterior means of Alpha and Fst against their true values. The
# machine's load average is printed with every run: the time of a shared machine varies.
# cases: "A B" (default), or one of them.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-bench}
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/quorven-snp.XXXXXX")}
cases=${3:-A B}
mkdir -p "$work"

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target quorven quorven-sim >/dev/null

# name | simulator options | K | true alpha | true Fst
declare -A setups=(
  [A]="--inds 1000 --loci 10000 --K 4 --alleles 2 --alpha 0.5 --fst 0.1 --missing 0.01 --seed 101|4|0.5|0.1"
  [B]="--inds 600 --loci 6000 --K 3 --alleles 2 --alpha 0.3 --fst 0.05 --missing 0.01 --seed 202|3|0.3|0.05"
)

evaluate() {  # truth file, q file, results file, K, true alpha, true Fst
  python3 - "$@" <<'EOF'
import itertools, math, re, sys
truth_path, q_path, f_path, K, alpha, fst = sys.argv[1:]
K, alpha, fst = int(K), float(alpha), float(fst)
truth = [list(map(float, line.split()[2:2 + K])) for line in open(truth_path) if line.strip()]
est = []
for line in open(q_path):
    if not line.strip():
        continue
    fields = line.split()
    est.append(list(map(float, fields[-K:])))
best = min(sum((e[p[k]] - t[k]) ** 2 for t, e in zip(truth, est) for k in range(K))
           for p in itertools.permutations(range(K)))
rmse = math.sqrt(best / (len(truth) * K))
text = open(f_path).read()
a = float(re.search(r"Mean value of alpha\s*= *([-0-9.e+]+)", text).group(1))
fs = [float(v) for v in re.findall(r"Mean value of Fst(?:_\d+)?\s*= *([-0-9.e+]+)", text)]
f = sum(fs) / len(fs)
print("RMSE %.4f  alpha %.3f (%+.0f %%)  Fst %.4f (%+.1f %%)" %
      (rmse, a, 100 * (a / alpha - 1), f, 100 * (f / fst - 1)))
EOF
}

printf "%-5s %-12s %9s  %s\n" case moves "wall s" "accuracy (truth: alpha, Fst as simulated)"
for name in $cases; do
  IFS='|' read -r simopts K alpha fst <<<"${setups[$name]}"
  dir="$work/$name"
  mkdir -p "$dir"
  # shellcheck disable=SC2086
  "$build/quorven-sim" $simopts -o "$dir/data.txt" --truth "$dir/truth.txt" --params "$dir" \
    --infile data.txt >/dev/null
  declare -A wall=()
  for moves in 1 0; do
    run="$dir/moves$moves"
    mkdir -p "$run"
    cp "$dir/mainparams" "$run/mainparams"
    cp "$dir/extraparams" "$run/extraparams"
    cat >>"$run/extraparams" <<EOF
#define INFILE ../data.txt
#define BURNIN 500
#define NUMREPS 1000
#define UPDATEFREQ 100
#define MAXPOPS $K
#define FREQSCORR 1
#define ONEFST 0
#define INFERLAMBDA 0
#define LAMBDA 1.0
#define MARGINALQ $moves
#define TUNEDRIFT $moves
#define PRINTQHAT 1
#define RANDOMIZE 1
#define SEED 7
#define THREADS 0
EOF
    load=$(cut -d' ' -f1 /proc/loadavg)
    start=$(date +%s.%N)
    (cd "$run" && "$build/quorven" -o out >stdout.txt 2>stderr.txt)
    end=$(date +%s.%N)
    wall[$moves]=$(python3 -c "print('%.1f' % ($end - $start))")
    label=$([ "$moves" = 1 ] && echo "with" || echo "without")
    printf "%-5s %-12s %9s  %s  (load %s)\n" "$name" "$label" "${wall[$moves]}" \
      "$(evaluate "$dir/truth.txt" "$run/out_q" "$run/out_f" "$K" "$alpha" "$fst")" "$load"
    if [ -s "$run/stderr.txt" ]; then sed 's/^/      /' "$run/stderr.txt"; fi
  done
  python3 -c "print('%-5s time with / without the moves: %.2f' % ('$name', ${wall[1]} / ${wall[0]}))"
done
# Cost per key on one thread.
last=$(echo "$cases" | awk '{print $NF}')
dir="$work/$last"
one_run() {  # MARGINALQ TUNEDRIFT BURNIN NUMREPS: seconds of a one-thread run
  local run="$dir/cost$1$2$3"
  mkdir -p "$run"
  cp "$dir/mainparams" "$run/mainparams"
  cp "$dir/extraparams" "$run/extraparams"
  printf '%s\n' "#define INFILE ../data.txt" "#define BURNIN $3" "#define NUMREPS $4" \
    "#define FREQSCORR 1" "#define ONEFST 0" "#define INFERLAMBDA 0" "#define MARGINALQ $1" \
    "#define TUNEDRIFT $2" "#define RANDOMIZE 0" "#define UPDATEFREQ 1000" \
    "#define THREADS 1" >>"$run/extraparams"
  local start end
  start=$(date +%s.%N)
  (cd "$run" && "$build/quorven" -o out >/dev/null 2>&1)
  end=$(date +%s.%N)
  python3 -c "print($end - $start)"
}
echo
echo "== Cost per iteration on one thread, data of $last (load $(cut -d' ' -f1 /proc/loadavg))"
base=$(one_run 0 0 0 1)
plain=$(one_run 0 0 30 30)
marg=$(one_run 1 0 30 30)
drift=$(one_run 0 1 30 30)
python3 -c "
base, plain, marg, drift = $base, $plain, $marg, $drift
per = lambda t: (t - base) / 59.0 * 1000.0
p = per(plain)
print('plain iteration %.1f ms; MARGINALQ adds %.1f ms (%.2f of it); TUNEDRIFT adds %.1f ms '
      '(%.2f of it)' % (p, per(marg) - p, (per(marg) - p) / p, per(drift) - p,
                        (per(drift) - p) / p))
"
echo "(work folder: $work)"
