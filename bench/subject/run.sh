#!/bin/sh
# Builds and runs the subject-analysis figures: the host's frame call under injected analysis delays
# (fx_subject_stall) and the analysis rate, the render thread's added cost and the mask's age (fx_subject_bench).
# Run it on a quiet machine; the numbers come from llvmpipe, so GPU work counts as CPU time.
#   bench/subject/run.sh [BUILD_DIR]          (default: build beside this source tree)
# Extra arguments for the tools: STALL_ARGS="--frames 600" BENCH_ARGS="--seconds 20" bench/subject/run.sh
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
flock /tmp/fx-build.lock cmake --build "$build" -j2 --target fx_subject_stall fx_subject_bench QelFxThermalHooked \
  >/dev/null
# shellcheck disable=SC2086
"$build/bench/subject/fx_subject_stall" ${STALL_ARGS:-}
# shellcheck disable=SC2086
"$build/bench/subject/fx_subject_bench" ${BENCH_ARGS:-}
