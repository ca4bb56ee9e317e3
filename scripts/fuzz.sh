#!/usr/bin/env bash
# Builds the fuzz targets (preset fuzz: clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs them.
#
#   scripts/fuzz.sh TARGET SECONDS   runs one target that long (by hand: as long as you like)
#   scripts/fuzz.sh --all SECONDS    runs every target that long, one after the other
#   scripts/fuzz.sh --list           names the targets
#
# Each run starts from the committed corpus fuzz/corpus/TARGET (seeds, and every input
# that once failed), so a regression fails at once. What the run discovers goes to
# build/fuzz/corpus/TARGET (kept between runs, never committed by itself); a failing
# input is written to build/fuzz/findings/ and the run fails. To keep a failing input as
# a regression input, copy it into fuzz/corpus/TARGET/ and fix the fault. When clang is
# missing the script says so and exits 0 with --skip-without-clang (scripts/test.sh),
# else 1.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(fuzz_hart_frames fuzz_hartip_server fuzz_hartip_client fuzz_values fuzz_registry fuzz_answers fuzz_component)
skip_without_clang=0
if [ "${1:-}" = "--skip-without-clang" ]; then
  skip_without_clang=1
  shift
fi
if [ "${1:-}" = "--list" ]; then
  printf '%s\n' "${targets[@]}"
  exit 0
fi
if [ $# -ne 2 ] || ! [[ "$2" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh TARGET|--all SECONDS   (scripts/fuzz.sh --list names the targets)" >&2
  exit 2
fi
selected=("$1")
[ "$1" = "--all" ] && selected=("${targets[@]}")
for t in "${selected[@]}"; do
  if ! printf '%s\n' "${targets[@]}" | grep -qx "$t"; then
    echo "fuzz.sh: no target $t; the targets are: ${targets[*]}" >&2
    exit 2
  fi
done

if ! command -v clang++-14 >/dev/null || ! [ -d /usr/lib/llvm-14/lib/clang ]; then
  echo "== fuzzing not run: clang++-14 and libclang-rt-14-dev are missing (scripts/install-deps.sh installs them)"
  [ "$skip_without_clang" = 1 ] && exit 0
  exit 1
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake --preset fuzz "${launcher[@]}" >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

bin=build/fuzz/bin
mkdir -p build/fuzz/findings
status=0
for t in "${selected[@]}"; do
  work=build/fuzz/corpus/$t
  mkdir -p "$work"
  echo "== fuzzing $t for $2 s"
  # -timeout: one input that takes longer is a hang; -rss_limit_mb: a leak or blow-up.
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$bin/$t" -max_total_time="$2" -timeout=25 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="build/fuzz/findings/$t-" "$work" "fuzz/corpus/$t" >"build/fuzz/$t.log" 2>&1; then
    echo "fuzz.sh: $t failed; its log: build/fuzz/$t.log, the input: build/fuzz/findings/$t-*" >&2
    tail -40 "build/fuzz/$t.log" >&2
    status=1
  else
    grep -E "^stat::number_of_executed_units|^stat::new_units_added" "build/fuzz/$t.log" | tr '\n' ' '
    echo
  fi
done
exit $status
