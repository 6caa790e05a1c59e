# Cross-building for 64-bit ARM with Debian's aarch64 toolchain and the
# :arm64 multiarch packages (headers under /usr/include, libraries under
# /usr/lib/aarch64-linux-gnu). The binaries run here under qemu-aarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Programs from the build machine, libraries and packages for the target only.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# pkg-config answers for the arm64 packages.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# Test programs (and gtest_discover_tests' listing) run through qemu, with the
# :arm64 packages' own dynamic loader and libraries at their usual paths ("-L /"),
# as on a 64-bit ARM machine. Not the cross compiler's copies under
# /usr/aarch64-linux-gnu: that loader finds the C library through the loader
# cache, which names the :arm64 package's, and when the two packages' versions
# differ their private layout differs too (fork in the emulated program then
# loops for ever walking the thread stack list).
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-aarch64 -L /)
