#!/bin/sh
# Installs what the build and the tests need (RetroArch, ffmpeg and Python for
# the RetroArch tests too), builds everything and runs every test.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh $(cat scripts/build-deps.txt scripts/test-deps.txt)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
