#!/usr/bin/env bash
# Checks a QelFxThermal.bundle on a Mac, as it is: the one a build on this Mac laid out (build/QelFxThermal.bundle,
# one slice) or the universal one from a release zip (tools/macos/build_bundle.sh, cross-built on Linux):
#   tools/macos/check_on_mac.sh BUNDLE [BUILD_DIR]
#     1. lipo -info of the executable, and which of its slices this Mac can run: arm64 natively on Apple Silicon,
#        x86_64 there through Rosetta when it is installed, x86_64 only on an Intel Mac
#     2. codesign -dvvv of the bundle, and codesign --verify --strict: reported, never a failure (the bundle is not
#        sealed; only the arm64 slice carries the linker's ad-hoc signature: README.md, "Installing it in a host")
#   then for each slice this Mac can run:
#     3. the bundle loaded through CoreFoundation as bundle-loading hosts load it (tools/macos/cf_load_bundle.cpp,
#        compiled here for both architectures with the Xcode command-line tools): its name and id from plugMain's info
#        call
#     4. qelfx-render --plugin BUNDLE/Contents/MacOS/QelFxThermal on the bundled sample picture
#     5. the end-to-end tests (CTest label e2e, the render tool's own cases left out: they drive the build's module)
#        against that executable, through FX_TEST_MODULE
# Steps 4 and 5 need the render tool and the tests built for that architecture: a build directory of ./test.sh on
# this Mac (test_mac.sh, default build) serves the architectures its qelfx-render has (lipo -archs); another one can
# be named per architecture, FX_CHECK_BUILD_ARM64 and FX_CHECK_BUILD_X86_64 (for x86_64 on Apple Silicon, a build
# made with CMAKE_OSX_ARCHITECTURES=x86_64 against x86_64 libraries). A slice with no build for it gets steps 1 to 3
# and a line saying what was left out. Renders go to FX_CHECK_OUT (default a new temporary folder).
# Exit status 0 when every step that ran passed; 1 otherwise, after all of them have run.
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then echo "usage: $0 BUNDLE [BUILD_DIR]" >&2; exit 2; fi
root=$(cd "$(dirname "$0")/../.." && pwd)
bundle=$(cd "$1" && pwd)
build=${2:-$root/build}
out=${FX_CHECK_OUT:-$(mktemp -d "${TMPDIR:-/tmp}/qelfx-check.XXXXXX")}
mkdir -p "$out"
failed=()

# Runs a step and records its failure by NAME without stopping: check NAME COMMAND...
check() {
  local name=$1
  shift
  echo "== $name"
  if "$@"; then echo "-- $name: passed"; else echo "-- $name: FAILED"; failed+=("$name"); fi
}

executable=$(/usr/libexec/PlistBuddy -c 'Print :CFBundleExecutable' "$bundle/Contents/Info.plist")
exe="$bundle/Contents/MacOS/$executable"
echo "bundle: $bundle"
echo "executable: $exe"
sw_vers

# 1. The slices, and the ones this Mac runs. hw.optional.arm64 is 1 on Apple Silicon, also in a shell that itself
# runs under Rosetta (where uname -m says x86_64).
lipo -info "$exe"
read -r -a slices <<<"$(lipo -archs "$exe")"
runnable=()
if [ "$(sysctl -n hw.optional.arm64 2>/dev/null || echo 0)" = 1 ]; then
  runnable+=(arm64)
  if arch -x86_64 /usr/bin/true 2>/dev/null; then
    runnable+=(x86_64)
  else
    echo "Rosetta is not installed: the x86_64 slice is not run here"
  fi
else
  runnable+=(x86_64)
fi
run=()
for a in "${slices[@]}"; do
  if [[ " ${runnable[*]} " == *" $a "* ]]; then run+=("$a"); else echo "slice $a: this Mac cannot run it"; fi
done
[ ${#run[@]} -gt 0 ] || { echo "no slice of $exe runs on this Mac" >&2; exit 1; }

# 2. Signatures: what codesign says, for the record.
echo "== codesign -dvvv"
codesign -dvvv "$bundle" 2>&1 || true
echo "== codesign --verify --strict (not sealed: a failure here is expected and not counted)"
if codesign --verify --strict --verbose=2 "$bundle" 2>&1; then echo "verify: sealed"; else echo "verify: not sealed"; fi

# The CoreFoundation loader, for both architectures.
cf_load="$out/qelfx-cf-load"
check "compile qelfx-cf-load" xcrun clang++ -std=c++17 -Wall -Wextra -arch arm64 -arch x86_64 -I"$root" \
  "$root/tools/macos/cf_load_bundle.cpp" -framework CoreFoundation -o "$cf_load"

# The plugin's name and id as a host reads them through CoreFoundation, run as slice ARCH.
cf_load_as() {
  local said
  said=$(arch "-$1" "$cf_load" "$bundle") || { echo "$said"; return 1; }
  echo "$said"
  grep -qx 'name: Qel FX Thermal' <<<"$said" && grep -qx 'id: QX01' <<<"$said"
}

# The build directory whose tools and tests run as ARCH, or nothing.
build_for() {
  local named
  if [ "$1" = arm64 ]; then named=${FX_CHECK_BUILD_ARM64:-}; else named=${FX_CHECK_BUILD_X86_64:-}; fi
  if [ -n "$named" ]; then echo "$named"; return; fi
  if [ -x "$build/qelfx-render" ] && [[ " $(lipo -archs "$build/qelfx-render") " == *" $1 "* ]]; then echo "$build"; fi
}

render_as() {
  arch "-$1" "$2/qelfx-render" --plugin "$exe" --in "$root/media/astronaut.png" --frames 3 --fast --quiet \
    --out "$out/render-$1.png" && [ -s "$out/render-$1.png" ]
}

e2e_as() {
  # A test binary built for one architecture runs as that one; CTest itself may be of the other.
  FX_TEST_MODULE="$exe" ctest --test-dir "$2" -L e2e -E RenderTool --output-on-failure -j "$(sysctl -n hw.ncpu)"
}

for a in "${run[@]}"; do
  check "$a: load through CoreFoundation" cf_load_as "$a"
  dir=$(build_for "$a")
  if [ -z "$dir" ]; then
    echo "$a: no render tool or tests built for $a (give FX_CHECK_BUILD_$(tr '[:lower:]' '[:upper:]' <<<"$a")): render and e2e left out"
    continue
  fi
  check "$a: qelfx-render on the sample" render_as "$a" "$dir"
  check "$a: end-to-end tests against the bundle" e2e_as "$a" "$dir"
done

echo "renders in $out"
if [ ${#failed[@]} -gt 0 ]; then
  printf 'failed: %s\n' "${failed[@]}"
  exit 1
fi
echo "all checks passed (${run[*]})"
