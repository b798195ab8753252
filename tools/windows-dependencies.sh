#!/usr/bin/env bash
# Builds Highway and SDL2 for 64-bit Windows from Debian's source packages, with
# the mingw-w64 toolchain file, into DIR/prefix; does nothing when DIR/prefix
# already holds the versions this machine's Debian offers.
#   windows-dependencies.sh DIR
# The sources come through an apt configuration of its own under DIR (see
# debian-sources.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tools/debian-sources.sh
source "$root/tools/debian-sources.sh"
dir=$(mkdir -p "$1" && cd "$1" && pwd)
toolchain=$root/cmake/toolchains/x86_64-w64-mingw32.cmake
prefix=$dir/prefix
source_packages=(highway libsdl2)
jobs=4

# Ninja, as CMake's checks of a configuration run faster with it than with
# make; `true` as the emulator, so that no program of these builds runs (and
# wine makes no prefix of its own).
build() {
  local name=$1
  shift
  cmake -G Ninja -S "$(source_dir "$dir" "$name")" -B "$dir/build-$name" --toolchain "$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CROSSCOMPILING_EMULATOR=true \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" "$@" >/dev/null
  cmake --build "$dir/build-$name" --parallel "$jobs" >/dev/null
  cmake --install "$dir/build-$name" >/dev/null
}

use_scratch_apt "$dir"
wanted=$(source_versions "${source_packages[@]}")
if [ -f "$prefix/versions" ] && [ "$(cat "$prefix/versions")" = "$wanted" ]; then
  exit 0
fi
echo "windows-dependencies: building ${wanted//$'\n'/ } for 64-bit Windows in $dir"
rm -rf "$prefix" "$dir"/build-*
fetch_sources "$dir" "${source_packages[@]}"
build highway -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DHWY_ENABLE_TESTS=OFF -DHWY_ENABLE_EXAMPLES=OFF \
  -DHWY_ENABLE_CONTRIB=OFF -DHWY_WARNINGS_ARE_ERRORS=OFF
# The viewer needs SDL's video and events alone; the rest is left out, and
# SDL, which only the smoke test's viewer uses, is optimised less, to save
# build time.
build libsdl2 -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_AUDIO=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF \
  -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF -DSDL_FILESYSTEM=OFF -DSDL_LOCALE=OFF -DSDL_MISC=OFF
echo "$wanted" >"$prefix/versions"
