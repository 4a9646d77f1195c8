#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Exits non-zero on any failure.
#   FX_BUILD_DIR   build directory (default build); the sanitizer pass uses FX_BUILD_DIR-asan
#   FX_NO_ASAN=1   skip the AddressSanitizer pass; FX_NO_TSAN=1 skip the ThreadSanitizer pass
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
# host exactly as above, and validated by qelfx-validate at the top level: what a host would crash on shows up here as
# a failure.
if [ "${FX_NO_ASAN:-0}" != 1 ]; then
  asan="$build-asan"
  cmake -S . -B "$asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFX_SANITIZE=address,undefined -DFX_BENCH=OFF >/dev/null
  cmake --build "$asan" -j"$jobs" --target fx_e2e_tests
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --test-dir "$asan" --output-on-failure -j"$jobs" -L e2e
fi

# The threads once more under ThreadSanitizer: the log queue, the subject's worker hand-off and read-back ring, the
# instance lifecycle through the real module, and qelfx-validate's run of it. Mesa's software driver synchronises its own threads in ways TSan
# cannot see; tests/sanitizers/tsan.supp names it, and nothing else.
if [ "${FX_NO_TSAN:-0}" != 1 ]; then
  tsan="$build-tsan"
  cmake -S . -B "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFX_SANITIZE=thread -DFX_BENCH=OFF >/dev/null
  cmake --build "$tsan" -j"$jobs" --target fx_tsan_tests
  TSAN_OPTIONS="halt_on_error=1:suppressions=$PWD/tests/sanitizers/tsan.supp" \
    ctest --test-dir "$tsan" --output-on-failure -j"$jobs" -L tsan
fi
