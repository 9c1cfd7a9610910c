# Run by CPack once the files of a package are staged, before it packs them.
# For the Debian package: compresses the manual pages and the changelog, as
# Debian expects them (gzip -9n: no name, no time stamp, so the package is the
# same from build to build), and tells dpkg-shlibdeps, which CPack runs next,
# the package's architecture, so that a cross build's program is matched with
# the target's libraries (in /usr/lib/<target>, read with <target>-objdump).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man[1-9]/*")
list(FILTER pages EXCLUDE REGEX "\\.gz$")
file(GLOB changelogs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/*/changelog")
foreach(file IN LISTS pages changelogs)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot compress ${file}")
  endif()
endforeach()
if(CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  set(ENV{DEB_HOST_ARCH} "${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}")
endif()
