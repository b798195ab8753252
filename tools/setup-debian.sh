#!/usr/bin/env bash
# Installs, through apt-get, whatever Debian packages the build and the tests
# need and this machine lacks; does nothing when all are there.
#   setup-debian.sh [--viewer | --cross]
# --viewer installs only what building and running the viewer need.
# --cross adds what the cross-architecture builds of the test command need:
# the cross compilers, qemu-user and foreign-architecture Highway, which adds
# foreign architectures to dpkg, so it is not done for a plain build; and for
# 64-bit Windows mingw-w64 and wine.
set -euo pipefail

packages=(cmake g++ make libsdl2-dev libhwy-dev zlib1g-dev)
if [ "${1:-}" != "--viewer" ]; then
  packages+=(
    clang clang-format clang-tidy libclang-rt-dev python3 python3-psutil python3-pil netpbm pngcheck
    pybind11-dev python3-dev python3-numpy
    libgtest-dev libbenchmark-dev libstb-dev
    xvfb x11-utils libx11-dev valgrind openbox
    dpkg-dev file lintian devscripts man-db mandoc groff-base pkg-config
  )
fi
# Highway of the cross builds' targets, so that they build and test their SIMD
# draw paths too. Not for s390x: Highway 1.0.3 has no SIMD target there, and
# its package cannot be installed beside this machine's C library, so that
# build draws with the scalar loop alone.
highway_architectures=()
if [ "${1:-}" = "--cross" ]; then
  packages+=(g++-i686-linux-gnu g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user googletest
    g++-mingw-w64-x86-64-posix wine wine64 ninja-build)
  highway_architectures=(arm64 i386)
fi
# zlib of the same targets, so that perlin-render builds there too.
for architecture in "${highway_architectures[@]}"; do
  packages+=("libhwy-dev:$architecture" "zlib1g-dev:$architecture")
done

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
for architecture in "${highway_architectures[@]}"; do
  if ! dpkg --print-foreign-architectures | grep -qx "$architecture"; then
    "${sudo[@]}" dpkg --add-architecture "$architecture"
  fi
done
"${sudo[@]}" apt-get update -qq
# Through env, so that sudo, which clears the environment, passes it on.
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
