#!/usr/bin/env bash
# Installs, with apt, whatever of the build and test dependencies is missing on a Debian machine.
set -euo pipefail
packages=(cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libgl-dev libegl-dev libegl1
          libegl-mesa0 libgl1-mesa-dri libgbm1 libpng-dev libjpeg-dev ffmpeg qemu-user)
# The Windows module and its tests: the mingw-w64 cross compiler, GoogleTest's sources and the stb picture headers
# for the cross build, and Wine on a virtual X server to run the tests.
packages+=(g++-mingw-w64-x86-64 googletest libstb-dev wine wine64 xvfb xauth)
command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
