#!/bin/sh
# Builds the core and the benchmarks optimised (Release, in build-release/)
# and runs them: every benchmark 15 times, then the medians, their spread and
# the ratio of one retro_run to one plain copy of the framebuffer.
# Extra arguments go to the benchmark binary, e.g. --benchmark_filter=mix_audio
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh $(cat scripts/build-deps.txt)
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DLARKSPIN_TESTS=OFF >/dev/null
cmake --build build-release -j"$(nproc)" --target larkspin_libretro larkspin-bench
build-release/bench/larkspin-bench "$@"
