#!/usr/bin/env bash
# Builds the release modules for Linux and Windows from this tree and writes them, stripped, with their SHA-256 sums:
#   dist/QelFxThermal-linux-x86_64.so  dist/QelFxThermal-windows-x64.dll  dist/SHA256SUMS
# Each is built as the test suite builds it (RelWithDebInfo, the same flags), in build directories of its own
# (FX_DIST_BUILD_DIR, default build-dist, and the same name with -win), without tests or benchmarks; the debug
# information is stripped from the copies in dist/ only.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install_deps.sh
build=${FX_DIST_BUILD_DIR:-build-dist}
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

mkdir -p dist
rm -f dist/QelFxThermal-linux-x86_64.so dist/QelFxThermal-windows-x64.dll dist/SHA256SUMS
strip -o dist/QelFxThermal-linux-x86_64.so "$build/QelFxThermal.so"
x86_64-w64-mingw32-strip -o dist/QelFxThermal-windows-x64.dll "$build-win/QelFxThermal.dll"
(cd dist && sha256sum QelFxThermal-linux-x86_64.so QelFxThermal-windows-x64.dll >SHA256SUMS)
ls -l dist
cat dist/SHA256SUMS
