# Cross-building for arm64 (Raspberry Pi and other arm64 print servers) on a
# Debian machine with crossbuild-essential-arm64 and the arm64 -dev packages
# installed beside its own (dpkg --add-architecture arm64):
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm64.cmake
# Test programs run under qemu-user when it is installed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Debian's multiarch folders: libraries and their CMake files under
# /usr/lib/aarch64-linux-gnu, headers shared in /usr/include.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
find_program(QVPDF_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static)
if(QVPDF_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QVPDF_QEMU_AARCH64})
endif()
# The package's architecture, as dpkg names it.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
