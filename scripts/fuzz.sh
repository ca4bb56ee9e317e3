#!/usr/bin/env bash
# Builds the fuzz targets (preset fuzz: clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs them.
#
#   scripts/fuzz.sh TARGET SECONDS   replays TARGET's committed corpus, then fuzzes it that
#                                    long (by hand: as long as you like)
#   scripts/fuzz.sh --all SECONDS    the same for every target, one after the other
#   scripts/fuzz.sh --replay [TARGET]
#                                    only replays the committed corpus (of every target):
#                                    each input run once, the same result every time
#   scripts/fuzz.sh --list           names the targets
#
# The committed corpus fuzz/corpus/TARGET holds seeds and every input that once failed;
# the replay runs each of its files once, so a regression fails by name and for sure. A
# fuzzing run starts from that corpus; what it discovers goes to build/fuzz/corpus/TARGET
# (kept between runs, never committed by itself); a failing input is written to
# build/fuzz/findings/ and the run fails. To keep a failing input as a regression input,
# copy it into fuzz/corpus/TARGET/ and fix the fault. The targets write their files
# (and HOME, XDG_CONFIG_HOME, XDG_DATA_HOME point) into a folder under build/fuzz/tmp that
# is removed after each run. When clang is missing the script says so and exits 0 with
# --skip-without-clang (scripts/test.sh), else 1.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(fuzz_hart_frames fuzz_hartip_server fuzz_hartip_client fuzz_values fuzz_registry fuzz_answers fuzz_component)
usage="usage: scripts/fuzz.sh TARGET|--all SECONDS | --replay [TARGET] | --list"
skip_without_clang=0
if [ "${1:-}" = "--skip-without-clang" ]; then
  skip_without_clang=1
  shift
fi
if [ "${1:-}" = "--list" ]; then
  printf '%s\n' "${targets[@]}"
  exit 0
fi
replay_only=0
seconds=0
if [ "${1:-}" = "--replay" ] && [ $# -le 2 ]; then
  replay_only=1
  selected=("${2:---all}")
elif [ $# -eq 2 ] && [[ "$2" =~ ^[0-9]+$ ]] && [ "$2" -gt 0 ]; then
  selected=("$1")
  seconds=$2
else
  echo "$usage" >&2
  exit 2
fi
[ "${selected[0]}" = "--all" ] && selected=("${targets[@]}")
for t in "${selected[@]}"; do
  if ! printf '%s\n' "${targets[@]}" | grep -qx -- "$t"; then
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
mkdir -p build/fuzz/findings build/fuzz/tmp
# -timeout: one input that takes longer is a hang; -rss_limit_mb: a leak or a blow-up
# (the sanitizers' own bookkeeping takes about 500 MB).
limits=(-timeout=25 -rss_limit_mb=2048)
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1

# Runs a target with its own scratch folder for files, home and temporary files.
run_target() {
  local t=$1 log=$2
  shift 2
  local scratch status=0
  scratch=$(mktemp -d "$PWD/build/fuzz/tmp/$t.XXXXXX")
  HOME=$scratch XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data TMPDIR=$scratch \
    "$bin/$t" "${limits[@]}" "$@" >"$log" 2>&1 || status=$?
  rm -rf "$scratch"
  return $status
}

failed=()
for t in "${selected[@]}"; do
  log=build/fuzz/$t.replay.log
  inputs=(fuzz/corpus/"$t"/*)
  echo "== fuzz replay: $t (${#inputs[@]} committed inputs)"
  if ! run_target "$t" "$log" "${inputs[@]}"; then
    echo "fuzz.sh: $t fails on a committed input; its log: $log" >&2
    tail -40 "$log" >&2
    failed+=("$t")
    continue
  fi
  [ "$replay_only" = 1 ] && continue

  work=build/fuzz/corpus/$t
  log=build/fuzz/$t.log
  mkdir -p "$work"
  echo "== fuzzing $t for $seconds s"
  if ! run_target "$t" "$log" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="build/fuzz/findings/$t-" "$work" "fuzz/corpus/$t"; then
    echo "fuzz.sh: $t failed; its log: $log, the input: build/fuzz/findings/$t-*" >&2
    tail -40 "$log" >&2
    failed+=("$t")
  else
    grep -E "^stat::number_of_executed_units|^stat::new_units_added" "$log" | tr -s ' \n' ' '
    echo
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: failed: ${failed[*]}" >&2
  exit 1
fi
