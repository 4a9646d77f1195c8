#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Exits non-zero on any failure.
#   FX_BUILD_DIR   build directory (default build); the sanitizer pass uses FX_BUILD_DIR-asan
#   FX_NO_ASAN=1   skip the AddressSanitizer pass; FX_NO_TSAN=1 skip the ThreadSanitizer pass
#   FX_NO_WINDOWS=1  skip the Windows pass (the module cross-built in FX_BUILD_DIR-win and tested under Wine)
#   FX_NO_ARM64=1    skip the arm64 pass (the module cross-built in FX_BUILD_DIR-arm64 and tested under qemu-aarch64)
#   FX_NO_CCACHE=1   compile without ccache (by default every pass compiles through it: a second run on the same
#                    machine, CI's included, recompiles only what changed; the cache is ccache's own, in the home)
#   FX_NO_MACOS=1    skip the macOS bundle pass (cross-built in FX_BUILD_DIR-macos when the Darwin C headers are at
#                    FX_DARWIN_SYSROOT, default ../shared/darwin-sysroot beside the project)
# On a Mac, tools/macos/test_mac.sh runs instead: the suite built and run natively.
set -euo pipefail
cd "$(dirname "$0")"
[ "$(uname -s)" = Darwin ] && exec tools/macos/test_mac.sh

# The time of every step, by pass: "timed PASS STEP COMMAND..." runs the command and adds its seconds to the pass's
# column for that step (setup: installs and downloads; build: configure and compile; test: running tests and checks).
# The table is printed at the end, also when a step fails.
declare -A seconds=()
passes=()
timed() {
  local pass=$1 step=$2 start rc=0
  shift 2
  [[ " ${passes[*]} " == *" $pass "* ]] || passes+=("$pass")
  start=$(date +%s)
  "$@" || rc=$?
  seconds[$pass.$step]=$(( ${seconds[$pass.$step]:-0} + $(date +%s) - start ))
  return $rc
}
print_times() {
  local pass step total=0 row
  printf '\n%-10s %8s %8s %8s %8s\n' pass setup build test total
  for pass in "${passes[@]}"; do
    row=0
    for step in setup build test; do row=$(( row + ${seconds[$pass.$step]:-0} )); done
    total=$(( total + row ))
    printf '%-10s %7ss %7ss %7ss %7ss\n' "$pass" "${seconds[$pass.setup]:-0}" "${seconds[$pass.build]:-0}" \
      "${seconds[$pass.test]:-0}" "$row"
  done
  printf '%-10s %35ss (%d min %d s)\n' all "$total" $(( total / 60 )) $(( total % 60 ))
}
trap print_times EXIT

# Each pass installs what it needs.
timed linux setup tools/install_deps.sh linux
build=${FX_BUILD_DIR:-build}
jobs=$(nproc)
# The compiler launcher goes to every configuration through CMake's environment variables.
if [ "${FX_NO_CCACHE:-0}" != 1 ] && command -v ccache >/dev/null 2>&1; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
else
  unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
  export CCACHE_DISABLE=1  # the macOS build script picks ccache up by itself
fi
timed linux build cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFX_TESTS=ON -DFX_BENCH=ON >/dev/null
timed linux build cmake --build "$build" -j"$jobs"
# The published models and the TFLite runtime, for the conversion check and the engine's oracle tests.
timed linux setup tools/fetch_models.sh "$build/npm" --runtime >/dev/null
timed linux test ctest --test-dir "$build" --output-on-failure -j"$jobs"

# The real module once more, built with AddressSanitizer and UndefinedBehaviorSanitizer and driven by the headless
# host exactly as above, and validated by qelfx-validate at the top level: what a host would crash on shows up here as
# a failure.
if [ "${FX_NO_ASAN:-0}" != 1 ]; then
  asan="$build-asan"
  timed asan build cmake -S . -B "$asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFX_SANITIZE=address,undefined \
    -DFX_BENCH=OFF >/dev/null
  timed asan build cmake --build "$asan" -j"$jobs" --target fx_e2e_tests
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    timed asan test ctest --test-dir "$asan" --output-on-failure -j"$jobs" -L e2e
fi

# The threads once more under ThreadSanitizer: the log queue, the subject's worker hand-off and read-back ring, the
# instance lifecycle through the real module, and qelfx-validate's run of it. Mesa's software driver synchronises its own threads in ways TSan
# cannot see; tests/sanitizers/tsan.supp names it, and nothing else.
if [ "${FX_NO_TSAN:-0}" != 1 ]; then
  tsan="$build-tsan"
  timed tsan build cmake -S . -B "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFX_SANITIZE=thread -DFX_BENCH=OFF >/dev/null
  timed tsan build cmake --build "$tsan" -j"$jobs" --target fx_tsan_tests
  TSAN_OPTIONS="halt_on_error=1:suppressions=$PWD/tests/sanitizers/tsan.supp" \
    timed tsan test ctest --test-dir "$tsan" --output-on-failure -j"$jobs" -L tsan
