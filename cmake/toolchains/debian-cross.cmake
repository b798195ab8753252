# Shared part of the cross builds with Debian's cross compilers
# (g++-<triple>); the test programs run under qemu-user, which finds the
# target's C and C++ runtime under /usr/<triple>. The file that includes this
# one sets perlin_triple, perlin_qemu, CMAKE_SYSTEM_PROCESSOR and
# CMAKE_LIBRARY_ARCHITECTURE (Debian's multiarch directory).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${perlin_triple}-gcc)
set(CMAKE_CXX_COMPILER ${perlin_triple}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR ${perlin_qemu} -L /usr/${perlin_triple})

# Libraries of the target architecture installed through multiarch
# (libhwy-dev:<arch>) lie in /usr/lib/<multiarch> and their headers in
# /usr/include; the default search already looks there once the multiarch
# directory is known. Programs (python3, qemu) come from the build machine.

# Debian's GoogleTest libraries are built for the build machine; the tests
# build its sources (package googletest) for the target instead.
set(PERLIN_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources to build for the target")
