# perlin_install_without_comment(TARGET DESTINATION COMPONENT): a stripped
# install, as the Debian packages' is, drops the binary's comment section too,
# as Debian's own packages do: it only names the compilers of the binary and
# of the C library's start-up files. DESTINATION as install() takes it.
function(perlin_install_without_comment target destination component)
  if(NOT CMAKE_OBJCOPY OR WIN32)
    return()
  endif()
  set(installed "\${CMAKE_INSTALL_PREFIX}/${destination}")
  if(IS_ABSOLUTE "${destination}")
    set(installed "${destination}")
  endif()
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(
        COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                \"\$ENV{DESTDIR}${installed}/$<TARGET_FILE_NAME:${target}>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()"
    COMPONENT ${component})
endfunction()
