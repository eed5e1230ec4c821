#!/bin/sh
# Installs what the build and the tests need (RetroArch, ffmpeg and Python for
# the RetroArch tests; emscripten, node, npm and chromium for the web
# player's), then builds and runs every test
# three ways: the normal build; everything again with AddressSanitizer and
# UndefinedBehaviorSanitizer; and the fuzz targets for a bounded time.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh $(cat scripts/build-deps.txt scripts/test-deps.txt)
# Debian's node has npm as a package of its own; other builds of node bring it along.
command -v npm >/dev/null 2>&1 || scripts/deps.sh npm

echo "== build and test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"

echo "== build and test with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLARKSPIN_SANITIZE=ON
cmake --build build-asan -j"$(nproc)"
ctest --test-dir build-asan --output-on-failure -j"$(nproc)"

echo "== fuzz"
scripts/fuzz.sh 30
