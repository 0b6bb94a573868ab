# Cross-builds for arm64 (aarch64-linux-gnu), the phones' processor, on a Debian
# x86-64 machine, and runs what the build made under qemu. The arm64 forms of
# the libraries are Debian's multiarch packages (scripts/packages-arm64.txt):
# their files sit in /usr/lib/aarch64-linux-gnu beside the host's, with the
# shared headers in /usr/include, so no separate system root is needed.
#
# The compiler is clang, as for every preset: GCC 12 miscompiles a lambda made
# inside a co_await (README). Clang finds the C++ library and start files of
# Debian's GNU cross toolchain (crossbuild-essential-arm64) and links with its
# aarch64-linux-gnu-ld.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)

# Libraries and headers for the target; programs the build runs (protoc,
# javac, xvfb-run) are the host's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# pkg-config reads the arm64 packages' files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# ctest runs every test program through the emulator, and GoogleTest's
# discovery lists the tests through it. A program that a test starts as a
# child is run by the kernel through the same emulator, once scripts/test
# arm64 has registered it for arm64 executables (binfmt_misc).
find_program(KESTREL_QEMU_AARCH64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KESTREL_QEMU_AARCH64})
