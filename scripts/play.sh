#!/bin/sh
# Builds the core and the headless host, then plays a few hundred frames and
# reports what the match looked like.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh $(cat scripts/build-deps.txt)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target larkspin_libretro larkspin-host
build/host/larkspin-host --frames 600 "$@"
