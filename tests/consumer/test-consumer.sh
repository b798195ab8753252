#!/usr/bin/env bash
# Installs the noise library of a build into a scratch prefix and builds a
# user's program against it twice, as users do, with flags that would change
# the bits of any arithmetic compiled in the user's program (-O3 -march=native
# -ffp-contract=fast): through find_package, and through pkg-config on a
# plain compiler line. Each program must give the independent model's bits
# on its points and the pinned digests of whole pictures sampled as grids.
#   test-consumer.sh BUILD CXX [PREFIX]
# With PREFIX, the library already installed there is used instead.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
cxx=$2
flags="-O3 -march=native -ffp-contract=fast"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if [ $# -ge 3 ]; then
  prefix=$3
else
  prefix=$scratch/prefix
  cmake --install "$build" --prefix "$prefix" --component development >/dev/null
  cmake --install "$build" --prefix "$prefix" --component library >/dev/null
fi

echo "== find_package(PerlinNoise) with $flags"
cmake -S "$here" -B "$scratch/cmake" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/cmake" >/dev/null
with_cmake=$scratch/cmake/perlin-consumer

echo "== pkg-config perlin-noise with $flags"
# In the prefix's own lib/ or lib/<multiarch>/ alone: under /usr, a copy in
# /usr/local is another install's.
pc_dir=$(dirname "$(find "$prefix"/lib* -maxdepth 3 -name perlin-noise.pc -print -quit)")
# A static library is linked with what it links itself, which pkg-config
# names only when asked for static linking.
static=()
if [ -z "$(find "$prefix"/lib* -maxdepth 2 -name 'libperlin-noise.so*' -print -quit)" ]; then
  static=(--static)
fi
read -r -a pc_flags <<<"$(PKG_CONFIG_PATH=$pc_dir pkg-config "${static[@]}" --cflags --libs perlin-noise)"
libdir=$(PKG_CONFIG_PATH=$pc_dir pkg-config --variable=libdir perlin-noise)
# shellcheck disable=SC2086
"$cxx" -std=c++17 $flags "$here/consumer.cpp" "${pc_flags[@]}" -Wl,-rpath,"$libdir" -o "$scratch/pkg-config-consumer"
with_pkg_config=$scratch/pkg-config-consumer

want=$(python3 "$here/../noise/noise_reference.py" --picture-digests)
status=0
for program in "$with_cmake" "$with_pkg_config"; do
  echo "== $(basename "$program")"
  python3 "$here/../noise/noise_reference.py" "$program" || status=1
  while read -r line; do
    # Lines as {{AX, AY, E}, 0xDIGESTu},
    read -r ax ay e digest < <(echo "$line" | tr -d '{},u' | tr -s ' ')
    got=$("$program" --picture-digest "$ax" "$ay" "$e")
    if [ "$got" != "$digest" ]; then
      echo "picture $ax $ay $e: digest $got, the model's $digest"
      status=1
    fi
  done <<<"$want"
  [ $status -eq 0 ] && echo "every picture's digest is the model's"
done
exit $status
