#!/usr/bin/env bash
# The installed package as an integrator meets it:
#
#   scripts/test-install.sh [BUILD_DIR]      (default build/plain, already built)
#
# installs BUILD_DIR into a temporary prefix, builds the out-of-tree consumers in
# examples/ against it (find_package(hart CONFIG), find_package(ddcomponent CONFIG)),
# starts the installed ddsim on a free port, and checks that the consumer talks to it
# (command 0 over HART-IP) and that the installed ddhost registers the installed
# component in a temporary user registry and uses it, and that the installed web host
# (`ddhost serve`: libexec/ddhost/ddhost-serve and share/ddhost/web) serves its page and
# the device. Every step is bounded; ddsim and the web host are stopped at the end
# whatever happens.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/plain}
work=$(mktemp -d "${TMPDIR:-/tmp}/dd-install.XXXXXX")
sim=""
web=""
cleanup() {
  for pid in $web $sim; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
prefix=$work/prefix
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

echo "== install ($build into a temporary prefix) and out-of-tree consumers"
timeout 300 cmake --install "$build" --prefix "$prefix" >/dev/null
for example in hart-consumer host-consumer; do
  timeout 300 cmake -S "examples/$example" -B "$work/$example" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    "${launcher[@]}" >/dev/null
  timeout 600 cmake --build "$work/$example" >/dev/null
done

# The installed tools, with a user registry of their own.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME"
# announced FILE PID SED WHAT: the first match of SED in FILE, which the background
# process PID writes, waiting at most 30 s; fails the test with WHAT when none comes.
announced() {
  local file=$1 pid=$2 expr=$3 what=$4 found=""
  for _ in $(seq 300); do
    found=$(sed -n "$expr" "$file" 2>/dev/null)
    [ -n "$found" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$found" ]; then
    cat "$file" >&2
    echo "FAILED: $what printed nothing of the kind within 30 s" >&2
    exit 1
  fi
  echo "$found"
}
timeout 60 "$prefix/bin/ddsim" --port 0 >"$work/ddsim.out" 2>&1 </dev/null &
sim=$!
port=$(announced "$work/ddsim.out" "$sim" 's/^hart-ip: .*:\([0-9][0-9]*\)$/\1/p' "the installed ddsim (its HART-IP port)")
check() {
  local what=$1
  shift
  if ! out=$(timeout 60 "$@" 2>&1 </dev/null); then
    echo "$out"
    echo "FAILED: $what: $*" >&2
    exit 1
  fi
  echo "ok: $what"
}
check "hart consumer identifies ddsim" "$work/hart-consumer/hart-identify" "127.0.0.1:$port"
grep -q '^manufacturer_id  *96$' <<<"$out" || { echo "$out"; echo "FAILED: no manufacturer id 96" >&2; exit 1; }
check "host consumer loads the installed component" "$work/host-consumer/host-identity"
check "installed ddhost registers the installed component" "$prefix/bin/ddhost" register
grep -q "$prefix/lib/" <<<"$out" || { echo "$out"; echo "FAILED: registered another library" >&2; exit 1; }
check "installed ddhost identity" "$prefix/bin/ddhost" identity
check "installed ddhost online identify" "$prefix/bin/ddhost" online --hart-ip "127.0.0.1:$port" identify

# The web host, installed: ddhost serve runs ddhost-serve, which finds the component and
# the page's files in the installation.
timeout 120 "$prefix/bin/ddhost" serve --hart-ip "127.0.0.1:$port" --listen 127.0.0.1:0 --no-history \
  >"$work/serve.out" 2>&1 </dev/null &
web=$!
url=$(announced "$work/serve.out" "$web" 's/^serving: \(http:[^ ]*\)$/\1/p' "the installed ddhost serve (its address)")
get=(python3 -c 'import sys, urllib.request; print(urllib.request.urlopen(sys.argv[1], timeout=20).read().decode())')
check "installed ddhost serve serves its page" "${get[@]}" "$url"
grep -q '<title>ddhost</title>' <<<"$out" || { echo "$out"; echo "FAILED: not the page" >&2; exit 1; }
check "installed ddhost serve serves the device" "${get[@]}" "${url}api/device"
grep -q '"manufacturer_id"' <<<"$out" || { echo "$out"; echo "FAILED: no device identity" >&2; exit 1; }
