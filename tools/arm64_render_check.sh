#!/usr/bin/env bash
# Renders the bundled sample with qelfx-render built for x86-64 (run natively) and built for arm64 (run under
# qemu-aarch64 on the image of tools/arm64_sysroot.sh), each through its own module and its own Mesa llvmpipe, and
# compares the two pictures channel by channel:
#   tools/arm64_render_check.sh X86_BUILD ARM64_BUILD [LIMIT]
# Prints the largest difference of one channel (0 to 255) and how many channel values differ; fails when the
# largest difference passes LIMIT (default 24). The pictures stay in ARM64_BUILD (render-x86.png, render-arm64.png).
# Why they differ at all: the engine gives the same values on both, bit for bit, but llvmpipe's shader code, which
# LLVM generates for each CPU, rounds differently in places: with "Whole Frame" (no analysis) the pictures differ by
# at most 1. With the default person analysis that difference also reaches the shrunk frame the networks see, so
# their mask moves along the person's edge (up to 42 of 255 there), the person's and the room's brightness (the
# look's automatic levels) move with it, and the pictures differ by up to about 15. A broken arm64 table or module
# gives a wrong person and differences far beyond that.
# Noise is off, the only part of the look that follows the wall clock; nothing else in the look of a still picture
# depends on how many frames were played once the analysis has settled. Frames are paced (real time, as a host
# plays them): the person finder needs its wall-clock time for a first look before the people's crops are
# segmented, and then each person's mask settles over the analysis results that follow (one per frame at most).
# Natively that is well within the 90 frames (3 s) played. Under qemu a frame takes seconds, so the finder's first
# look comes within a few frames and 40 frames leave the mask about 30 results to settle: the same picture as after
# 90 frames there (within 15 of 255 of the x86 render either way; 20 frames were not enough: 84), in half the time.
set -euo pipefail
x86=$1 arm=$2 limit=${3:-24}
settings=(--quiet --set Noise=0)
"$x86/qelfx-render" --frames 90 "${settings[@]}" --out "$arm/render-x86.png"
qemu-aarch64 -L "$arm/sysroot/root" "$arm/qelfx-render" --plugin "$arm/QelFxThermal.so" --frames 40 "${settings[@]}" \
  --out "$arm/render-arm64.png"
# The per-channel absolute difference as raw bytes, then its largest value and the count of non-zero ones.
read -r largest differing < <(
  ffmpeg -v error -i "$arm/render-x86.png" -i "$arm/render-arm64.png" \
    -filter_complex "[0:v]format=gbrap[a];[1:v]format=gbrap[b];[a][b]blend=all_mode=difference,format=gbrap" \
    -f rawvideo - | od -An -v -tu1 |
    awk '{ for (i = 1; i <= NF; ++i) { if ($i > m) m = $i; if ($i > 0) ++n } } END { print m + 0, n + 0 }')
echo "arm64 against x86 render of the sample: largest channel difference $largest of 255, $differing channel values differ"
[ "$largest" -le "$limit" ]
