#!/bin/sh
# Builds the core and the benchmarks optimised (the bench workflow preset:
# Release, in build-release/) and runs them: every benchmark 15 times, then
# the medians, their spread and the ratio of one retro_run to one plain copy
# of the framebuffer.
# Extra arguments go to the benchmark binary, e.g. --benchmark_filter=mix_audio
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh $(cat scripts/build-deps.txt)
# Builds use every core unless CMAKE_BUILD_PARALLEL_LEVEL says otherwise.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cmake --workflow --preset bench
build-release/bench/larkspin-bench "$@"
