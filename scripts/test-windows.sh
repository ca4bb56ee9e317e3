#!/usr/bin/env bash
# The Windows stage: cross-builds the component as a Windows COM DLL for x86-64 and for
# 32-bit x86 (presets windows-x64, windows-x86), checks both DLLs statically, and runs
# the x86-64 DLL and ddhost.exe under wine64 in a temporary, headless wine prefix:
#   - regsvr32 registers the DLL and regsvr32 /u removes it, leaving HKEY_CLASSES_ROOT
#     as it was;
#   - component_tests.exe, the test suite's component tests (tests/windows.cmake) built
#     with the system's COM types, passes;
#   - ddhost.exe identity --json and dump --json give the same bytes as the Linux ddhost
#     under the same current values, apart from ServerPath.
#   - ddsim.exe and ddhost.exe online speak HART-IP with each other and with the Linux
#     ddsim and ddhost (identify, read, write tag=... and read back, the same bytes from
#     both hosts); ddhost.exe online --serial on a COM port that does not exist fails with
#     one line; the history, which the Windows build does not keep, says so.
# This machine runs no 32-bit programs (no 32-bit wine): the 32-bit DLL is checked
# statically only (exports, imports, resources, machine type).
#
# Needs the Linux build of ddhost and ddsim (build/plain, built here when missing) for the
# comparisons. Exits 0 with a notice when the cross tools or wine are not installed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

