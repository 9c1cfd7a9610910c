# Cross-builds the program and its tests for ARM64 Linux with Debian's
# cross compiler, against the arm64 libraries that Debian's multiarch
# installs beside the machine's own (libfreetype-dev:arm64 and the like):
#   cmake -S . -B build-arm64 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# scripts/test-cross arm64 installs them, builds and tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Libraries in /usr/lib/aarch64-linux-gnu; the headers in /usr/include are
# shared by every architecture. pkg-config for arm64 reads the arm64 .pc files.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for arm64")

# Tests and other built programs run under qemu's user-mode emulator, with
# the arm64 C library of the multiarch installation.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run-under-qemu aarch64 /)
