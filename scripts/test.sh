#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a plain build and once
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
for variant in plain sanitize; do
  dir=build/$variant
  flags=(-DCMAKE_BUILD_TYPE=Debug)
  [ "$variant" = plain ] && flags+=(-DDD_BENCH=ON)  # keeps the benchmarks compiling
  [ "$variant" = sanitize ] && flags+=(-DDD_SANITIZE=ON)
  cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== tests ($variant build)"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
done
