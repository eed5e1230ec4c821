#!/bin/sh
# Installs what the build and the tests need (RetroArch, ffmpeg and Python for
# the RetroArch tests; emscripten, node, npm and chromium for the web player's;
# the cross compilers, wine and qemu-user for the other platforms), then
# builds and runs every test, four ways, each through the presets of
# CMakePresets.json: the normal build (the full workflow: every part, the web
# player's tests included), which also makes this machine's player archive in
# dist/; the core for Windows, 64- and 32-bit ARM Linux (scripts/cross.sh:
# their tests under wine and qemu-user, and their archives); everything again
# with AddressSanitizer and UndefinedBehaviorSanitizer (the asan workflow);
# and the fuzz targets for a bounded time (scripts/fuzz.sh).
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh $(cat scripts/build-deps.txt scripts/test-deps.txt)
# Debian's node has npm as a package of its own; other builds of node bring it along.
command -v npm >/dev/null 2>&1 || scripts/deps.sh npm
# Builds and test runs use every core unless the two variables say otherwise.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"

echo "== build and test"
# Every part asked for by name, so a missing package stops the configure step.
cmake --workflow --preset full
scripts/package.sh build

echo "== cross-build and test for Windows and ARM Linux"
scripts/cross.sh

echo "== build and test with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --workflow --preset asan

echo "== fuzz"
scripts/fuzz.sh 30
