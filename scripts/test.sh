#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a plain build (with the
# benchmarks, so that they keep compiling) and once under AddressSanitizer and
# UndefinedBehaviorSanitizer. The builds are the presets of CMakePresets.json. Then the
# installed package (scripts/test-install.sh). Then the fuzz stage (scripts/fuzz.sh): the
# libFuzzer targets built with clang, each target's committed corpus replayed, then each
# target fuzzed for DD_FUZZ_SECONDS (20) seconds; a crash, leak, undefined behaviour or
# hang fails the stage with the target's name. DD_FUZZ_STAGE=0 leaves it out. Then the
# Windows stage (scripts/test-windows.sh): the COM DLL cross-built for x86-64 and
# 32-bit x86 and checked, the x86-64 build run under wine64. The Windows stage skips
# itself with a notice when the cross tools or wine are missing; DD_WINDOWS_STAGE=0
# leaves it out.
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
# The installed package: the plain build installed into a temporary prefix, the
# out-of-tree consumers in examples/ built against it and run with the installed tools.
scripts/test-install.sh build/plain
if [ "${DD_FUZZ_STAGE:-1}" != 0 ]; then
  scripts/fuzz.sh --skip-without-clang --all "${DD_FUZZ_SECONDS:-20}"
else
  echo "== fuzz stage not run (DD_FUZZ_STAGE=0)"
fi
if [ "${DD_WINDOWS_STAGE:-1}" != 0 ]; then
  scripts/test-windows.sh
else
  echo "== Windows stage not run (DD_WINDOWS_STAGE=0)"
fi
