#!/usr/bin/env bash
# Builds QUORVEN and runs it on the bundled example data set in examples/.
set -euo pipefail
cd "$(dirname "$0")"
tools/ensure-deps.sh cmake g++ make
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build-example -DCMAKE_BUILD_TYPE=Release -DQUORVEN_TESTS=OFF -DQUORVEN_CONVERT=OFF >/dev/null
cmake --build build-example -j"$jobs" --target quorven
cd examples
mkdir -p results
../build-example/quorven
echo
echo "Results file: examples/$(sed -n 's/^#define OUTFILE[[:space:]]*\([^[:space:]]*\).*/\1/p' mainparams extraparams | tail -1)_f"
