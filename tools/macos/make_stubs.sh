#!/usr/bin/env bash
# Writes the link stubs (TAPI v4 .tbd) of the two libraries the macOS module may link, for one architecture:
#   tools/macos/make_stubs.sh ARCH MIN_MACOS SYSROOT OUT_DIR    e.g. arm64 11.0 ../shared/darwin-sysroot build/stubs
#   OUT_DIR/libSystem.tbd   /usr/lib/libSystem.B.dylib: every function and variable that the Darwin C headers in
#                           SYSROOT, and tools/macos/darwin-extra/ (what they lack), declare for ARCH and MIN_MACOS (a
#                           declaration introduced in a later macOS, or unavailable on macOS, is left out), under the
#                           name the headers give it (fstat is _fstat$INODE64 on x86_64), and the few that the compiler
#                           and the linker call by themselves
#   OUT_DIR/include/        empty stand-ins for the few headers that the sysroot's headers include but lack, so that
#                           the build can read them too (added after the sysroot with -idirafter)
#   OUT_DIR/libc++.tbd      /usr/lib/libc++.1.dylib: the symbols Debian's libc++ and libc++abi 14 export (the same
#                           ABI, version 1), which macOS's libc++ exports as one library
#   OUT_DIR/frameworks/     the OpenGL and CoreFoundation frameworks (NAME.framework/NAME.tbd, for -F), which only the
#                           cross build's check of the host and its tools links (the module links none): every function
#                           and variable that the stand-ins of their headers in tools/macos/darwin-extra/ declare
# The lists come from the system's side only, never from what the module asks for: a symbol that macOS does not have
# fails the module's link.
set -euo pipefail
# The compiler adds these to every command line; they name this machine's own folders, never the Mac's.
unset LIBRARY_PATH CPATH C_INCLUDE_PATH CPLUS_INCLUDE_PATH
[ $# -eq 4 ] || { echo "usage: $0 ARCH MIN_MACOS SYSROOT OUT_DIR" >&2; exit 2; }
arch=$1 min=$2 sysroot=$3 out=$4
clang=${FX_CLANG:-clang-14}
nm=${FX_LLVM_NM:-llvm-nm-14}
cxxlib=${FX_LIBCXX_DIR:-/usr/lib/llvm-14/lib}
for f in "$cxxlib/libc++.so.1" "$cxxlib/libc++abi.so.1"; do
  [ -e "$f" ] || { echo "$f not found: install libc++1-14 and libc++abi1-14 (tools/install_deps.sh macos)" >&2; exit 1; }
done
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Two headers that the sysroot's headers include are not in it: unistd.h's gethostuuid.h (gethostuuid is then not
# listed) and mach-o/dyld.h's mach-o/loader.h, whose types dyld.h uses only by pointer; dyld.h also uses two
# availability words that a header of the full system defines, both empty on macOS.
mkdir -p "$out/include/mach-o"
: >"$out/include/gethostuuid.h"
cat >"$out/include/mach-o/loader.h" <<'LOADER'
#pragma once
#define DYLD_DRIVERKIT_UNAVAILABLE
#define DYLD_EXCLAVEKIT_UNAVAILABLE
LOADER

# sys/cdefs.h keeps every platform's symbol-name settings and picks by XNU_PLATFORM_<name>, which a full system's
# headers have resolved: without XNU_PLATFORM_MacOSX, arm64 would take x86_64's old names (fstat$INODE64). The build
# defines it too (cmake/macos-cross.cmake).

# The public headers of the C library, POSIX threads, the dynamic loader and the math library, and <spawn.h>, which the
# sysroot lacks, from tools/macos/darwin-extra/.
cat >"$work/all.c" <<'HEADERS'
#include <assert.h>
#include <crt_externs.h>
#include <ctype.h>
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <libkern/OSAtomic.h>
#include <locale.h>
#include <mach-o/dyld.h>
#include <math.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <setjmp.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/times.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <wchar.h>
#include <wctype.h>
#include <xlocale.h>
HEADERS
extra=$(cd "$(dirname "$0")/darwin-extra" && pwd)

# declared SOURCE OUT: the symbols of the functions and variables that SOURCE's headers declare, one a line.
# Top-level declarations of functions and variables with external linkage. A declaration's symbol is its asm label
# when it has one, else its name with the leading underscore. Left out: clang's own implicit declarations, static and
# inline functions, and whatever an availability attribute places after MIN_MACOS or marks unavailable on macOS.
declared() {
  "$clang" -target "$arch-apple-macos$min" -isysroot "$sysroot" -DXNU_PLATFORM_MacOSX -idirafter "$out/include" \
    -idirafter "$extra" -fsyntax-only -fno-color-diagnostics -Xclang -ast-dump "$1" >"$work/ast.txt"
  awk -v min="$min" '
  function later(v, m,   a, b, i, x, y) {
    split(v, a, "."); split(m, b, ".")
    for (i = 1; i <= 3; i++) { x = a[i] + 0; y = b[i] + 0; if (x != y) return x > y }
    return 0
  }
  function flush() { if (name != "" && keep) print (label != "" ? label : "_" name); name = "" }
  /^[|`]-/ {
    flush()
    if ($0 !~ /^[|`]-(FunctionDecl|VarDecl) / || $0 ~ / implicit / || $0 ~ /'"'"' static/ || $0 ~ /'"'"'.* inline/) next
    if ($0 ~ /^[|`]-VarDecl / && $0 !~ /'"'"' extern/) next
    head = $0; sub(/ '"'"'.*/, "", head); n = split(head, w, " "); name = w[n]; label = ""; keep = 1
    next
  }
  name != "" && /AsmLabelAttr/ { label = $0; sub(/^[^"]*"/, "", label); sub(/".*/, "", label) }
  name != "" && /AvailabilityAttr/ {
    for (i = 1; i <= NF; i++) if ($i == "macos") {
      if ($(i + 1) != "0" && later($(i + 1), min)) keep = 0
      if ($(i + 4) == "Unavailable") keep = 0
    }
  }
  END { flush() }
  ' "$work/ast.txt" >"$2"
}
declared "$work/all.c" "$work/system.txt"

# What the compiler and the linker call with no header declaring it; libSystem exports each of them.
cat >>"$work/system.txt" <<'RUNTIME'
dyld_stub_binder
___cxa_atexit
___stack_chk_fail
___stack_chk_guard
___sincos_stret
___sincosf_stret
__Unwind_Resume
__tlv_bootstrap
__tlv_atexit
RUNTIME
# x86_64's code generator clears memory with __bzero on macOS.
[ "$arch" = x86_64 ] && echo ___bzero >>"$work/system.txt"
# Stack probes for large frames, from macOS 10.15.
awk -v min="$min" 'BEGIN { split(min, v, "."); exit !(v[1] > 10 || v[2] >= 15) }' && echo ___chkstk_darwin >>"$work/system.txt"

"$nm" -D --defined-only "$cxxlib/libc++.so.1" "$cxxlib/libc++abi.so.1" | awk 'NF >= 3 { print "_" $3 }' |
  grep -v -e '^___bss_start$' -e '^__edata$' -e '^__end$' >"$work/cxx.txt"

# tbd FILE INSTALL_NAME CURRENT_VERSION SYMBOL_LIST
tbd() {
  {
    echo "--- !tapi-tbd"
    echo "tbd-version: 4"
    echo "targets: [ $arch-macos ]"
    echo "install-name: '$2'"
    echo "current-version: $3"
    echo "exports:"
    echo "  - targets: [ $arch-macos ]"
    echo "    symbols: ["
    sort -u "$4" | sed "s/.*/        '&',/; \$s/,\$//"
    echo "    ]"
    echo "..."
  } >"$1"
}
tbd "$out/libSystem.tbd" /usr/lib/libSystem.B.dylib 1311 "$work/system.txt"
tbd "$out/libc++.tbd" /usr/lib/libc++.1.dylib 1300 "$work/cxx.txt"

# The frameworks, under their install names. A header stand-in includes nothing, so the list is its own declarations;
# CoreFoundation also exports the class of the constant strings that the compiler makes for CFSTR.
for framework in OpenGL CoreFoundation; do
  echo "#include <$framework/$framework.h>" >"$work/$framework.c"
  declared "$work/$framework.c" "$work/$framework.txt"
  if [ $framework = CoreFoundation ]; then echo ___CFConstantStringClassReference >>"$work/$framework.txt"; fi
  mkdir -p "$out/frameworks/$framework.framework"
  tbd "$out/frameworks/$framework.framework/$framework.tbd" \
    "/System/Library/Frameworks/$framework.framework/Versions/A/$framework" 1 "$work/$framework.txt"
done
echo "$out: libSystem $(sort -u "$work/system.txt" | wc -l) symbols, libc++ $(sort -u "$work/cxx.txt" | wc -l)," \
  "OpenGL $(wc -l <"$work/OpenGL.txt"), CoreFoundation $(wc -l <"$work/CoreFoundation.txt") ($arch, macOS $min)"
