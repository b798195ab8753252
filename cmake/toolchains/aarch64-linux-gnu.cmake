# 64-bit ARM (Debian's arm64 port): g++-aarch64-linux-gnu, run under qemu-aarch64.
set(perlin_triple aarch64-linux-gnu)
set(perlin_qemu qemu-aarch64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
