#!/usr/bin/env bash
# Builds the release modules for Linux, Windows and macOS from this tree and writes them, stripped, with their SHA-256
# sums:
#   dist/QelFxThermal-linux-x86_64.so  dist/QelFxThermal-windows-x64.dll  dist/QelFxThermal-macos.zip  dist/SHA256SUMS
# The macOS bundle (arm64 and x86_64 in one binary, the arm64 slice ad-hoc signed by the linker; zipped with
# READ ME FIRST.txt beside it) is cross-built in FX_DIST_BUILD_DIR-macos (-arm64, -x86_64) when the Darwin C headers
# are at FX_DARWIN_SYSROOT (default ../shared/darwin-sysroot beside the project), and checked as the test suite
# checks it; without them it is left out, and the script says so.
# Each is built as the test suite builds it (RelWithDebInfo, the same flags), in build directories of its own
# (FX_DIST_BUILD_DIR, default build-dist, and the same name with -win), without tests or benchmarks; the debug
# information is stripped from the copies in dist/ only.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install_deps.sh demo windows
build=${FX_DIST_BUILD_DIR:-build-dist}
darwin_sysroot=${FX_DARWIN_SYSROOT:-$PWD/../shared/darwin-sysroot}
macos=0
if [ -e "$darwin_sysroot/usr/include/stdio.h" ]; then
  macos=1
  tools/install_deps.sh macos
else
  echo "dist: no Darwin C headers at $darwin_sysroot (set FX_DARWIN_SYSROOT): the macOS bundle is left out"
fi
jobs=$(nproc)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFX_TESTS=OFF -DFX_BENCH=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target QelFxThermal
cmake -S . -B "$build-win" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFX_TESTS=OFF -DFX_BENCH=OFF >/dev/null
cmake --build "$build-win" -j"$jobs" --target QelFxThermal

# The same export and import checks as the test suite's, on what is shipped.
cmake -DMODULE="$build/QelFxThermal.so" -P tests/plugin/check_module_linux.cmake >/dev/null
cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DMODULE="$build-win/QelFxThermal.dll" \
  -P tests/plugin/check_module_windows.cmake >/dev/null

# The bundle's slices are linked without debug information and signed by the linker: shipped as they are.
if [ $macos = 1 ]; then
  FX_DARWIN_SYSROOT="$darwin_sysroot" FX_MACOS_BUILD_DIR="$build-macos" tools/macos/build_bundle.sh "$build-macos" \
    >/dev/null
  tools/macos/check_bundle.py "$build-macos/QelFxThermal.bundle" >/dev/null
fi

mkdir -p dist
rm -f dist/QelFxThermal-linux-x86_64.so dist/QelFxThermal-windows-x64.dll dist/QelFxThermal-macos.zip dist/SHA256SUMS
strip -o dist/QelFxThermal-linux-x86_64.so "$build/QelFxThermal.so"
x86_64-w64-mingw32-strip -o dist/QelFxThermal-windows-x64.dll "$build-win/QelFxThermal.dll"
files=(QelFxThermal-linux-x86_64.so QelFxThermal-windows-x64.dll)
if [ $macos = 1 ]; then
  # -X: no extra file attributes; the archive holds the bundle folder itself, as a Mac unpacks it, and beside it the
  # few steps a user must take (tools/macos/read_me_first.txt), under a name that is read first.
  cp tools/macos/read_me_first.txt "$build-macos/READ ME FIRST.txt"
  (cd "$build-macos" && zip -q -r -X "$OLDPWD/dist/QelFxThermal-macos.zip" QelFxThermal.bundle "READ ME FIRST.txt")
  files+=(QelFxThermal-macos.zip)
fi
(cd dist && sha256sum "${files[@]}" >SHA256SUMS)
ls -l dist
cat dist/SHA256SUMS
