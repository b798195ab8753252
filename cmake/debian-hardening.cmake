# Debian's hardening flags, as dpkg-buildflags hands them to Debian's own
# packages with every hardening feature on: stack protector, fortified
# functions, format checks, read-only relocations and immediate binding. Only
# what hardening adds is taken (the flags of hardening=+all that
# hardening=-all lacks), so the build type keeps its own optimisation, and
# the noise's floating-point flags stay as they are.
find_program(DPKG_BUILDFLAGS_EXECUTABLE dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS_EXECUTABLE)
  message(STATUS "No dpkg-buildflags: building without Debian's hardening flags")
  return()
endif()

function(perlin_dpkg_buildflags kind options result)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=${options}
            ${DPKG_BUILDFLAGS_EXECUTABLE} --get ${kind}
    OUTPUT_VARIABLE flags
    OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY
  )
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${result} ${flags} PARENT_SCOPE)
endfunction()

function(perlin_hardening_flags kind result)
  perlin_dpkg_buildflags(${kind} hardening=+all hardened)
  perlin_dpkg_buildflags(${kind} hardening=-all plain)
  if(plain)
    list(REMOVE_ITEM hardened ${plain})
  endif()
  set(${result} ${hardened} PARENT_SCOPE)
endfunction()

perlin_hardening_flags(CPPFLAGS hardening_preprocessor_flags)
perlin_hardening_flags(CXXFLAGS hardening_compile_flags)
perlin_hardening_flags(LDFLAGS hardening_link_flags)
add_compile_options(${hardening_preprocessor_flags} ${hardening_compile_flags})
add_link_options(${hardening_link_flags})
list(JOIN hardening_preprocessor_flags " " preprocessor)
list(JOIN hardening_compile_flags " " compile)
list(JOIN hardening_link_flags " " link)
message(STATUS "Debian's hardening: ${preprocessor} ${compile} ${link}")
# The packaging refuses to make a package without them.
set(PERLIN_HARDENING_FLAGS "${preprocessor} ${compile} ${link}")
