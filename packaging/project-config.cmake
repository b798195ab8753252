# Read by cpack before it makes the packages, once for each generator. A
# Debian package made without dpkg-shlibdeps would have no Depends, and one
# made from a build without Debian's hardening flags would be unhardened, both
# without a word from CPack; so either stops the packing here, saying why.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(PERLIN_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT PERLIN_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "No dpkg-shlibdeps: the packages would have no Depends. "
                        "Install dpkg-dev, then run cpack again.")
  endif()
  if(NOT CPACK_PERLIN_HARDENING_FLAGS)
    message(FATAL_ERROR "This build has no Debian hardening flags (PERLIN_DEBIAN_HARDENING was off, or "
                        "dpkg-buildflags was missing when it was configured): the packages would be unhardened. "
                        "Install dpkg-dev, configure again with -DPERLIN_DEBIAN_HARDENING=ON (as the release "
                        "preset does), build, then run cpack.")
  endif()
endif()

include("${CPACK_PERLIN_PACKAGING_DIR}/source-date.cmake")