fi

# The Windows module and its tests, cross-built with mingw-w64 and run under Wine on one virtual X server and one
# persistent wineserver for the whole pass (the Wine prefix, made on first use, lives in the build directory):
# the end-to-end suite against QelFxThermal.dll through the WGL host, the engine and the rest of the portable suite.
if [ "${FX_NO_WINDOWS:-0}" != 1 ]; then
  timed windows setup tools/install_deps.sh windows
  win="$build-win"
  timed windows build cmake -S . -B "$win" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  timed windows build cmake --build "$win" -j"$jobs"
  export FX_WINEPREFIX="$PWD/$win/wine-prefix"
  xvfb_pid=""
  stop_windows_session() {
    WINEPREFIX="$FX_WINEPREFIX" wineserver -k 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  }
  trap 'stop_windows_session; print_times' EXIT
  # Xvfb picks a free display itself and writes its number to the descriptor given.
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$display_file")"
  rm -f "$display_file"
  # The prefix first, on a wineserver of its own (a persistent one started on an empty prefix hangs the first
  # program after it); then the one that serves every test.
  timed windows setup tools/wine-run.sh --prepare
  WINEPREFIX="$FX_WINEPREFIX" timed windows setup wineserver -w
  WINEPREFIX="$FX_WINEPREFIX" wineserver -p
  timed windows test ctest --test-dir "$win" --output-on-failure -j"$jobs"
  stop_windows_session
  trap print_times EXIT
fi

# The macOS bundle, cross-built for arm64 and x86_64 against the Darwin C headers and checked without a Mac: the link
# stubs refuse what macOS lacks; the bundle has the two slices, each exporting exactly the two entry points and
# loading libSystem and libc++ only, each with a UUID, unwind information an exception can pass and libc++ imports
# the oldest macOS it claims exports, the arm64 one signed with page hashes that match it; Info.plist reads back.
if [ "${FX_NO_MACOS:-0}" != 1 ]; then
  darwin_sysroot=${FX_DARWIN_SYSROOT:-$PWD/../shared/darwin-sysroot}
  if [ -e "$darwin_sysroot/usr/include/stdio.h" ]; then
    timed macos setup tools/install_deps.sh macos
    FX_DARWIN_SYSROOT="$darwin_sysroot" FX_MACOS_BUILD_DIR="$build-macos" \
      timed macos build tools/macos/build_bundle.sh "$build-macos" >/dev/null
    timed macos test tools/macos/test_bundle.sh --built "$build-macos"
  else
    echo "macOS bundle pass skipped: no Darwin C headers at $darwin_sysroot (set FX_DARWIN_SYSROOT)"
  fi
fi

# The arm64 module and what proves its code, cross-built with aarch64-linux-gnu-g++ against an image of Debian's
# arm64 packages unpacked into the build directory (tools/arm64_sysroot.sh; nothing installed), and run under
# qemu-aarch64, one CTest test per binary (label "arm64", tests/CMakeLists.txt): the NEON table against the scalar
# reference, no fused multiply-add in the engine's object code, the analysis on the real networks, the end-to-end
# suite against the arm64 module through the headless host; then the sample rendered by qelfx-render for arm64
# against the x86 render.
if [ "${FX_NO_ARM64:-0}" != 1 ]; then
  timed arm64 setup tools/install_deps.sh arm64
  arm="$build-arm64"
  timed arm64 setup tools/arm64_sysroot.sh "$arm/sysroot"
  timed arm64 build cmake -S . -B "$arm" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFX_BENCH=OFF >/dev/null
  timed arm64 build cmake --build "$arm" -j"$jobs" --target fx_arm64_tests
  # The TFLite runtime the face test compares with runs in node, natively: the one the x86 pass fetched.
  ln -sfn "$(cd "$build" && pwd)/npm" "$arm/npm"
  # llvmpipe compiles each shader with LLVM, which under emulation takes seconds; its disk cache, kept in the build
  # directory, lets each shader be compiled once for the whole pass.
  export MESA_SHADER_CACHE_DIR="$(cd "$arm" && pwd)/mesa-shader-cache"
  timed arm64 test ctest --test-dir "$arm" --output-on-failure -j"$jobs" -L arm64
  timed arm64 test tools/arm64_render_check.sh "$build" "$arm"
fi