missing=()
for tool in x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix x86_64-w64-mingw32-widl x86_64-w64-mingw32-objdump python3; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || true)
[ -n "$wine" ] && [ -x "$wine" ] || missing+=(wine64)
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
if ((${#missing[@]})); then
  echo "== Windows stage skipped: missing ${missing[*]} (scripts/install-deps.sh installs them)"
  exit 0
fi

fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== Windows build (x86-64: DLL, ddhost.exe, ddsim.exe, component_tests.exe; 32-bit x86: DLL)"
cmake --preset windows-x64 >/dev/null
cmake --build --preset windows-x64 -j "$jobs" --target DDCVSK_H60650303 ddhost ddsim component_tests
cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86 -j "$jobs" --target DDCVSK_H60650303
cmake --preset plain >/dev/null
cmake --build --preset plain -j "$jobs" --target ddhost ddsim DDCVSK_H60650303

# ---- static checks of both DLLs ----
check_dll() {  # triple dll machine
  local triple=$1 dll=$2 machine=$3
  local dump
  dump=$("$triple-objdump" -p "$dll")
  grep -q "^architecture: $machine" <<<"$("$triple-objdump" -f "$dll")" || fail "$dll is not $machine"
  # Exactly the four entry points, undecorated, at ordinals 1 to 4.
  local exports
  exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/{on=1; next} on && /^\t\[/{print $2, $3} on && !/^\t\[/{on=0}' <<<"$dump" |
            tr -d '[]' | sort)
  local base
  base=$(awk '/^Ordinal Base/{print $3}' <<<"$dump")
  local want="DllCanUnloadNow 1
DllGetClassObject 2
DllRegisterServer 3
DllUnregisterServer 4"
  local got
  got=$(awk -v b="$base" '{print $2, $1 + b}' <<<"$exports" | sort)
  [ "$got" = "$want" ] || fail "$dll exports:
$got"
  # Only the system's DLLs.
  local imports bad
  imports=$(awk '/DLL Name:/{print tolower($3)}' <<<"$dump" | sort -u)
  bad=$(grep -vxE 'kernel32\.dll|user32\.dll|advapi32\.dll|ole32\.dll|oleaut32\.dll|msvcrt\.dll|api-ms-win-crt-[a-z0-9-]+\.dll' <<<"$imports" || true)
  [ -z "$bad" ] || fail "$dll imports non-system DLLs: $bad"
  # The resources, decompiled.
  local rc
  rc=$("$triple-windres" -i "$dll" -O rc)
  for want_line in '^1 "TYPELIB"' '^100 14 /\* RT_GROUP_ICON' '^101 14 /\* RT_GROUP_ICON' \
                   '1000, *"VESKOLAR"' 'FILEVERSION 1, *4, *188, *39' 'PRODUCTVERSION 1, *4, *0, *188' \
                   '"CompanyName", "Veskolar' '"ProductName", "Kalvion / 47 / V3.02.00' '"FileVersion", "1.04.0188' \
                   '"OriginalFilename", "DDCVSK_H60650303.dll' '"OLESelfRegister"'; do
    grep -qE "$want_line" <<<"$rc" || fail "$dll lacks the resource line /$want_line/"
  done
  # The identifier blobs: length 16, then the identifier in memory order (as 32-bit words).
  grep -A2 '^1 "_IID_DDDATAMODEL"' <<<"$rc" | grep -qE '0x10L *, 0xaa118f91L, 0x41d4a521L, 0x6a625cb8L, 0xe69d883cL' ||
    fail "$dll: _IID_DDDATAMODEL 1 is missing or wrong"
  grep -A2 '^1 "_IID_KERNELINFORMATION"' <<<"$rc" | grep -qE '0x10L *, 0x614ac7bbL, 0x486b438aL, 0x1db71880L, 0x74c222c1L' ||
    fail "$dll: _IID_KERNELINFORMATION 1 is missing or wrong"
  echo "ok: $dll ($machine): four exports at ordinals 1-4, system imports only ($(tr '\n' ' ' <<<"$imports")), resources"
}
check_dll x86_64-w64-mingw32 build/windows-x64/bin/DDCVSK_H60650303.dll i386:x86-64
check_dll i686-w64-mingw32 build/windows-x86/bin/DDCVSK_H60650303.dll i386

# ---- under wine64 ----
prefix=$(mktemp -d /tmp/ddwine.XXXXXX)
work=$(mktemp -d /tmp/ddwinecmp.XXXXXX)
sims=()  # the simulators started below, stopped on the way out
cleanup() {
  local pid
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
  WINEPREFIX=$prefix "${wineserver:-true}" -k >/dev/null 2>&1 || true
  rm -rf "$prefix" "$work"
}
trap cleanup EXIT
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
wineserver=$(dirname "$wine")/wineserver64
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || echo true)
# Every wine command has a time limit, so that a hanging wine fails the stage instead of
# holding the whole test run.
w() { timeout 300 "$wine" "$@"; }
wait_server() { timeout 120 "$wineserver" -w || fail "wineserver did not finish within 120 s"; }

echo "== wine prefix $prefix"
w wineboot -i >/dev/null 2>&1 || fail "wineboot"
wait_server

bin=$root/build/windows-x64/bin
dll=$bin/DDCVSK_H60650303.dll

# The component tests, with the system's BSTR, VARIANT and error objects. Run from the
# source folder (a Z: path under wine), where the tests find their data.
(cd "$root" && w "$bin/component_tests.exe" --gtest_brief=1) >"$work/component_tests.log" 2>&1 ||
  { grep -A12 'Failure\|FAILED\|exception' "$work/component_tests.log" | head -60 >&2; tail -5 "$work/component_tests.log" >&2
    fail "component_tests.exe under wine"; }
passed=$(tr -d '\r' <"$work/component_tests.log" | sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\.$/\1/p')
[ -n "$passed" ] && [ "$passed" -gt 0 ] || { tail -5 "$work/component_tests.log" >&2; fail "component_tests.exe ran no tests"; }
echo "ok: component_tests.exe passed $passed tests under wine"

winpath() { w winepath -w "$1" 2>/dev/null | tr -d '\r'; }
export_hkcr() { rm -f "$1"; w regedit /E "$(winpath "$1")" HKEY_CLASSES_ROOT >/dev/null 2>&1; wait_server; }

export_hkcr "$work/before.reg"
[ -s "$work/before.reg" ] || fail "cannot export HKEY_CLASSES_ROOT"

w regsvr32 /s "$(winpath "$dll")" >/dev/null 2>&1 || fail "regsvr32 failed"
wait_server
query() { w reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | awk -v n="$2" '$1 == n || (n == "" && $1 == "(Default)") {$1=""; $2=""; sub(/^ +/, ""); print}'; }
for clsid in '{7A289165-A925-41B7-8909-A573D10A3267}' '{790E5C91-EC81-4DBB-9653-400CAFD9CA25}'; do
  key="HKCR\\CLSID\\$clsid\\InprocServer32"
  [ "$(w reg query "$key" /v ThreadingModel 2>/dev/null | tr -d '\r' | awk '/ThreadingModel/{print $3}')" = Apartment ] ||
    fail "$key has no ThreadingModel Apartment"
  w reg query "$key" /ve 2>/dev/null | tr -d '\r' | grep -qi 'DDCVSK_H60650303.dll' || fail "$key does not name the DLL"
done
for progid in DDCVSK_H60650303.KernelInformation DDCVSK_H60650303.DDDataModel; do
  w reg query "HKCR\\$progid\\CLSID" /ve >/dev/null 2>&1 || fail "no programmatic identifier $progid"
done
w reg query 'HKCR\TypeLib\{4A6A5534-1001-4DAC-8C73-2EEBEBFE23D4}\1.0' /s 2>/dev/null | tr -d '\r' | grep -q win64 ||
  fail "the type library is not registered"
# The export sees the registration (so that the comparison after unregistering means something).
# The export is UTF-16 with a byte order mark; it is decoded into a file first and searched
# there: `iconv | grep -q` under pipefail fails whenever grep stops at the first match before
# iconv has written the rest (SIGPIPE), which made this check fail on a correct registration.
export_hkcr "$work/registered.reg"
iconv -f UTF-16 -t UTF-8 "$work/registered.reg" >"$work/registered.txt" || fail "cannot decode the exported HKEY_CLASSES_ROOT"
for key in 'CLSID\{7A289165-A925-41B7-8909-A573D10A3267}\InprocServer32' \
           'CLSID\{790E5C91-EC81-4DBB-9653-400CAFD9CA25}\InprocServer32' \
           'DDCVSK_H60650303.KernelInformation\CLSID' 'DDCVSK_H60650303.DDDataModel\CLSID' \
           'TypeLib\{4A6A5534-1001-4DAC-8C73-2EEBEBFE23D4}\1.0'; do
  grep -qiF "[HKEY_CLASSES_ROOT\\$key]" "$work/registered.txt" ||
    fail "the exported HKEY_CLASSES_ROOT does not show the registration ($key)"
done
cmp -s "$work/before.reg" "$work/registered.reg" && fail "the exported HKEY_CLASSES_ROOT did not change on registration"
echo "ok: regsvr32 registered both classes, their programmatic identifiers and the type library"

# The same questions to the Linux build and to the Windows build under wine.
linux=("$root/build/plain/bin/ddhost" --registry "$work/linux.registry")
"${linux[@]}" register "$root/build/plain/bin/DDCVSK_H60650303.so" >/dev/null
windows() { w "$bin/ddhost.exe" "$@"; }
strip_path() { python3 -c '
import json, sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
def walk(x):
    if isinstance(x, dict):
        return {k: ("<path>" if k == "ServerPath" else walk(v)) for k, v in x.items()}
    if isinstance(x, list):
        return [walk(v) for v in x]
    return x
json.dump(walk(doc), open(sys.argv[2], "w", encoding="utf-8"), ensure_ascii=False, indent=1, sort_keys=False)
' "$1" "$2"; }
compare() {  # name, then ddhost arguments
  local name=$1; shift
  "${linux[@]}" "$@" >"$work/$name.linux" || fail "Linux ddhost $*"
  windows "$@" >"$work/$name.windows" 2>"$work/$name.err" || { cat "$work/$name.err" >&2; fail "ddhost.exe $*"; }
  if ! cmp -s "$work/$name.linux" "$work/$name.windows"; then
    # Only ServerPath may differ.
    strip_path "$work/$name.linux" "$work/$name.linux.cmp"
    strip_path "$work/$name.windows" "$work/$name.windows.cmp"
    diff -u "$work/$name.linux.cmp" "$work/$name.windows.cmp" | head -40 >&2 && true
    cmp -s "$work/$name.linux.cmp" "$work/$name.windows.cmp" || fail "$name: ddhost.exe differs from Linux"
    # Apart from ServerPath the bytes are the same: compare the documents with it removed.
    grep -v '"ServerPath"' "$work/$name.linux" >"$work/$name.linux.b"
    grep -v '"ServerPath"' "$work/$name.windows" >"$work/$name.windows.b"
    cmp -s "$work/$name.linux.b" "$work/$name.windows.b" || fail "$name: bytes differ beyond ServerPath"
  fi
}
compare identity identity --json
path=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["ServerPath"])' "$work/identity.windows")
[ "$path" = "$(winpath "$bin")" ] || fail "ServerPath is '$path', expected '$(winpath "$bin")'"
echo "ok: identity --json equal to Linux apart from ServerPath ($path)"

printf '{"tag": "Meßkreistest", "descriptor": "|kt|.b.D/A .e.torimu", "mass_flow": 12.5}' >"$work/values.json"
cp "$work/values.json" "$bin/../values.json"
sets=(
  ""
  "--set code_entry=7391"
  "--set code_entry=7391 --set local_code=7391 --set assign_totalizer_1=1"
  "--set assign_totalizer_1=4 --set volume_measurement=3"
  "--set density_calculation=3 --set assign_fout=1"
  "--set density_calculation=1 --set assign_iout_2=2 --set drip_page=1"
  "--set assign_totalizer_2=2 --set write_protect=1 --set variable_array_index=0"
  "--set local_code=7391 --set assign_batch_variable=1 --set test_point_select=2"
  "--set assign_fout=0 --set assign_iout_2=0 --set density_calculation=2 --set write_protect=0"
  "--set code_entry=1234 --set assign_totalizer_1=2 --set assign_totalizer_2=3 --set variable_array_index=3"
  "--values VALUES --set code_entry=7391"
)
n=0
for s in "${sets[@]}"; do
  n=$((n + 1))
  read -r -a args <<<"$s"
  largs=() wargs=()
  for a in "${args[@]}"; do
    if [ "$a" = VALUES ]; then largs+=("$work/values.json"); wargs+=("$(winpath "$bin/../values.json")")
    else largs+=("$a"); wargs+=("$a"); fi
  done
  "${linux[@]}" dump --json "${largs[@]}" >"$work/dump$n.linux" || fail "Linux dump ${largs[*]}"
  windows dump --json "${wargs[@]}" >"$work/dump$n.windows" 2>"$work/dump$n.err" || { cat "$work/dump$n.err" >&2; fail "ddhost.exe dump ${wargs[*]}"; }
  if ! cmp -s <(grep -v '"ServerPath"' "$work/dump$n.linux") <(grep -v '"ServerPath"' "$work/dump$n.windows"); then
    diff <(grep -v '"ServerPath"' "$work/dump$n.linux") <(grep -v '"ServerPath"' "$work/dump$n.windows") | head -20 >&2 || true
    fail "dump --json ${largs[*]}: ddhost.exe differs from Linux"
  fi
done
rm -f "$bin/../values.json"
echo "ok: dump --json equal to Linux under $n sets of current values"

w regsvr32 /u /s "$(winpath "$dll")" >/dev/null 2>&1 || fail "regsvr32 /u failed"
wait_server
export_hkcr "$work/after.reg"
if ! cmp -s "$work/before.reg" "$work/after.reg"; then
  diff <(iconv -f UTF-16 -t UTF-8 "$work/before.reg") <(iconv -f UTF-16 -t UTF-8 "$work/after.reg") >"$work/after.diff" || true
  head -20 "$work/after.diff" >&2
  fail "regsvr32 /u left HKEY_CLASSES_ROOT changed"
fi
echo "ok: regsvr32 /u left HKEY_CLASSES_ROOT as it was"

# ---- HART: ddsim.exe and ddhost.exe online, with each other and with the Linux builds ----
# Each simulator takes a free port (--port 0) and prints it first; no wait is unbounded.
# --noise 0 keeps the process values still, so that two hosts read the same bytes.
start_sim() {  # name, then the command line; sets sim_port
  local name=$1; shift
  : >"$work/$name.out"
  "$@" >"$work/$name.out" 2>"$work/$name.err" &
  sims+=($!)
  local i
  sim_port=
  for ((i = 0; i < 600; ++i)); do  # 60 s: the first start of a program under wine is slow
    sim_port=$(tr -d '\r' <"$work/$name.out" | sed -n 's/^hart-ip: 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p')
    [ -n "$sim_port" ] && return 0
    kill -0 "${sims[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  cat "$work/$name.err" >&2
  fail "$name did not print its HART-IP port within 60 s"
}
start_sim ddsim.exe timeout 900 "$wine" "$bin/ddsim.exe" --port 0 --noise 0
win_port=$sim_port
grep -q '^serial:' "$work/ddsim.exe.out" && fail "ddsim.exe printed a serial line, which Windows has no pseudo-terminal for"
start_sim ddsim timeout 900 "$root/build/plain/bin/ddsim" --port 0 --noise 0
linux_port=$sim_port
echo "ok: ddsim.exe serves HART-IP on 127.0.0.1:$win_port, the Linux ddsim on 127.0.0.1:$linux_port"

online_linux() { timeout 120 "$root/build/plain/bin/ddhost" online --no-history "$@"; }
online_windows() { timeout 120 "$wine" "$bin/ddhost.exe" online "$@"; }
# One host and one simulator: identify, read, write tag=... and read it back.
pair() {  # label, host function, port, tag to write
  local label=$1 host=$2 port=$3 tag=$4
  "$host" --hart-ip "127.0.0.1:$port" identify >"$work/$label.identify" 2>"$work/$label.err" ||
    { cat "$work/$label.err" >&2; fail "$label: identify"; }
  tr -d '\r' <"$work/$label.identify" | grep -q "^link  *hart-ip tcp 127\.0\.0\.1:$port, long " ||
    { cat "$work/$label.identify" >&2; fail "$label: identify does not name the link"; }
  "$host" --hart-ip "127.0.0.1:$port" read tag descriptor >"$work/$label.read" 2>"$work/$label.err" ||
    { cat "$work/$label.err" >&2; fail "$label: read"; }
  grep -q '^descriptor  *"CORIOLIS METER"' "$work/$label.read" || { cat "$work/$label.read" >&2; fail "$label: read descriptor"; }
  "$host" --hart-ip "127.0.0.1:$port" write "tag=$tag" >"$work/$label.write" 2>"$work/$label.err" ||
    { cat "$work/$label.err" >&2; fail "$label: write tag=$tag"; }
  "$host" --hart-ip "127.0.0.1:$port" read tag >"$work/$label.readback" 2>"$work/$label.err" ||
    { cat "$work/$label.err" >&2; fail "$label: read tag after the write"; }
  grep -q "^tag  *\"$tag\"" "$work/$label.readback" || { cat "$work/$label.readback" >&2; fail "$label: tag not $tag after the write"; }
  echo "ok: $label: identify, read, write tag=$tag and read back"
}
pair "ddhost.exe - ddsim.exe" online_windows "$win_port" WIN-WIN
pair "Linux ddhost - ddsim.exe" online_linux "$win_port" LNX-WIN
pair "ddhost.exe - Linux ddsim" online_windows "$linux_port" WIN-LNX
pair "Linux ddhost - Linux ddsim" online_linux "$linux_port" LNX-LNX

# Both hosts read the same bytes from each simulator, and both simulators answer alike.
reads=(read tag descriptor message date mass_flow density temperature)
for port in "$win_port" "$linux_port"; do
  online_linux --hart-ip "127.0.0.1:$port" "${reads[@]}" --json >"$work/read.$port.linux" || fail "Linux ddhost read --json"
  online_windows --hart-ip "127.0.0.1:$port" "${reads[@]}" --json >"$work/read.$port.windows" 2>"$work/read.err" ||
    { cat "$work/read.err" >&2; fail "ddhost.exe read --json"; }
  cmp -s "$work/read.$port.linux" "$work/read.$port.windows" ||
    { diff "$work/read.$port.linux" "$work/read.$port.windows" | head -20 >&2; fail "ddhost.exe and the Linux ddhost read different bytes from 127.0.0.1:$port"; }
done
sed 's/LNX-LNX/LNX-WIN/g' "$work/read.$linux_port.linux" | cmp -s - "$work/read.$win_port.linux" ||
  { diff "$work/read.$linux_port.linux" "$work/read.$win_port.linux" | head -20 >&2; fail "ddsim.exe and the Linux ddsim answer differently"; }
echo "ok: both hosts read the same bytes from both simulators (${reads[*]:1})"

# A COM port that does not exist: one line naming it, exit status 1. (Wine maps COMn to
# the machine's serial devices; the prefix's own mapping of COM3 is taken away first.)
rm -f "$WINEPREFIX/dosdevices/com3"
status=0
online_windows --serial COM3 identify >"$work/com3.out" 2>"$work/com3.err" || status=$?
[ "$status" = 1 ] || { cat "$work/com3.err" >&2; fail "ddhost.exe online --serial COM3 ended with $status, expected 1"; }
[ "$(tr -d '\r' <"$work/com3.err" | grep -c .)" = 1 ] && grep -q 'COM3' "$work/com3.err" && [ ! -s "$work/com3.out" ] ||
  { cat "$work/com3.out" "$work/com3.err" >&2; fail "ddhost.exe online --serial COM3: expected one line naming the port"; }
echo "ok: --serial COM3 without such a port: $(tr -d '\r' <"$work/com3.err")"

# What the Windows build does not have says so: the history store, the pseudo-terminal.
status=0
timeout 120 "$wine" "$bin/ddhost.exe" history >"$work/history.out" 2>"$work/history.err" || status=$?
[ "$status" = 1 ] && grep -q 'not available in this build' "$work/history.err" ||
  { cat "$work/history.err" >&2; fail "ddhost.exe history: expected 'not available in this build' and status 1"; }
timeout 120 "$wine" "$bin/ddsim.exe" --help >"$work/ddsim.help" 2>&1 || fail "ddsim.exe --help"
grep -q 'pseudo-terminal is not available on Windows' "$work/ddsim.help" || fail "ddsim.exe --help does not say that there is no pseudo-terminal"
echo "ok: ddhost.exe history and ddsim.exe --help say what the Windows build lacks"
# Both simulators end on SIGTERM (the one under wine at most 10 s later; else it is killed).
for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
for pid in "${sims[@]}"; do
  for ((i = 0; i < 100; ++i)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && { kill -KILL "$pid" 2>/dev/null || true; }
  wait "$pid" 2>/dev/null || true
done
sims=()
echo "== Windows stage passed"
