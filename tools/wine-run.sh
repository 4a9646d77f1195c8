#!/usr/bin/env bash
# Runs one Windows program of the cross build under Wine: the emulator CMake and CTest use for the Windows build
# (cmake/mingw-w64.cmake), and a way to run a tool by hand:
#   tools/wine-run.sh build-win/qelfx-render.exe --list
# The Wine prefix lives inside the Windows build directory (the nearest folder above the program that holds a
# CMakeCache.txt), or in FX_WINEPREFIX / WINEPREFIX when set; it is created on first use. Programs draw on the X
# display in DISPLAY (test.sh starts one Xvfb and one persistent wineserver for a whole run); without one, this run
# gets an Xvfb of its own.
# The program's output goes to files first and is copied to ours when it ends: Wine's background services inherit
# the program's output, and a pipe to them would stay open for as long as the wineserver runs.
set -uo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 PROGRAM.exe [ARGUMENTS...]   or   FX_WINEPREFIX=DIR $0 --prepare" >&2
  exit 2
fi

# --prepare only makes the prefix, for scripts that want it made before anything runs in it.
if [ "$1" = --prepare ] && [ -z "${FX_WINEPREFIX:-}${WINEPREFIX:-}" ]; then
  echo "$0 --prepare: set FX_WINEPREFIX" >&2
  exit 2
fi
if [ -n "${FX_WINEPREFIX:-}" ]; then
  prefix=$FX_WINEPREFIX
elif [ -n "${WINEPREFIX:-}" ]; then
  prefix=$WINEPREFIX
else
  dir=$(cd "$(dirname "$1")" && pwd)
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  if [ "$dir" = / ]; then
    echo "$0: $1 is not inside a build directory; set FX_WINEPREFIX" >&2
    exit 2
  fi
  prefix=$dir/wine-prefix
fi
export WINEPREFIX=$prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Debian's "wine" wrapper asks for the 32-bit half on every start; the 64-bit loader alone is all we need.
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine)
# Wine's 64-bit loader sits at a fixed address (0x7d000000) just below the page of shared user data every Windows
# process maps at 0x7ffe0000, and the kernel starts the loader's heap anywhere in the gigabyte above it. Debian's Wine
# has no preloader to keep that page free first, so about one start in 1500 the heap covers it and the program dies
# before its main with exit code 1 and no output ("failed to map the shared user data"). Without address
# randomisation the heap starts right after the loader, 47 MB below the page.
run=("$wine")
if setarch -R true 2>/dev/null; then run=(setarch -R "$wine"); fi

# The first program creates the prefix (10 to 15 s); others wait for it rather than race it.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    [ -f "$WINEPREFIX/system.reg" ] || "${run[@]}" wineboot -i >"$WINEPREFIX/wineboot.log" 2>&1
  ) 9>"$WINEPREFIX.lock"
fi

[ "$1" = --prepare ] && exit 0

logs=$(mktemp -d "${TMPDIR:-/tmp}/wine-run.XXXXXX")
child=
stop() {
  [ -n "$child" ] && kill "$child" 2>/dev/null
  rm -rf "$logs"
  exit 143
}
trap stop TERM INT HUP

if [ -n "${DISPLAY:-}" ]; then
  "${run[@]}" "$@" </dev/null >"$logs/out" 2>"$logs/err" &
else
  xvfb-run -a -s "-screen 0 640x480x24" "${run[@]}" "$@" </dev/null >"$logs/out" 2>"$logs/err" &
fi
child=$!
wait "$child"
status=$?
cat "$logs/out"
cat "$logs/err" >&2
rm -rf "$logs"
exit "$status"
