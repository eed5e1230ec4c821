#!/bin/sh
# Times a frame of the web player's WebAssembly core in node against a frame
# of the native core, in one run: builds the native benchmarks optimised
# (build-release/, as scripts/bench.sh does) and the web player
# (build-web/), then prints both medians and their ratio.
# Usage: scripts/bench-web.sh [--repetitions N]
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh $(cat scripts/build-deps.txt)
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DLARKSPIN_TESTS=OFF >/dev/null
cmake --build build-release -j"$(nproc)" --target larkspin_libretro larkspin-bench larkspin-host
scripts/play-web.sh --build-only
node web/node/frame_bench.mjs --site build-web/site --native-bench build-release/bench/larkspin-bench \
  --host build-release/host/larkspin-host "$@"
