# Cross build for 64-bit ARM Linux from an x86-64 Debian machine:
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=.ci/aarch64-linux-gnu.cmake
# Needs g++-aarch64-linux-gnu; the tests run under qemu-aarch64 (qemu-user),
# with the cross compiler's libraries as the emulated root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Libraries and packages only for the target: the cross compiler's root,
# the multiarch folders of arm64 packages (/usr/lib/aarch64-linux-gnu) and
# any prefix given by CMAKE_PREFIX_PATH; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C library and its loader must come from one place. The loader is the
# cross compiler's (-L); once arm64 packages are installed by multiarch, the
# loader would find their newer libc.so.6 through /etc/ld.so.cache and mix
# the two, and then every fork in the emulated program hangs. So the search
# starts at the cross compiler's libraries; other arm64 libraries (BOINC's)
# still come from /usr/lib/aarch64-linux-gnu.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib)
