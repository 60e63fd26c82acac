#!/usr/bin/env bash
# Builds QUORVEN with its test suite and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
tools/ensure-deps.sh cmake g++ make libgtest-dev libhts-dev pkg-config
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORVEN_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
