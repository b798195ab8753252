#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the release build
# with all tests, the noise tests again in the builds a user may pick and on
# three other architectures, the Debian package, every test under the
# sanitizers, and a bounded fuzz run of the parameter reader.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-debian.sh --cross

# Each stage's heading with the time it starts, so that a slow stage shows.
stage() {
  echo "== $* ($(date -u +%H:%M:%S))"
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

# The builds a user may pick run the noise and picture tests alone, so they
# leave out the viewer, the benchmark and the Python module.
for preset in native clang; do
  stage "$preset build"
  cmake --preset "$preset" -DPERLIN_BUILD_VIEWER=OFF -DPERLIN_BUILD_BENCH=OFF -DPERLIN_BUILD_PYTHON=OFF >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

# The Debian package from the release build: installed on this machine, the
# installed viewer and its manual page tried, then removed again.
stage "Debian package"
bash tests/package/test-package.sh build/release

# The noise, picture and reader tests built by Debian's cross compilers and run
# under qemu-user: 32-bit x86 (SSE2 doubles), 64-bit ARM (fused multiply-add
# hardware) and big-endian s390x must give the same bits as this machine. No
# SDL2 for those targets, so no viewer. aarch64 also with clang, which
# contracts to fused multiply-adds by default there; the GCC aarch64 build also
# runs the SVE draw paths of 128-bit and 256-bit vectors.
for triple in i686-linux-gnu aarch64-linux-gnu aarch64-linux-gnu-clang s390x-linux-gnu; do
  stage "cross build $triple"
  build=build/cross-$triple
  cmake -S . -B "$build" --toolchain "cmake/toolchains/$triple.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DPERLIN_BUILD_VIEWER=OFF -DPERLIN_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" --parallel 4
  ctest --test-dir "$build" --output-on-failure --no-tests=error --parallel 4
done

# 64-bit Windows: the same tests and the viewer built by mingw-w64 and run
# under wine, with Highway and SDL2 built from Debian's sources (kept in the
# build tree between runs), and the viewer's smoke test on Xvfb.
stage "Windows build x86_64-w64-mingw32"
windows=$PWD/build/windows-x86_64
bash tools/windows-dependencies.sh "$windows/dependencies"
(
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
)

stage "format and static checks"
bash tools/check-style.sh build/release

# Every test again, but the benchmarks' short runs, with address and undefined-behaviour sanitizers; the test
# preset points LeakSanitizer at the window-system suppressions. Any finding fails.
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
