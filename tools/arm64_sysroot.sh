#!/usr/bin/env bash
# Makes the arm64 system image the aarch64 build links against and runs on under qemu-aarch64: Debian's arm64 C and
# C++ runtimes, Mesa (llvmpipe, EGL, GL) and libpng and libjpeg with their headers, unpacked from the packages into
#   tools/arm64_sysroot.sh DIR        (DIR/root is the image; does nothing when DIR/root is complete)
# Nothing is installed: apt resolves and downloads the arm64 packages against an empty package database and lists
# of its own under DIR/apt, so the machine's packages and its architecture list stay as they are (installing
# foreign packages with apt would upgrade the machine's own libc and Mesa to match them). The C library's
# development files are left out: the cross compiler (g++-aarch64-linux-gnu) brings its own.
set -euo pipefail
dir=$(mkdir -p "$1" && cd "$1" && pwd)
root="$dir/root"
[ -f "$root/.complete" ] && exit 0

packages=(libc6 libstdc++6 libgcc-s1 libegl1 libegl-mesa0 libgl1 libgl1-mesa-dri libgbm1 libegl-dev libgl-dev
          libpng-dev libjpeg62-turbo-dev)
# The C library's headers and link scripts come with the cross compiler; the image's copies would shadow them.
leave_out='^(libc6-dev|libc-dev-bin|linux-libc-dev|libcrypt-dev|libnsl-dev|libtirpc-dev|rpcsvc-proto)$'

apt="$dir/apt"
rm -rf "$apt/debs"
mkdir -p "$apt/lists/partial" "$apt/archives/partial" "$apt/debs"
: >"$apt/status"
cat >"$apt/apt.conf" <<EOF
APT::Architecture "arm64";
APT::Architectures { "arm64"; };
Dir::State "$apt";
Dir::State::lists "$apt/lists";
Dir::State::status "$apt/status";
Dir::Cache "$apt";
Dir::Cache::archives "$apt/archives";
Dir::Cache::pkgcache "";
Dir::Cache::srcpkgcache "";
APT::Sandbox::User "root";
Debug::NoLocking "true";
EOF
[ "$(id -u)" -eq 0 ] || sed -i '/Sandbox/d' "$apt/apt.conf"
export APT_CONFIG="$apt/apt.conf"

echo "arm64 image: package lists" >&2
apt-get update -qq >/dev/null
# What a fresh arm64 system would install for these packages: "Inst name (version ... [arch])" lines, some with
# a list of packages after them.
mapfile -t wanted < <(apt-get install -s -qq --no-install-recommends "${packages[@]}" |
  sed -n 's/^Inst \([^ ]*\) (\([^ ]*\) .*\[\([a-z0-9]*\)\]).*$/\1:\3=\2/p')
[ ${#wanted[@]} -gt 0 ] || { echo "arm64 image: apt resolved no packages" >&2; exit 1; }
echo "arm64 image: downloading ${#wanted[@]} packages" >&2
(cd "$apt/debs" && apt-get download -qq "${wanted[@]}" >/dev/null)

rm -rf "$root"
mkdir -p "$root"
for deb in "$apt"/debs/*.deb; do
  name=$(dpkg-deb -f "$deb" Package)
  [[ $name =~ $leave_out ]] && continue
  dpkg-deb -x "$deb" "$root"
done
# Absolute links inside the image (none are expected) would point at the build machine's files.
while IFS= read -r link; do
  target=$(readlink "$link")
  [[ $target == /* ]] && ln -sfn "$root$target" "$link"
done < <(find "$root" -type l)
touch "$root/.complete"
echo "arm64 image: $(du -sh "$root" | cut -f1) in $root" >&2
