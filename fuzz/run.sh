#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# with its float-cast-overflow check),
# replays the inputs of past findings, then fuzzes each target for a bounded time from the
# committed seeds.
#   fuzz/run.sh [SECONDS]     seconds of fuzzing per target (default 60, or $FUZZ_SECONDS)
# New inputs go to a scratch corpus, so the committed seeds stay as they are. A crash, a
# sanitizer report, an input slower than 5 s or a memory blow-up ends the script with status 1
# and leaves the input in build-fuzz/artifacts/; fix the fault, then add the input to
# fuzz/regressions/<target>/ under a name that says what it is.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-${FUZZ_SECONDS:-60}}
tools/ensure-deps.sh clang libclang-rt-14-dev cmake make
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j"$jobs" >/dev/null
mkdir -p build-fuzz/artifacts
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A fixed seed keeps the CI run repeatable; FUZZ_SEED=0 draws one.
limits=(-timeout=5 -rss_limit_mb=2048 -malloc_limit_mb=1024 -seed="${FUZZ_SEED:-1}")

for target in params data; do
  fuzzer=build-fuzz/fuzz_$target
  log=build-fuzz/$target.log
  shopt -s nullglob
  regressions=(fuzz/regressions/$target/*)
  shopt -u nullglob
  if [ ${#regressions[@]} -gt 0 ]; then
    if ! TMPDIR=$scratch "$fuzzer" "${limits[@]}" "${regressions[@]}" >"$log" 2>&1; then
      tail -n 60 "$log"
      echo "fuzz $target: a past finding fails again (log: $log)"
      exit 1
    fi
    echo "fuzz $target: ${#regressions[@]} inputs of past findings pass"
  fi
  mkdir -p "$scratch/$target"
  if ! TMPDIR=$scratch "$fuzzer" "${limits[@]}" -max_total_time="$seconds" -max_len=4096 \
      -dict=fuzz/$target.dict -artifact_prefix=build-fuzz/artifacts/$target- \
      -print_final_stats=1 "$scratch/$target" fuzz/corpus/$target >"$log" 2>&1; then
    grep -v -E '^#[0-9]+' "$log" | tail -n 60
    echo "fuzz $target: FAILED, input kept in build-fuzz/artifacts/ (log: $log)"
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz $target: ${runs:-?} inputs in ${seconds} s, no finding"
done
