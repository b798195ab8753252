#!/usr/bin/env bash
# Builds Highway and SDL2 for 64-bit Windows from Debian's source packages, with
# the mingw-w64 toolchain file, into DIR/prefix; does nothing when DIR/prefix
# already holds the versions this machine's Debian offers.
#   windows-dependencies.sh DIR
# The sources come through an apt configuration of its own under DIR, with a
# deb-src entry for every Debian archive this machine's apt already uses, so
# the machine's apt set-up is read, never changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(mkdir -p "$1" && cd "$1" && pwd)
toolchain=$root/cmake/toolchains/x86_64-w64-mingw32.cmake
prefix=$dir/prefix
source_packages=(highway libsdl2)
jobs=4

# The Debian archives among the machine's configured sources, one
# "URI SUITE COMPONENT" a line, as apt itself reports them.
debian_archives() {
  apt-cache policy | awk '
    $1 ~ /^[0-9]+$/ && $2 ~ /:\/\// && $3 ~ /\// { split($3, suite, "/"); entry = $2 " " suite[1] " " suite[2]; next }
    $1 == "release" && entry != "" && /o=Debian,/ { print entry }
    { entry = "" }' | sort -u
}

write_scratch_apt() {
  local apt=$dir/apt
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d"
  debian_archives | while read -r uri suite component; do
    echo "deb-src $uri $suite $component"
  done >"$apt/sources.list"
  if [ ! -s "$apt/sources.list" ]; then
    echo "windows-dependencies: this machine's apt uses no Debian archive to take the sources from" >&2
    exit 1
  fi
  cat >"$apt/apt.conf" <<EOF
Dir::Etc::SourceList "$apt/sources.list";
Dir::Etc::SourceParts "$apt/sources.list.d";
Dir::State::Lists "$apt/lists";
Dir::Cache "$apt/cache";
APT::Sandbox::User "";
EOF
  export APT_CONFIG=$apt/apt.conf
}

# The version of each source package, "name=version" a line: what the stamp
# of a finished build records.
versions() {
  for package in "${source_packages[@]}"; do
    echo "$package=$(apt-cache showsrc "$package" | awk '$1 == "Version:" { print $2; exit }')"
  done
}

fetch() {
  rm -rf "$dir/sources"
  mkdir -p "$dir/sources"
  (cd "$dir/sources" && apt-get source -qq --download-only "${source_packages[@]}" >/dev/null &&
    for dsc in *.dsc; do dpkg-source --no-check -x "$dsc" >/dev/null; done)
}

source_dir() { find "$dir/sources" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n 1; }

# Ninja, as CMake's checks of a configuration run faster with it than with
# make; `true` as the emulator, so that no program of these builds runs (and
# wine makes no prefix of its own).
build() {
  local name=$1
  shift
  cmake -G Ninja -S "$(source_dir "$name")" -B "$dir/build-$name" --toolchain "$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CROSSCOMPILING_EMULATOR=true \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" "$@" >/dev/null
  cmake --build "$dir/build-$name" --parallel "$jobs" >/dev/null
  cmake --install "$dir/build-$name" >/dev/null
}

write_scratch_apt
apt-get update -qq
wanted=$(versions)
if [ -f "$prefix/versions" ] && [ "$(cat "$prefix/versions")" = "$wanted" ]; then
  exit 0
fi
echo "windows-dependencies: building ${wanted//$'\n'/ } for 64-bit Windows in $dir"
rm -rf "$prefix" "$dir"/build-*
fetch
build highway -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DHWY_ENABLE_TESTS=OFF -DHWY_ENABLE_EXAMPLES=OFF \
  -DHWY_ENABLE_CONTRIB=OFF -DHWY_WARNINGS_ARE_ERRORS=OFF
# The viewer needs SDL's video and events alone; the rest is left out, and
# SDL, which only the smoke test's viewer uses, is optimised less, to save
# build time.
build libsdl2 -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_AUDIO=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF \
  -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF -DSDL_FILESYSTEM=OFF -DSDL_LOCALE=OFF -DSDL_MISC=OFF
echo "$wanted" >"$prefix/versions"
