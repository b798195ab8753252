# 32-bit x86 (Debian's i386 port): g++-i686-linux-gnu, run under qemu-i386.
set(perlin_triple i686-linux-gnu)
set(perlin_qemu qemu-i386)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
