# Cross-builds the project for arm64 Linux with Debian's aarch64-linux-gnu-g++ (tools/install_deps.sh arm64 installs
# it and qemu-user), against the arm64 image tools/arm64_sysroot.sh makes:
#   tools/arm64_sysroot.sh build-arm64/sysroot
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# FX_ARM64_SYSROOT names the image's directory (default: sysroot in the build directory). The compiler keeps its own
# C library headers and link scripts; the image adds Mesa, EGL, GL, libpng and libjpeg with their headers, and the
# arm64 runtime that test programs run on under qemu-aarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_OBJDUMP aarch64-linux-gnu-objdump CACHE FILEPATH "objdump for arm64 binaries")

set(FX_ARM64_SYSROOT "${CMAKE_BINARY_DIR}/sysroot" CACHE PATH "arm64 image made by tools/arm64_sysroot.sh")
# Compiler checks run in projects of their own, with build directories of their own: they get the same image.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES FX_ARM64_SYSROOT)
set(root "${FX_ARM64_SYSROOT}/root")
if(NOT EXISTS "${root}/.complete")
  message(FATAL_ERROR "no arm64 image in ${FX_ARM64_SYSROOT}: run tools/arm64_sysroot.sh ${FX_ARM64_SYSROOT}")
endif()

# Headers and libraries from the image (and the compiler's own); programs (cmake, the shell tools) from the build
# machine.
set(CMAKE_FIND_ROOT_PATH "${root}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Architecture-specific headers (libjpeg's jconfig.h) sit in the multiarch folder, which only the native compiler
# searches by itself.
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES "${root}/usr/include/aarch64-linux-gnu")
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES "${root}/usr/include/aarch64-linux-gnu")
# The libraries' own dependencies (libEGL's libGLdispatch and so on) are found at link time in the image.
set(link "-Wl,-rpath-link,${root}/usr/lib/aarch64-linux-gnu:${root}/lib/aarch64-linux-gnu")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${link}")

# pkg-config (EGL) reads the image's .pc files and prefixes their paths with the image.
set(ENV{PKG_CONFIG_LIBDIR} "${root}/usr/lib/aarch64-linux-gnu/pkgconfig:${root}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${root}")
set(ENV{PKG_CONFIG_PATH} "")

# Test programs run under user-mode emulation, with the image as their root for the dynamic loader, the libraries
# and Mesa's driver files.
find_program(FX_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${FX_QEMU_AARCH64};-L;${root}")
