#!/usr/bin/env bash
# Fails when a C++ file strays from .clang-format or trips a .clang-tidy check.
# Needs a configured build for its compile commands (default: build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
clang-format --dry-run --Werror "${sources[@]}"

mapfile -t units < <(git ls-files '*.cpp' | grep -v '^fuzz/')
report=$(mktemp)
trap 'rm -f "$report"' EXIT
if ! clang-tidy -p "$build" --quiet "${units[@]}" >"$report" 2>&1; then
  grep -v "warnings generated" "$report"
  exit 1
fi
echo "style: ${#sources[@]} files formatted, ${#units[@]} translation units tidy"
