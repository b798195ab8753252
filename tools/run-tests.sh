#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the release build
# with all tests, the noise tests again in the builds a user may pick, the
# Debian package, every test under the sanitizers, and a bounded fuzz run of
# the parameter reader.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-debian.sh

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
