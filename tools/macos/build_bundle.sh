#!/usr/bin/env bash
# Cross-builds the macOS module for arm64 and x86_64 and makes QelFxThermal.bundle of them:
#   tools/macos/build_bundle.sh OUT_DIR      writes OUT_DIR/QelFxThermal.bundle
#     Contents/Info.plist             the bundle's identity, version and minimum system
#     Contents/MacOS/QelFxThermal     one universal binary: the two slices as the linker wrote them (the arm64 one
#                                     carries the linker's ad-hoc signature; nothing edits a slice afterwards, which
#                                     would break it)
# Each architecture is built in a directory of its own, FX_MACOS_BUILD_DIR-arm64 and -x86_64 (default build-macos),
# against the Darwin C headers at FX_DARWIN_SYSROOT (default ../shared/darwin-sysroot beside the project).
set -euo pipefail
# The compiler adds these to every command line; they name this machine's own folders, never the Mac's.
unset LIBRARY_PATH CPATH C_INCLUDE_PATH CPLUS_INCLUDE_PATH
[ $# -eq 1 ] || { echo "usage: $0 OUT_DIR" >&2; exit 2; }
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$1
sysroot=${FX_DARWIN_SYSROOT:-$root/../shared/darwin-sysroot}
build=${FX_MACOS_BUILD_DIR:-build-macos}
jobs=${FX_JOBS:-$(nproc)}
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

slices=()
for arch in arm64 x86_64; do
  dir="$build-$arch"
  cmake -S "$root" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/macos-cross.cmake" -DFX_MACOS_ARCH="$arch" \
    -DFX_DARWIN_SYSROOT="$sysroot" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "${launcher[@]}" >/dev/null
  cmake --build "$dir" -j"$jobs" --target QelFxThermal fx_macos_platform_check fx_macos_host_compile \
    qelfx-cf-load
  slices+=("$dir/QelFxThermal.so")
done

bundle="$out/QelFxThermal.bundle"
rm -rf "$bundle"
mkdir -p "$bundle/Contents/MacOS"
cp "$build-arm64/Info.plist" "$bundle/Contents/Info.plist"
"${FX_LIPO:-llvm-lipo-14}" -create "${slices[@]}" -output "$bundle/Contents/MacOS/QelFxThermal"
echo "$bundle"
