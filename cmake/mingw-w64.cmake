# Cross-builds the project for 64-bit Windows with Debian's mingw-w64 (tools/install_deps.sh installs it):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The "posix" thread model compilers: std::thread, std::mutex and std::condition_variable sit on winpthread there,
# linked statically into every binary, so the module's worker and clock are the same standard library as on Linux.
# Test programs run under Wine through tools/wine-run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FX_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${FX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${FX_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${FX_MINGW_PREFIX}-objdump CACHE FILEPATH "objdump for Windows binaries")

# Headers and libraries of the target only; programs (cmake, the shell tools) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${FX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run.sh)
