#!/bin/sh
# Times a frame of the web player's WebAssembly core in node against a frame
# of the native core, in one run: builds the native benchmarks optimised
# (the bench workflow preset, in build-release/) and the web player
# (scripts/play-web.sh, in build-web/), then prints both medians and their ratio;
# then times a tick of online play that rolls back 8 frames (the kept state
# restored, 8 frames run again, the new frame run and its picture shown) in
# Chromium, as it is and with the CPU slowed 4x (web/node/rollback_bench.mjs);
# last, a first visit to the page over a throttled network (150 ms round
# trip, 1.6 Mbps), as built and plain (web/node/load_bench.mjs). The frame
# and rollback benchmarks make their measurement --runs times (5 unless told)
# and print each run, its load average and the median of the runs.
# Usage: scripts/bench-web.sh [--runs N] [--repetitions N]
set -eu
cd "$(dirname "$0")/.."
runs=5
if [ "${1:-}" = --runs ]; then
    [ $# -ge 2 ] || { echo "usage: $0 [--runs N] [--repetitions N]" >&2; exit 2; }
    runs=$2
    shift 2
fi
scripts/deps.sh $(cat scripts/build-deps.txt)
# Builds use every core unless CMAKE_BUILD_PARALLEL_LEVEL says otherwise.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cmake --workflow --preset bench
scripts/play-web.sh --build-only
node web/node/frame_bench.mjs --site build-web/site --native-bench build-release/bench/larkspin-bench \
  --host build-release/host/larkspin-host --runs "$runs" "$@"
# The browser driver, as the browser tests' lockfile pins it, and the browser.
scripts/deps.sh chromium
command -v npm >/dev/null 2>&1 || scripts/deps.sh npm
mkdir -p build-web/bench-npm
cp tests/web/package.json tests/web/package-lock.json build-web/bench-npm/
(cd build-web/bench-npm && npm ci --no-audit --no-fund --loglevel=error)
node web/node/rollback_bench.mjs --site build-web/site --node-modules build-web/bench-npm --runs "$runs"
node web/node/load_bench.mjs --site build-web/site --node-modules build-web/bench-npm
