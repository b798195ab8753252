#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the release build
# with all tests, the noise tests again in the builds a user may pick and on
# three other architectures and Windows, the Debian package, every test under
# the sanitizers, and a bounded fuzz run of the parameter reader.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-debian.sh --cross

# Each stage's heading with the time it starts, so that a slow stage shows.
stage() {
  echo "== $* ($(date -u +%H:%M:%S))"
}

# The Debian package and the Windows build spend much of their time waiting
# (on dpkg, apt-get and lintian; on the network and wine), so each runs beside
# stages that keep both cores busy. Its output is shown whole when it ends,
# and a failure fails the command there. Should a stage beside it fail first,
# it is still waited for, so that the package test removes what it installed.
beside_output=$(mktemp)
beside_name=
beside_pid=

start_beside() {
  stage "$1, beside the next stages"
  beside_name=$1
  "$1" >"$beside_output" 2>&1 &
  beside_pid=$!
}

finish_beside() {
  local status=0
  wait "$beside_pid" || status=$?
  beside_pid=
  stage "$beside_name ended; its output"
  cat "$beside_output"
  if [ "$status" -ne 0 ]; then
    echo "== $beside_name failed with exit code $status"
  fi
  return "$status"
}

trap '[ -z "$beside_pid" ] || finish_beside || true; rm -f "$beside_output"' EXIT

# The builds a user may pick run the noise and picture tests alone, so they
# leave out the viewer, the benchmark and the Python module.
user_build() {
  stage "$1 build"
  cmake --preset "$1" -DPERLIN_BUILD_VIEWER=OFF -DPERLIN_BUILD_BENCH=OFF -DPERLIN_BUILD_PYTHON=OFF >/dev/null
  cmake --build --preset "$1"
  ctest --preset "$1"
}

# The noise, picture and reader tests built by Debian's cross compilers and run
# under qemu-user: 32-bit x86 (SSE2 doubles), 64-bit ARM (fused multiply-add
# hardware) and big-endian s390x must give the same bits as this machine. No
# SDL2 for those targets, so no viewer. aarch64 also with clang, which
# contracts to fused multiply-adds by default there; the GCC aarch64 build also
# runs the SVE draw paths of 128-bit and 256-bit vectors.
cross_build() {
  stage "cross build $1"
  local build=build/cross-$1
  cmake -S . -B "$build" --toolchain "cmake/toolchains/$1.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DPERLIN_BUILD_VIEWER=OFF -DPERLIN_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" --parallel 4
  ctest --test-dir "$build" --output-on-failure --no-tests=error --parallel 4
}

# The Debian package from the release build: installed on this machine, the
# installed viewer and its manual page tried, then removed again.
debian_package() {
  bash tests/package/test-package.sh build/release
}

# 64-bit Windows: the same tests and the viewer built by mingw-w64 and run
# under wine, with Highway and SDL2 built from Debian's sources (kept in the
# build tree between runs), and the viewer's smoke test on Xvfb.
windows_build() {
  local windows=$PWD/build/windows-x86_64
  bash tools/windows-dependencies.sh "$windows/dependencies"
  export WINEPREFIX=$windows/wine WINEDEBUG=-all
  # Sets up the prefix once, before tests run side by side in it; in the
  # address layout the toolchain gives wine where it can (see there).
  if setarch -R true 2>/dev/null; then
    setarch -R wine wineboot --init
  else
    wine wineboot --init
  fi
  wineserver --wait
  cmake -S . -B "$windows/perlin" --toolchain cmake/toolchains/x86_64-w64-mingw32.cmake -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$windows/dependencies/prefix" -DPERLIN_BUILD_BENCH=OFF >/dev/null
  cmake --build "$windows/perlin" --parallel 4
  # About one run in forty here, one test program did not start: its wine
  # client lost the server's connection at once ("wine client error:0:
  # recvmsg: Connection reset by peer"), before the program ran. A test that
  # fails runs once more; the same tests run without a second chance in every
  # other build.
  ctest --test-dir "$windows/perlin" --output-on-failure --no-tests=error --parallel 4 --repeat until-pass:2
}

# The release build links Highway statically, built from Debian's sources,
# so that its programs do not pay the shared library's start-up (kept in the
# build tree between runs).
stage "static Highway"
bash tools/static-highway.sh build/highway

stage "release build"
cmake --preset release >/dev/null
cmake --build --preset release
ctest --preset release

start_beside debian_package
user_build native
user_build clang
for triple in i686-linux-gnu aarch64-linux-gnu aarch64-linux-gnu-clang s390x-linux-gnu; do
  cross_build "$triple"
done
finish_beside

start_beside windows_build
stage "format and static checks"
bash tools/check-style.sh build/release
finish_beside

# Every test again, but the benchmarks' short runs, with address and undefined-behaviour sanitizers; the test
# preset points LeakSanitizer at the window-system suppressions. Any finding fails. Built at -O1, as the
# sanitizers advise: it builds in well under half the time of -O2 here, and its tests run as fast.
stage "sanitize build"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize
ctest --preset sanitize

# Two threads sampling grids at once, under the thread sanitizer; any report fails.
stage "thread sanitizer build"
cmake --preset thread-sanitize >/dev/null
cmake --build --preset thread-sanitize
ctest --preset thread-sanitize

# The parameter reader against an independent model, for a bounded time (set
# PERLIN_FUZZ_SECONDS in the fuzz build to run longer); any finding fails.
stage "fuzz build"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
ctest --preset fuzz
stage "done"
