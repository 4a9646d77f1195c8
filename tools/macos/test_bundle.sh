#!/usr/bin/env bash
# ./test.sh's macOS pass on Linux: cross-builds QelFxThermal.bundle (tools/macos/build_bundle.sh, which also compiles
# every file of the host library and the render tool for macOS and links their system files: the targets
# fx_macos_platform_check and fx_macos_host_compile) and checks what can be checked without a Mac: that the link
# stubs refuse what macOS lacks (tools/macos/check_stubs.sh), and the bundle's slices, exports, loaded libraries,
# UUIDs, unwind information, libc++ imports against the oldest macOS's libc++, signature and Info.plist
# (tools/macos/check_bundle.py, and tests/plugin/check_module_macos.cmake on each slice as it was linked); and that
# the bundle check refuses a copy of the bundle with one fault put in (tools/macos/check_bundle_faults.py).
#   tools/macos/test_bundle.sh BUILD_DIR          builds in BUILD_DIR-arm64 and BUILD_DIR-x86_64, the bundle in BUILD_DIR
#   tools/macos/test_bundle.sh --built BUILD_DIR  checks what tools/macos/build_bundle.sh BUILD_DIR (with
#                                                 FX_MACOS_BUILD_DIR=BUILD_DIR) has built there
set -euo pipefail
built=0
[ "${1:-}" = --built ] && { built=1; shift; }
[ $# -eq 1 ] || { echo "usage: $0 [--built] BUILD_DIR" >&2; exit 2; }
cd "$(dirname "$0")/../.."
build=$1
[ $built = 1 ] || FX_MACOS_BUILD_DIR="$build" tools/macos/build_bundle.sh "$build" >/dev/null
tools/macos/check_stubs.sh arm64 11.0 "$build-arm64/macos-stubs"
tools/macos/check_stubs.sh x86_64 10.14 "$build-x86_64/macos-stubs"
for arch in arm64 x86_64; do
  cmake -DMODULE="$build-$arch/QelFxThermal.so" -DNM=llvm-nm-14 -DOTOOL=llvm-otool-14 \
    -P tests/plugin/check_module_macos.cmake
done
tools/macos/check_bundle.py "$build/QelFxThermal.bundle"
tools/macos/check_bundle_faults.py "$build/QelFxThermal.bundle"
