#!/usr/bin/env bash
# The main job on a fresh machine: install what is missing, build, register the
# component in a registry file inside the build folder, show the device identity and a
# summary of the whole description. Extra arguments go to `ddhost dump`, for example
# --set code_entry=7391.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target ddhost DDCVSK_H60650303
dir=build/release
ddhost=("$dir/bin/ddhost" --registry "$dir/registry")
"${ddhost[@]}" register
"${ddhost[@]}" identity
"${ddhost[@]}" dump --summary "$@"
