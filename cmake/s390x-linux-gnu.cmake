# Cross-builds the program and its tests for IBM Z (s390x, big-endian) with
# Debian's cross compiler, against libraries unpacked from Debian's s390x
# packages into a folder of their own, the sysroot:
#   cmake -S . -B build-s390x -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake \
#         -DCYCLECHECK_SYSROOT=$PWD/build-s390x/sysroot
# scripts/test-cross s390x makes the sysroot, builds and tests. The C and C++
# runtimes are the cross compiler's own (/usr/s390x-linux-gnu), so the sysroot
# is not the compiler's: it only adds libraries and headers.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE s390x-linux-gnu)

if(NOT CYCLECHECK_SYSROOT)
  message(FATAL_ERROR "CYCLECHECK_SYSROOT must name the folder the s390x packages are unpacked in")
endif()
# Compiler checks run in projects of their own, which need it too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CYCLECHECK_SYSROOT)
set(CYCLECHECK_SYSROOT_LIBRARIES
    ${CYCLECHECK_SYSROOT}/lib/s390x-linux-gnu ${CYCLECHECK_SYSROOT}/usr/lib/s390x-linux-gnu)

# pkg-config reads the sysroot's .pc files and puts the sysroot before the
# folders they name.
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${CYCLECHECK_SYSROOT})
set(ENV{PKG_CONFIG_LIBDIR}
    ${CYCLECHECK_SYSROOT}/usr/lib/s390x-linux-gnu/pkgconfig:${CYCLECHECK_SYSROOT}/usr/share/pkgconfig)
# CMake's own searches (GoogleTest's package, libpng) look in the sysroot and
# the cross compiler's folder only; the build machine's programs are still
# found on its own path.
set(CMAKE_FIND_ROOT_PATH ${CYCLECHECK_SYSROOT} /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The linker looks there for the libraries that the sysroot's libraries
# need in turn (FreeType's zlib, libpng and brotli).
foreach(folder ${CYCLECHECK_SYSROOT_LIBRARIES})
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -L${folder} -Wl,-rpath-link,${folder}")
endforeach()

# Tests and other built programs run under qemu's user-mode emulator, with
# the cross compiler's C library and the sysroot's libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run-under-qemu s390x
                                  ${CYCLECHECK_SYSROOT})
