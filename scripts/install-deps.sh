#!/usr/bin/env bash
# Installs the build and test dependencies from Debian's packages. Idempotent: does
# nothing when everything is present.
set -euo pipefail
# ddhost serve: cpp-httplib, pkg-config to find it, Chart.js for the page's trend; its
# tests: Debian's python3 with selenium, and headless Chromium with its driver.
# clang-14 and libclang-rt-14-dev: the fuzz targets (libFuzzer with the sanitizers, scripts/fuzz.sh).
# libmimalloc-dev: ddhost's allocator (cmake/allocator.cmake).
packages=(g++ cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev libfmt-dev libsqlite3-dev valgrind libmimalloc-dev
          pkg-config libcpp-httplib-dev libjs-chart.js python3 python3-selenium chromium chromium-driver
          clang-14 libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Windows stage (scripts/test-windows.sh): the MinGW-w64 cross compilers with the
# POSIX thread model, their binutils, widl, wine64 to run the x86-64 build, python3 for
# its comparisons, and GoogleTest's sources (googletest; libgtest-dev pulls it in too),
# which the Windows build compiles for component_tests.exe. Optional: when they cannot be installed the Windows stage is skipped
# with a notice. DD_WINDOWS_STAGE=0 leaves them out (and scripts/test.sh skips the stage).
if [ "${DD_WINDOWS_STAGE:-1}" != 0 ]; then
  windows_packages=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64
                    binutils-mingw-w64-i686 mingw-w64-tools wine64 python3 googletest)
  missing=()
  for p in "${windows_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    sudo_cmd=""
    [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
    { $sudo_cmd apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"; } ||
      echo "install-deps: the Windows cross tools could not be installed; the Windows stage will be skipped" >&2
  fi
fi
