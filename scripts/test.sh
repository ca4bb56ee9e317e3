#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a plain build (with the
# benchmarks, so that they keep compiling) and once under AddressSanitizer and
# UndefinedBehaviorSanitizer. The builds are the presets of CMakePresets.json.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
for preset in plain sanitize; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== tests ($preset build)"
  ctest --preset "$preset" -j "$jobs"
done
