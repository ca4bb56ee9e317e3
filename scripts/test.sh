#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a plain build (with the
# benchmarks, so that they keep compiling) and once under AddressSanitizer and
# UndefinedBehaviorSanitizer. The builds are the presets of CMakePresets.json. Then the
# Windows stage (scripts/test-windows.sh): the COM DLL cross-built for x86-64 and
# 32-bit x86 and checked, the x86-64 build run under wine64; skipped with a notice when
# the cross tools or wine are missing.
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
scripts/test-windows.sh
