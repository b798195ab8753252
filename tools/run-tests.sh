#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the release build
# with all tests, and the noise tests again in the builds a user may pick.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-debian.sh

for preset in release native clang; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
