#!/usr/bin/env bash
# Installs what building and running need, builds the viewer alone (the
# release build without the tests) and opens it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-debian.sh --viewer
cmake --preset viewer >/dev/null
cmake --build --preset viewer --target perlin
exec build/viewer/viewer/perlin
