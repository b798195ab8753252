# 64-bit ARM with clang, which contracts a * b + c into a fused multiply-add by
# default on such hardware: the GCC cross build's target and runtime, clang's
# compiler.
include(${CMAKE_CURRENT_LIST_DIR}/aarch64-linux-gnu.cmake)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${perlin_triple})
set(CMAKE_CXX_COMPILER_TARGET ${perlin_triple})
