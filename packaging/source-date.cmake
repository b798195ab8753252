# Included by project-config.cmake before cpack makes the packages: unless
# the environment sets SOURCE_DATE_EPOCH, the packages' time stamps are those
# of the last commit, so that one commit gives the same bytes whenever and
# wherever it is packed.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND CPACK_PERLIN_GIT)
  execute_process(
    COMMAND "${CPACK_PERLIN_GIT}" -C "${CPACK_PERLIN_SOURCE_DIR}" log -1 --format=%ct
    OUTPUT_VARIABLE commit_time
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE git_failed
    ERROR_QUIET
  )
  if(NOT git_failed AND commit_time MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
  else()
    message(WARNING "No commit time from git: the package carries the time it was made")
  endif()
endif()
