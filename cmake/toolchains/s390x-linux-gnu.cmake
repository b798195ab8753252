# Big-endian 64-bit IBM Z (Debian's s390x port): g++-s390x-linux-gnu, run under
# qemu-s390x.
set(perlin_triple s390x-linux-gnu)
set(perlin_qemu qemu-s390x)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_LIBRARY_ARCHITECTURE s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
