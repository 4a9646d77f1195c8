#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
tools/install_deps.sh
build=${FX_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"
# The published models and the TFLite runtime, for the conversion check and the engine's oracle tests.
tools/fetch_models.sh "$build/npm" --runtime >/dev/null
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
