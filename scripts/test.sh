#!/bin/sh
# Installs what the build and the tests need (RetroArch, ffmpeg and Python for
# the RetroArch tests; emscripten, node, npm and chromium for the web player's;
# the cross compilers, wine and qemu-user for the other platforms), then
# builds and runs every test, four ways: the normal build (the web player's
# tests included), which also makes this machine's player archive in dist/; the core for
# Windows, 64- and 32-bit ARM Linux (scripts/cross.sh: their tests under wine
# and qemu-user, and their archives); everything again with AddressSanitizer
# and UndefinedBehaviorSanitizer; and the fuzz targets for a bounded time.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh $(cat scripts/build-deps.txt scripts/test-deps.txt)
# Debian's node has npm as a package of its own; other builds of node bring it along.
command -v npm >/dev/null 2>&1 || scripts/deps.sh npm

echo "== build and test"
# Every part asked for by name, so a missing package stops the configure step.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLARKSPIN_TESTS=ON -DLARKSPIN_HOST=ON \
      -DLARKSPIN_BENCH=ON -DLARKSPIN_RETROARCH_TESTS=ON -DLARKSPIN_WEB_TESTS=ON
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
scripts/package.sh build

echo "== cross-build and test for Windows and ARM Linux"
scripts/cross.sh

echo "== build and test with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLARKSPIN_SANITIZE=ON
cmake --build build-asan -j"$(nproc)"
ctest --test-dir build-asan --output-on-failure -j"$(nproc)"

echo "== fuzz"
scripts/fuzz.sh 30
