#!/usr/bin/env bash
# Builds Highway from Debian's source package as a static, position-independent
# library for this machine, into DIR/prefix, where the release preset looks
# first; does nothing when DIR/prefix already holds the version this
# machine's Debian offers.
#   static-highway.sh DIR
# Debian's shared libhwy.so.1 runs its benchmark timer's calibration when it is
# loaded, about 5 ms before main of every program linked with it; from a
# static library the linker takes only the run-time dispatch's objects, which
# do nothing at load. The sources come through an apt configuration of its
# own under DIR (see debian-sources.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tools/debian-sources.sh
source "$root/tools/debian-sources.sh"
dir=$(mkdir -p "$1" && cd "$1" && pwd)
prefix=$dir/prefix
jobs=4

# What Debian's hardening adds to its own packages' flags, as
# cmake/debian-hardening.cmake takes it for the project's code.
hardening_flags() {
  command -v dpkg-buildflags >/dev/null || return 0
  local hardened plain
  hardened=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)
  plain=$(DEB_BUILD_MAINT_OPTIONS=hardening=-all dpkg-buildflags --get CXXFLAGS)
  comm -23 <(tr ' ' '\n' <<<"$hardened" | sort -u) <(tr ' ' '\n' <<<"$plain" | sort -u) | tr '\n' ' '
}

use_scratch_apt "$dir"
wanted=$(source_versions highway)
if [ -f "$prefix/versions" ] && [ "$(cat "$prefix/versions")" = "$wanted" ]; then
  exit 0
fi
echo "static-highway: building $wanted for this machine in $dir"
rm -rf "$prefix" "$dir/build"
fetch_sources "$dir" highway
source=$(source_dir "$dir" highway)
# The source folder's name mapped away, so that the file names in Highway's
# messages, and so the libraries linked with it, do not depend on where the
# build ran.
cmake -S "$source" -B "$dir/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DCMAKE_CXX_FLAGS="$(hardening_flags) -ffile-prefix-map=$source=highway" \
  -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DBUILD_TESTING=OFF -DHWY_ENABLE_TESTS=OFF \
  -DHWY_ENABLE_EXAMPLES=OFF -DHWY_ENABLE_CONTRIB=OFF -DHWY_WARNINGS_ARE_ERRORS=OFF >/dev/null
# Its build prints the targets it found; only a failure's log is shown.
if ! cmake --build "$dir/build" --parallel "$jobs" >"$dir/build.log" 2>&1; then
  cat "$dir/build.log" >&2
  exit 1
fi
cmake --install "$dir/build" >/dev/null
echo "$wanted" >"$prefix/versions"
