#!/bin/sh
# Times a frame of the web player's WebAssembly core in node against a frame
# of the native core, in one run: builds the native benchmarks optimised
# (the bench workflow preset, in build-release/) and the web player
# (scripts/play-web.sh, in build-web/), then prints both medians and their ratio.
# Usage: scripts/bench-web.sh [--repetitions N]
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh $(cat scripts/build-deps.txt)
# Builds use every core unless CMAKE_BUILD_PARALLEL_LEVEL says otherwise.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cmake --workflow --preset bench
scripts/play-web.sh --build-only
node web/node/frame_bench.mjs --site build-web/site --native-bench build-release/bench/larkspin-bench \
  --host build-release/host/larkspin-host "$@"
