#!/usr/bin/env bash
# Fails when a C++ file strays from .clang-format or trips a .clang-tidy check.
# Needs a configured build for its compile commands (default: build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
clang-format --dry-run --Werror "${sources[@]}"

# One clang-tidy per file, four at a time as the builds run, each writing its
# own report so that the findings of two files never interleave. The fuzz
# target and the user's program of tests/consumer are built by builds of
# their own, so the release build's compile commands do not hold them; nor
# the Windows build's own programs (tests/wine), whose mingw headers
# clang-tidy does not find.
mapfile -t units < <(git ls-files '*.cpp' | grep -v -e '^fuzz/' -e '^tests/consumer/' -e '^tests/wine/')
reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
tidy_one() { clang-tidy -p "$1" --quiet "$3" >"$2/$(tr / _ <<<"$3").log" 2>&1; }
export -f tidy_one
if ! printf '%s\0' "${units[@]}" | xargs -0 -n 1 -P 4 bash -c 'tidy_one "$@"' _ "$build" "$reports"; then
  cat "$reports"/*.log | grep -v "warnings generated"
  exit 1
fi
echo "style: ${#sources[@]} files formatted, ${#units[@]} translation units tidy"
