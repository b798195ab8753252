# Run by cpack once it has made the packages, before their members get modes
# of their own. CPack gives a package with a library under /usr/lib a postinst
# and a postrm that call ldconfig; Debian wants libc's ldconfig trigger
# instead, which the library package's triggers file activates. So those two
# scripts, when they are CPack's ldconfig calls and nothing else, are taken
# out of the control member, which is written again in the same order, with
# the same names, modes, owner and time stamps.
set(cpack_ldconfig_script "^#!/bin/sh\n\nset -e\n\nif \\[ \"\\$1\" = \"(configure|remove)\" \\]; then\n\tldconfig\nfi\n$")

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(work "${package}.control")
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}/files")
  execute_process(COMMAND "${CPACK_PERLIN_AR}" x "${package}" control.tar.gz WORKING_DIRECTORY "${work}"
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(
    COMMAND "${CPACK_PERLIN_TAR}" -tzf ../control.tar.gz
    WORKING_DIRECTORY "${work}/files"
    OUTPUT_VARIABLE members
    OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY
  )
  string(REPLACE "\n" ";" members "${members}")
  execute_process(COMMAND "${CPACK_PERLIN_TAR}" -xzpf ../control.tar.gz WORKING_DIRECTORY "${work}/files"
                  COMMAND_ERROR_IS_FATAL ANY)

  set(kept "")
  set(dropped FALSE)
  foreach(member IN LISTS members)
    if(member MATCHES "^\\./(postinst|postrm)$")
      file(READ "${work}/files/${member}" script)
      if(script MATCHES "${cpack_ldconfig_script}")
        if(NOT EXISTS "${work}/files/triggers")
          message(FATAL_ERROR "${package}: CPack calls ldconfig from ${member}, and no triggers file replaces it")
        endif()
        set(dropped TRUE)
        continue()
      endif()
    endif()
    list(APPEND kept "${member}")
  endforeach()

  # The members kept have the modes and time stamps tar restored.
  if(dropped)
    file(REMOVE "${work}/control.tar.gz")
    execute_process(
      COMMAND "${CPACK_PERLIN_TAR}" -c --no-recursion --format=gnu --owner=root:0 --group=root:0
              -f ../control.tar ${kept}
      WORKING_DIRECTORY "${work}/files"
      COMMAND_ERROR_IS_FATAL ANY
    )
    execute_process(COMMAND "${CPACK_PERLIN_GZIP}" -9n control.tar WORKING_DIRECTORY "${work}" COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND "${CPACK_PERLIN_AR}" r "${package}" control.tar.gz WORKING_DIRECTORY "${work}"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE "${work}")
endforeach()
