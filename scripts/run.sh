#!/usr/bin/env bash
# The main job on a fresh machine: install what is missing, build, register the
# component in a registry file inside the build folder, show the device identity and a
# summary of the whole description.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
dir=build/release
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" -j "$(nproc)" --target ddhost DDCVSK_H60650303
ddhost=("$dir/bin/ddhost" --registry "$dir/registry")
"${ddhost[@]}" register
"${ddhost[@]}" identity
"${ddhost[@]}" dump --summary "$@"
