#!/usr/bin/env bash
# Runs the README's example commands against a build, as a user runs them after
# `scripts/run.sh` and its PATH line, so that the README and the tools cannot drift apart.
#
#   tests/readme_examples.sh README.md BIN_DIR
#
# Which commands run (the same convention is written in README.md's source):
#   - Every line of a fenced code block opened with ```sh example is one example command;
#     other blocks (```sh, indented blocks) are not run. An empty block or a README
#     without examples fails the test.
#   - Text after " # " is a comment, as in the shell. A line ending in "\" goes on.
#   - A command ending in "&" starts in the background and is stopped when the test ends
#     (or by an example `kill %NAME`). A background `ddsim` is waited for (at most 30 s)
#     until it has printed its links; in the lines after it, the word PORT stands for its
#     HART-IP port and /dev/pts/N for its pseudo-terminal.
#   - Every other command runs with its standard input at end of file and must exit with
#     status 0 within 60 s; a command that would run until stopped needs a bound in the
#     README itself (`watch --count 3`).
#   - A line whose comment begins "not run:" is not run; the test prints it with the
#     reason. Nothing is left out silently.
#
# The set-up is what scripts/run.sh leaves behind: BIN_DIR first on PATH, and the
# component registered in the user's default registry, which here is a temporary
# XDG_CONFIG_HOME (HOME too, so nothing of the real user's is read or written). The
# commands run in a temporary folder.
set -uo pipefail

readme=${1:?usage: readme_examples.sh README.md BIN_DIR}
bin=${2:?usage: readme_examples.sh README.md BIN_DIR}
readme=$(cd "$(dirname "$readme")" && pwd)/$(basename "$readme")
bin=$(cd "$bin" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/readme_examples.XXXXXX")
declare -a background=() background_names=()
cleanup() {
  for pid in "${background[@]}"; do
    kill "$pid" 2>/dev/null
  done
  for pid in "${background[@]}"; do
    # Bounded: a process that ignores SIGTERM for 10 s is killed.
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work/home XDG_CONFIG_HOME=$work/config
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$work/cwd"
export PATH=$bin:$PATH
cd "$work/cwd" || exit 1

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# The set-up of scripts/run.sh: the component registered where ddhost looks by default.
if ! out=$(ddhost register 2>&1); then
  echo "$out"
  echo "FAILED: ddhost register (the set-up of scripts/run.sh)"
  exit 1
fi

# The example lines, each with its README line number: "LINE<TAB>COMMAND".
examples=$(awk '
  /^```/ {
    if (inblock) { if (count == 0) printf "%d\tEMPTY-BLOCK\n", start; inblock = 0; next }
    if ($0 ~ /^```sh[ \t]+example[ \t]*$/) { inblock = 1; start = NR; count = 0 }
    else other = 1
    next
  }
  inblock {
    line = $0
    if (cont != "") { line = cont " " line; cont = "" }
    if (line ~ /\\$/) { sub(/\\$/, "", line); cont = line; next }
    if (line ~ /^[ \t]*$/) next
    count++
    printf "%d\t%s\n", NR, line
  }
' "$readme")
if [ -z "$examples" ]; then
  echo "FAILED: $readme has no example blocks (\`\`\`sh example)"
  exit 1
fi

port="" pts="" ran=0 skipped=0
while IFS=$'\t' read -r lineno line; do
  where="README.md:$lineno"
  if [ "$line" = EMPTY-BLOCK ]; then
    fail "$where: an example block without commands"
    continue
  fi
  # The command and its comment (after " # ", or a line that is only a comment).
  command=$line comment=""
  if [[ $line =~ ^[[:space:]]*#(.*)$ ]]; then
    command="" comment=${BASH_REMATCH[1]}
  elif [[ $line == *" # "* ]]; then
    command=${line%% \# *} comment=${line#* \# }
  fi
  command=$(sed -e 's/[[:space:]]*$//' <<<"$command")
  comment=$(sed -e 's/^[[:space:]]*//' <<<"$comment")
  [ -z "$command" ] && continue
  if [[ $comment == "not run:"* ]]; then
    reason=$(sed -e "s/^not run:[[:space:]]*//" <<<"$comment")
    echo "not run ($where: $reason): $command"
    skipped=$((skipped + 1))
    continue
  fi
  if [[ $command =~ (^|[^A-Za-z_])PORT($|[^A-Za-z_]) || $command == */dev/pts/N* ]]; then
    if [ -z "$port" ]; then
      fail "$where: uses PORT or /dev/pts/N, but no ddsim was started in the background before it: $command"
      continue
    fi
    command=$(sed -e "s#/dev/pts/N#$pts#g" -e "s/\\bPORT\\b/$port/g" <<<"$command")
  fi
  echo "\$ $command"
  ran=$((ran + 1))
  if [[ $command == *"&" ]]; then
    name=$(awk '{print $1}' <<<"$command")
    log=$work/background.$ran.log
    eval "${command%&} >\"\$log\" 2>&1 </dev/null &"
    background+=("$!")
    background_names+=("$name")
    if [ "$name" = ddsim ]; then
      for _ in $(seq 300); do
        grep -q '^serial: ' "$log" && break
        kill -0 "$!" 2>/dev/null || break
        sleep 0.1
      done
      cat "$log"
      port=$(sed -n 's/^hart-ip: .*:\([0-9][0-9]*\)$/\1/p' "$log" | head -1)
      pts=$(sed -n 's/^serial: //p' "$log" | head -1)
      [ -n "$port" ] && [ -n "$pts" ] || fail "$where: ddsim printed no links within 30 s"
    fi
    continue
  fi
  if [[ $command =~ ^kill\ %([A-Za-z0-9_.-]+)$ ]]; then
    # The latest background command of that name that still runs, as a user's shell
    # would mean after the earlier ones were stopped.
    target=${BASH_REMATCH[1]} pid=""
    for ((i = ${#background[@]} - 1; i >= 0; i--)); do
      if [ "${background_names[i]}" = "$target" ] && kill -0 "${background[i]}" 2>/dev/null; then
        pid=${background[i]}
        break
      fi
    done
    if [ -z "$pid" ]; then
      fail "$where: no $target runs in the background: $command"
      continue
    fi
    kill "$pid"
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && fail "$where: $target did not end within 10 s of SIGTERM"
    continue
  fi
  out=$work/out.$ran
  timeout 60 bash -c "$command" </dev/null >"$out" 2>&1
  status=$?
  if [ $status -ne 0 ]; then
    tail -n 40 "$out"
    if [ $status -eq 124 ]; then
      fail "$where: did not end within 60 s: $command"
    else
      fail "$where: exit status $status: $command"
    fi
  else
    head -n 5 "$out"
    [ "$(wc -l <"$out")" -gt 5 ] && echo "  ... ($(wc -l <"$out") lines)"
  fi
done <<<"$examples"

echo "$ran example commands run, $skipped not run (shown above), $failures failed"
[ $failures -eq 0 ]
