# Cross-builds the Windows program (x86-64) with Debian's mingw-w64 compilers,
# the flavour with POSIX threads, whose C++ runtime has std::thread and
# std::mutex:
#   cmake -S . -B build-windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CYCLECHECK_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CYCLECHECK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CYCLECHECK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${CYCLECHECK_MINGW_TRIPLET}-windres)

# Libraries and headers come from the cross tree only (zlib's among them);
# the build machine's programs are still found on its own path.
set(CMAKE_FIND_ROOT_PATH /usr/${CYCLECHECK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and other built programs run under wine, each build folder with a
# wine prefix of its own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run-under-wine)
