# Run by cpack once it has made the packages. cpack gives each package's
# members (debian-binary, control.tar.gz, data.tar.gz) the modes that the
# umask of whoever packs leaves on the files it wrote; ar, in its
# deterministic mode, writes the same members again, in the same order, as
# mode 0644, owner 0 and time 0, so that the bytes do not depend on that umask.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(unpacked "${package}.members")
  file(REMOVE_RECURSE "${unpacked}")
  file(MAKE_DIRECTORY "${unpacked}")
  execute_process(
    COMMAND "${CPACK_PERLIN_AR}" t "${package}"
    OUTPUT_VARIABLE members
    OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY
  )
  string(REPLACE "\n" ";" members "${members}")
  execute_process(COMMAND "${CPACK_PERLIN_AR}" x "${package}" WORKING_DIRECTORY "${unpacked}" COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE "${package}")
  execute_process(COMMAND "${CPACK_PERLIN_AR}" rcD "${package}" ${members} WORKING_DIRECTORY "${unpacked}"
                  COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${unpacked}")
endforeach()
