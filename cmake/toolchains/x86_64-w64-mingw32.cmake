# 64-bit Windows: Debian's mingw-w64 cross compiler, its posix threads variant
# (GoogleTest needs std::mutex, which the win32 variant lacks), run under wine.
# The programs are linked statically, so that wine needs no DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# Debian's wine loads at a fixed address and the kernel puts its heap at random
# within the gigabyte above; about one start in a thousand the heap takes the
# place of wine's shared user data, and wine ends at once with "failed to map
# the shared user data". With the address space laid out without randomness the
# heap follows the loader. Plain wine where the system refuses that.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  execute_process(COMMAND setarch -R true RESULT_VARIABLE setarch_failed OUTPUT_QUIET ERROR_QUIET)
  if(setarch_failed EQUAL 0)
    set(CMAKE_CROSSCOMPILING_EMULATOR setarch -R wine)
  else()
    set(CMAKE_CROSSCOMPILING_EMULATOR wine)
  endif()
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Libraries and headers of the target only from the mingw-w64 tree and the
# prefixes given in CMAKE_PREFIX_PATH (Highway and SDL2, built for it);
# programs (python3, wine) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(PERLIN_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources to build for the target")
