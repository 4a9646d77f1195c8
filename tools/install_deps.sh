#!/usr/bin/env bash
# Installs, with apt, whatever a pass needs that is missing on a Debian machine:
#   tools/install_deps.sh [GROUP...]      no group: all of them
#   demo      building the module and qelfx-render on Linux (./demo.sh)
#   linux     the Linux test passes: the above, GoogleTest, Google Benchmark, ffmpeg, qemu (the engine's kernels on
#             emulated CPUs), the stb headers, Node with npm (the TFLite and TensorFlow.js oracles), apitrace (the
#             validator's stall checks), Mesa's Vulkan drivers, which no test uses but most desktops have: their driver
#             configuration changes what Mesa's GL driver allocates, and the tests run as on such a machine;
#             glslang-tools (glslangValidator, the second compiler every GLSL program goes through); and ccache,
#             which ./test.sh compiles through (its cache lives in the user's home, outside the clone)
#   windows   the Windows module and its tests: the mingw-w64 cross compiler, GoogleTest's sources and the stb
#             picture headers for the cross build, and Wine on a virtual X server to run the tests (about 1.4 GB)
#   arm64     the arm64 Linux build under emulation: the aarch64 cross compiler, GoogleTest's sources and qemu
#   macos     the macOS bundle cross-built against the Darwin C headers: clang, ld64.lld and the LLVM tools (lipo,
#             nm, otool, objdump, dwarfdump: llvm-14), Debian's libc++ of the same ABI (its headers, and its
#             libraries for the link stubs), the headers of libpng and libjpeg (the check that the host's files
#             compile for macOS), Python (the bundle check) and zip
#   stage     making the stage set anew (tools/stage_set.sh): ImageMagick, Python, Node with npm (the TFLite runtime)
set -euo pipefail
groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(demo linux windows arm64 macos stage)
packages=()
for group in "${groups[@]}"; do
  case $group in
    demo) packages+=(cmake make g++ pkg-config libgl-dev libegl-dev libegl1 libegl-mesa0 libgl1-mesa-dri libgbm1
                     libpng-dev libjpeg-dev) ;;
    linux) packages+=(cmake make g++ pkg-config libgl-dev libegl-dev libegl1 libegl-mesa0 libgl1-mesa-dri libgbm1
                      libpng-dev libjpeg-dev libgtest-dev libgmock-dev libbenchmark-dev ffmpeg qemu-user libstb-dev
                      apitrace apitrace-tracers mesa-vulkan-drivers glslang-tools ccache)
           command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1 || packages+=(nodejs npm) ;;
    windows) packages+=(g++-mingw-w64-x86-64 googletest libstb-dev wine wine64 xvfb xauth) ;;
    arm64) packages+=(g++-aarch64-linux-gnu googletest qemu-user) ;;
    macos) packages+=(cmake make clang-14 lld-14 llvm-14 libc++-14-dev libc++abi-14-dev libc++1-14 libc++abi1-14
                      libpng-dev libjpeg-dev python3 zip) ;;
    stage) packages+=(imagemagick python3)
           command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1 || packages+=(nodejs npm) ;;
    *) echo "install_deps.sh: no group '$group' (demo, linux, windows, arm64, macos, stage)" >&2; exit 2 ;;
  esac
done
missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
