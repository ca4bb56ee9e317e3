#!/usr/bin/env bash
# The main job on a fresh machine: install what is missing; build the component, ddhost
# and ddsim (the release preset); register the component in the user's registry, where
# ddhost looks by default ($XDG_CONFIG_HOME/ddhost/registry, else
# ~/.config/ddhost/registry), as regsvr32 registers a COM server for the machine; show
# the device identity and a summary of the whole description; and print where the tools
# are, with the one line that puts them on PATH. Extra arguments go to `ddhost dump`, for
# example --set code_entry=7391.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target ddhost ddsim DDCVSK_H60650303
bin=$(pwd)/build/release/bin
"$bin/ddhost" register
"$bin/ddhost" identity
"$bin/ddhost" dump --summary "$@"
cat <<EOF

ddhost, ddsim and the component are in $bin.
To use them by name, as the README does, run this line in your shell (or add it to ~/.profile):

    export PATH=$(printf '%q' "$bin"):"\$PATH"
EOF
