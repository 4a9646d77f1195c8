# Cross-builds one architecture of the macOS module with Debian's clang 14 and ld64.lld 14:
#   cmake -S . -B build-macos-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/macos-cross.cmake -DFX_MACOS_ARCH=arm64
#   FX_MACOS_ARCH      arm64 (macOS 11 and later) or x86_64 (macOS 10.14 and later: the engine's aligned
#                      operator new is in the system's C++ library from 10.14)
#   FX_DARWIN_SYSROOT  the Darwin C headers (default ../shared/darwin-sysroot beside the project). They stay outside
#                      the project: the build only reads them.
# The link goes against stubs of libSystem and libc++ (and of the OpenGL and CoreFoundation frameworks, which only
# the checks of the host and its tools link) that tools/macos/make_stubs.sh writes into the build
# directory from the system's side (the sysroot's declarations, Debian's libc++ of the same ABI), so a symbol macOS
# does not have fails the link. tools/macos/build_bundle.sh builds both architectures and makes the bundle.
set(CMAKE_SYSTEM_NAME Darwin)
if(NOT FX_MACOS_ARCH)
  set(FX_MACOS_ARCH arm64)
endif()
if(NOT FX_DARWIN_SYSROOT)
  get_filename_component(FX_DARWIN_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../../shared/darwin-sysroot ABSOLUTE)
endif()
if(NOT EXISTS ${FX_DARWIN_SYSROOT}/usr/include/stdio.h)
  message(FATAL_ERROR "no Darwin C headers at ${FX_DARWIN_SYSROOT} (set FX_DARWIN_SYSROOT)")
endif()
if(FX_MACOS_ARCH STREQUAL arm64)
  set(FX_MACOS_MIN 11.0)
elseif(FX_MACOS_ARCH STREQUAL x86_64)
  set(FX_MACOS_MIN 10.14)
else()
  message(FATAL_ERROR "FX_MACOS_ARCH is arm64 or x86_64, not ${FX_MACOS_ARCH}")
endif()
set(CMAKE_SYSTEM_PROCESSOR ${FX_MACOS_ARCH})
set(CMAKE_OSX_ARCHITECTURES ${FX_MACOS_ARCH})
set(CMAKE_OSX_DEPLOYMENT_TARGET ${FX_MACOS_MIN})
set(CMAKE_OSX_SYSROOT ${FX_DARWIN_SYSROOT})

set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET ${FX_MACOS_ARCH}-apple-macos${FX_MACOS_MIN})
set(CMAKE_CXX_COMPILER_TARGET ${FX_MACOS_ARCH}-apple-macos${FX_MACOS_MIN})
set(CMAKE_LIPO llvm-lipo-14 CACHE FILEPATH "lipo for Mach-O")
set(CMAKE_INSTALL_NAME_TOOL "" CACHE FILEPATH "none: editing a signed binary breaks its signature")
set(FX_LLVM_NM llvm-nm-14 CACHE FILEPATH "nm for Mach-O")
set(FX_LLVM_OTOOL llvm-otool-14 CACHE FILEPATH "otool for Mach-O")

# The stubs, the stand-ins for the few headers the sysroot lacks, and the Khronos GL headers (which the sysroot, as
# any macOS system, does not have in this form) on an include path of their own. Made once per build directory; the
# compiler checks CMake runs in directories of their own use the same ones.
if(NOT FX_MACOS_STUBS)
  set(FX_MACOS_STUBS ${CMAKE_BINARY_DIR}/macos-stubs)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES FX_MACOS_ARCH FX_DARWIN_SYSROOT FX_MACOS_STUBS)
set(FX_MACOS_MAKE_STUBS ${CMAKE_CURRENT_LIST_DIR}/../tools/macos/make_stubs.sh)
set(made_for "")
if(EXISTS ${FX_MACOS_STUBS}/made-for)
  file(READ ${FX_MACOS_STUBS}/made-for made_for)
endif()
if(NOT made_for STREQUAL "${FX_MACOS_ARCH} ${FX_MACOS_MIN} ${FX_DARWIN_SYSROOT}"
   OR "${FX_MACOS_MAKE_STUBS}" IS_NEWER_THAN ${FX_MACOS_STUBS}/made-for
   OR "${CMAKE_CURRENT_LIST_DIR}/../tools/macos/darwin-extra/spawn.h" IS_NEWER_THAN ${FX_MACOS_STUBS}/made-for
   OR "${CMAKE_CURRENT_LIST_DIR}/../tools/macos/darwin-extra/OpenGL/OpenGL.h" IS_NEWER_THAN ${FX_MACOS_STUBS}/made-for
   OR "${CMAKE_CURRENT_LIST_DIR}/../tools/macos/darwin-extra/CoreFoundation/CoreFoundation.h"
      IS_NEWER_THAN ${FX_MACOS_STUBS}/made-for)
  execute_process(
    COMMAND ${FX_MACOS_MAKE_STUBS} ${FX_MACOS_ARCH} ${FX_MACOS_MIN}
            ${FX_DARWIN_SYSROOT} ${FX_MACOS_STUBS}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "tools/macos/make_stubs.sh failed")
  endif()
  file(MAKE_DIRECTORY ${FX_MACOS_STUBS}/khronos)
  file(REMOVE ${FX_MACOS_STUBS}/khronos/GL ${FX_MACOS_STUBS}/khronos/KHR)
  file(CREATE_LINK /usr/include/GL ${FX_MACOS_STUBS}/khronos/GL SYMBOLIC)
  file(CREATE_LINK /usr/include/KHR ${FX_MACOS_STUBS}/khronos/KHR SYMBOLIC)
  file(WRITE ${FX_MACOS_STUBS}/made-for "${FX_MACOS_ARCH} ${FX_MACOS_MIN} ${FX_DARWIN_SYSROOT}")
endif()

# XNU_PLATFORM_MacOSX picks macOS's symbol names in sys/cdefs.h, as a full system's headers have it resolved.
# libc++'s headers are Debian's (libc++-14-dev), the same ABI as macOS's libc++.
set(FX_MACOS_FLAGS "-DXNU_PLATFORM_MacOSX -idirafter ${FX_MACOS_STUBS}/include -isystem ${FX_MACOS_STUBS}/khronos")
set(CMAKE_C_FLAGS_INIT "${FX_MACOS_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${FX_MACOS_FLAGS} -stdlib++-isystem /usr/lib/llvm-14/include/c++/v1")
set(FX_MACOS_LINK "-fuse-ld=lld -nostdlib++ -L${FX_MACOS_STUBS} -F${FX_MACOS_STUBS}/frameworks -lc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${FX_MACOS_LINK}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${FX_MACOS_LINK}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${FX_MACOS_LINK}")

# Headers and libraries of the target only (there are none beyond the sysroot); programs from the build machine.
set(CMAKE_FIND_ROOT_PATH ${FX_DARWIN_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
