#!/usr/bin/env bash
# ./test.sh on a Mac (it hands over to this script there): builds with CMake and the Xcode command-line tools and
# runs the test suite natively, the end-to-end tests through the headless host's CGL context on the Mac's own
# OpenGL 4.1. Needs bash 4 or later, coreutils, cmake, googletest, libpng, jpeg-turbo, node and ffmpeg (with
# ffprobe: the render tool's video tests), from Homebrew where the machine lacks them; and the stb headers' folder in
# FX_STB_INCLUDE_DIR (the picture test writes its JPEG inputs with stb's encoder). Not here:
# the sanitizer passes, the validator (it meters its child processes through /proc), the Windows and Linux cross
# passes, the benchmarks.
#   FX_BUILD_DIR   build directory (default build)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${FX_BUILD_DIR:-build}
jobs=$(sysctl -n hw.ncpu)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFX_TESTS=ON -DFX_BENCH=OFF \
  ${FX_STB_INCLUDE_DIR:+-DFX_STB_INCLUDE_DIR="$FX_STB_INCLUDE_DIR"} >/dev/null
cmake --build "$build" -j"$jobs"
# The published models and the TFLite runtime, for the conversion check and the engine's oracle tests.
tools/fetch_models.sh "$build/npm" --runtime >/dev/null
ctest --test-dir "$build" --output-on-failure -j"$jobs"
"$build/qelfx-render" --frames 3 --fast --quiet --out "$build/render-still.png"
