#!/usr/bin/env bash
# Soak run: long chains of every model on small simulated data sets, then the bundled example
# under valgrind.
# - Each chain runs under AddressSanitizer and UndefinedBehaviorSanitizer and must end with
#   status 0, print nothing on standard error (where the sanitizers report) and write complete
#   results files without a value that is not a number.
# - The same chain in a plain build must use no more memory at its end than one a hundred
#   times shorter (the sanitizers' own allocator keeps freed blocks for a while, so memory is
#   compared without them).
# - valgrind --leak-check=full on the bundled example must report no error and no leak.
#   bench/soak.sh [ITERATIONS]     iterations per chain, burn-in included (default 200000)
# Too long for CI at the default length; CI runs the sanitizer suite and the fuzzers instead.
set -euo pipefail
cd "$(dirname "$0")/.."
iterations=${1:-200000}
tools/ensure-deps.sh cmake g++ make time valgrind
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build-soak -DCMAKE_BUILD_TYPE=Release -DQUORVEN_SANITIZE=ON -DQUORVEN_TESTS=OFF \
  >/dev/null
cmake --build build-soak -j"$jobs" --target quorven quorven-sim >/dev/null
cmake -S . -B build-soak-plain -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEN_TESTS=OFF >/dev/null
cmake --build build-soak-plain -j"$jobs" --target quorven >/dev/null
sanitized=$PWD/build-soak/quorven
plain=$PWD/build-soak-plain/quorven
sim=$PWD/build-soak/quorven-sim
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$sim" --inds 24 --loci 15 --K 3 --missing 0.05 --popdata --popflag --seed 11 \
  -o "$work/unlinked.txt" --params "$work/unlinked" --infile ../unlinked.txt --outfile out \
  >/dev/null
"$sim" --inds 20 --loci 16 --K 2 --missing 0.05 --linkage --chromosomes 2 --seed 12 \
  -o "$work/linked.txt" --params "$work/linked" --infile ../linked.txt --outfile out >/dev/null

short=$((iterations / 100 > 100 ? iterations / 100 : 100))
failed=0

# One chain of the given length in folder dir with the given program; its peak memory in KB
# goes to dir/rss and its exit status to dir/status.
chain() {
  local dir=$1 length=$2 prog=$3
  local b=$((length / 4))
  {
    cat "$dir/settings"
    echo "#define BURNIN $b"
    echo "#define NUMREPS $((length - b))"
    echo "#define ADMBURNIN $((b / 2))"
    echo "#define UPDATEFREQ $(((length + 9) / 10))"
  } >"$dir/extraparams"
  rm -f "$dir"/out_*
  local status=0
  (cd "$dir" && /usr/bin/time -f %M -o rss "$prog" >stdout 2>stderr) || status=$?
  echo "$status" >"$dir/status"
}

check() {
  local name=$1 dir=$2 intermediate=$3 short_rss=$4
  local problems=()
  [ "$(cat "$dir/status")" = 0 ] || problems+=("exit status $(cat "$dir/status")")
  [ ! -s "$dir/stderr" ] || problems+=("standard error: $(head -c 400 "$dir/stderr")")
  grep -q "Final results printed to file out_f" "$dir/stdout" || problems+=("no final line")
  if [ ! -s "$dir/out_f" ]; then
    problems+=("no results file")
  else
    grep -q "Values of parameters used in quorven:" "$dir/out_f" ||
      problems+=("results file incomplete")
    ! grep -qwiE 'nan|inf' "$dir/out_f" || problems+=("a value that is not a number")
  fi
  local n
  n=$(ls "$dir" | grep -cE '^out_[0-9]+$' || true)
  [ "$n" = "$intermediate" ] || problems+=("$n intermediate files, $intermediate expected")
  local inds
  inds=$(sed -n 's/^#define NUMINDS *\([0-9]*\).*/\1/p' "$dir/mainparams")
  [ "$(wc -l <"$dir/out_q")" = "$inds" ] || problems+=("ancestry file not one line each")
  local rss
  rss=$(cat "$dir/plain_rss")
  [ "$rss" -le $((short_rss + short_rss / 10 + 1024)) ] ||
    problems+=("memory grew from $short_rss KB to $rss KB")
  if [ ${#problems[@]} -eq 0 ]; then
    echo "soak $name: $iterations iterations, clean; peak memory $rss KB" \
      "($short_rss KB after $short)"
  else
    echo "soak $name: FAILED: ${problems[*]}"
    failed=1
  fi
}

# name, data set, settings
run() {
  local name=$1 data=$2 settings=$3 intermediate=$4
  local dir=$work/$name
  mkdir -p "$dir"
  cp "$work/$data/mainparams" "$dir/"
  printf '%b' "$settings#define PRINTQHAT 1\n#define RANDOMIZE 1\n#define SEED 5\n" \
    >"$dir/settings"
  chain "$dir" "$short" "$plain"
  local short_rss
  short_rss=$(cat "$dir/rss")
  chain "$dir" "$iterations" "$plain"
  mv "$dir/rss" "$dir/plain_rss"
  chain "$dir" "$iterations" "$sanitized"
  check "$name" "$dir" "$intermediate" "$short_rss"
}

run admixture unlinked \
  '#define INFERLAMBDA 1\n#define POPALPHAS 1\n#define ANCESTDIST 1\n#define NUMBOXES 100\n#define INTERMEDSAVE 3\n#define PRINTKLD 1\n#define PRINTLAMBDA 1\n' 3
run noadmixture-popinfo unlinked \
  '#define NOADMIX 1\n#define USEPOPINFO 1\n#define GENSBACK 2\n#define MIGRPRIOR 0.05\n#define INFERALPHA 1\n' 0
run correlated-frequencies unlinked \
  '#define FREQSCORR 1\n#define ONEFST 0\n#define INFERLAMBDA 0\n#define POPSPECIFICLAMBDA 0\n' 0
run linkage-phased linked \
  '#define SINGLER 0\n#define SITEBYSITE 1\n#define REPORTHITRATE 1\n' 0
run linkage-unphased-markov linked \
  '#define PHASED 0\n#define MARKOVPHASE 1\n#define SITEBYSITE 1\n' 0
run linkage-unphased-independent linked \
  '#define PHASED 0\n#define MARKOVPHASE 0\n#define SITEBYSITE 1\n' 0

# The bundled example under valgrind, in a copy of its folder.
mkdir -p "$work/example/results"
cp examples/mainparams examples/extraparams examples/data.txt "$work/example/"
if (cd "$work/example" &&
  valgrind --leak-check=full --error-exitcode=1 "$plain" >stdout 2>valgrind.txt); then
  echo "valgrind example: $(grep -o 'ERROR SUMMARY: [0-9]* errors' "$work/example/valgrind.txt")," \
    "$(grep -oE 'All heap blocks were freed|definitely lost: [0-9,]* bytes' \
      "$work/example/valgrind.txt" | head -n 1)"
else
  tail -n 30 "$work/example/valgrind.txt"
  echo "valgrind example: FAILED"
  failed=1
fi
exit $failed
