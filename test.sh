#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Exits non-zero on any failure.
#   FX_BUILD_DIR   build directory (default build); the sanitizer pass uses FX_BUILD_DIR-asan
#   FX_NO_ASAN=1   skip the sanitizer pass
set -euo pipefail
cd "$(dirname "$0")"
tools/install_deps.sh
build=${FX_BUILD_DIR:-build}
jobs=$(nproc)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs"
# The published models and the TFLite runtime, for the conversion check and the engine's oracle tests.
tools/fetch_models.sh "$build/npm" --runtime >/dev/null
ctest --test-dir "$build" --output-on-failure -j"$jobs"

# The real module once more, built with AddressSanitizer and UndefinedBehaviorSanitizer and driven by the headless
# host exactly as above: what a host would crash on shows up here as a failure.
if [ "${FX_NO_ASAN:-0}" != 1 ]; then
  asan="$build-asan"
  cmake -S . -B "$asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFX_SANITIZE=address,undefined -DFX_BENCH=OFF >/dev/null
  cmake --build "$asan" -j"$jobs" --target fx_e2e_tests
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --test-dir "$asan" --output-on-failure -j"$jobs" -L e2e
fi
