#!/usr/bin/env bash
# Installs what is missing, builds the release build and opens the viewer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-debian.sh
cmake --preset release >/dev/null
cmake --build --preset release --target perlin
exec build/release/viewer/perlin
