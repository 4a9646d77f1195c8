#!/usr/bin/env bash
# Installs what is missing, builds the plugin and its render tool, and renders the demo pictures:
#   out/thermal.png          the bundled sample with the default look
#   out/body-heat.png        the person hot over a cooler room ("Heat Map" People = Hot, Rainbow palette)
#   out/body-heat.mask.png   the person mask behind it, with the person box and head circle
#   out/palettes.png         the sample in each of the six palettes, side by side, labelled
set -euo pipefail
cd "$(dirname "$0")"
# Only what the demo needs: the compiler, CMake, Mesa's EGL and GL, libpng and libjpeg (not the test passes' tools).
tools/install_deps.sh demo
# Without tests or benchmarks (./test.sh turns them on again in the same build directory).
build=${FX_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFX_TESTS=OFF -DFX_BENCH=OFF >/dev/null
cmake --build "$build" --target QelFxThermal qelfx-render -j"$(nproc)"
mkdir -p out
# Two seconds of frames in real time, so that the person analysis (which runs behind the frames) has settled.
"$build/qelfx-render" --frames 60 --out out/thermal.png
"$build/qelfx-render" --frames 60 --set Palette=Rainbow --set "Heat Map=People = Hot" --debug --out out/body-heat.png
"$build/qelfx-render" --palettes --size 384x384 --frames 45 --out out/palettes.png
echo "pictures: $PWD/out/thermal.png, $PWD/out/body-heat.png (and its mask, body-heat.mask.png), $PWD/out/palettes.png"
