#!/usr/bin/env bash
# Shows that the link stubs of one architecture (tools/macos/make_stubs.sh) hold what macOS has and refuse what it
# does not: one small program per case, calling one symbol by its exact name, linked as the module is linked (and with
# the two frameworks that only the host's side links).
#   tools/macos/check_stubs.sh ARCH MIN_MACOS STUBS_DIR
set -euo pipefail
# The compiler adds these to every command line; they name this machine's own folders, never the Mac's.
unset LIBRARY_PATH CPATH C_INCLUDE_PATH CPLUS_INCLUDE_PATH
[ $# -eq 3 ] || { echo "usage: $0 ARCH MIN_MACOS STUBS_DIR" >&2; exit 2; }
arch=$1 min=$2 stubs=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name | symbol | links (yes: macOS has it; no: it does not)
cases=(
  "C library|_printf|yes"
  "POSIX threads|_pthread_create|yes"
  "dynamic loader|_dladdr|yes"
  "libc++ mutex|__ZNSt3__15mutex4lockEv|yes"
  "libc++abi exception|___cxa_throw|yes"
  "static destructors|___cxa_atexit|yes"
  "POSIX spawn|_posix_spawnp|yes"
  "the environment|__NSGetEnviron|yes"
  "OpenGL framework's CGL|_CGLCreateContext|yes"
  "CoreFoundation's bundles|_CFBundleLoadExecutable|yes"
  "CoreFoundation's constant strings|___CFConstantStringClassReference|yes"
  "Linux's pipe2|_pipe2|no"
  "glibc only|_sched_getcpu|no"
  "glibc's versioned name|_memcpy@GLIBC_2.14|no"
  "libstdc++ string|__ZNKSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE4sizeEv|no"
  "libc++ newer than 14|__ZNSt3__122__libcpp_verbose_abortEPKcz|no"
  "C library of macOS 14|_malloc_type_malloc|no"
  "made-up name|_qelfx_no_such_function|no"
)
# The two architectures name a few functions differently.
if [ "$arch" = arm64 ]; then
  cases+=("x86_64's inode name on arm64|_fstat\$INODE64|no" "stat|_fstat|yes")
else
  cases+=("stat with 64-bit inodes|_fstat\$INODE64|yes")
fi

failed=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name symbol want <<<"$entry"
  printf 'extern "C" void probe() __asm("%s");\nint main() { probe(); }\n' "$symbol" >"$work/probe.cpp"
  if clang++-14 -target "$arch-apple-macos$min" -nostdinc++ -fuse-ld=lld -nostdlib++ -L"$stubs" -lc++ \
       -F"$stubs/frameworks" -framework OpenGL -framework CoreFoundation "$work/probe.cpp" -o "$work/probe" 2>"$work/log"; then
    got=yes
  elif grep -qF -e "undefined symbol: $symbol" -e "undefined symbol: $(llvm-cxxfilt-14 -_ "$symbol")" "$work/log"; then
    got=no  # refused for that symbol, and for nothing else
  else
    got="a failure of another kind"
  fi
  if [ "$got" = "$want" ]; then
    echo "ok    $arch $name ($symbol): links $got"
  else
    echo "FAIL  $arch $name ($symbol): links $got, expected $want"
    sed 's/^/      /' "$work/log"
    failed=1
  fi
done
exit $failed
