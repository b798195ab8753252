#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the release build
# with all tests, the noise tests again in the builds a user may pick and on
# three other architectures, the Debian package, every test under the
# sanitizers, and a bounded fuzz run of the parameter reader.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-debian.sh --cross

for preset in release native clang; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

# The Debian package from the release build: installed on this machine, the
# installed viewer and its manual page tried, then removed again.
echo "== Debian package"
bash tests/package/test-package.sh build/release

# The noise, picture and reader tests built by Debian's cross compilers and run
# under qemu-user: 32-bit x86 (SSE2 doubles), 64-bit ARM (fused multiply-add
# hardware) and big-endian s390x must give the same bits as this machine. No
# SDL2 for those targets, so no viewer.
for triple in i686-linux-gnu aarch64-linux-gnu s390x-linux-gnu; do
  echo "== cross build $triple"
  build=build/cross-$triple
  cmake -S . -B "$build" --toolchain "cmake/toolchains/$triple.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DPERLIN_BUILD_VIEWER=OFF -DPERLIN_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" --parallel 4
  ctest --test-dir "$build" --output-on-failure --no-tests=error --parallel 4
done

echo "== format and static checks"
bash tools/check-style.sh build/release

# Every test again with address and undefined-behaviour sanitizers; the test
# preset points LeakSanitizer at the window-system suppressions. Any finding fails.
echo "== sanitize build"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize
ctest --preset sanitize

# The parameter reader against an independent model, for a bounded time (set
# PERLIN_FUZZ_SECONDS in the fuzz build to run longer); any finding fails.
echo "== fuzz build"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
ctest --preset fuzz
