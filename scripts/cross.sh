#!/bin/sh
# Builds larkspin for other platforms from this machine, runs the core's tests
# on each under emulation and makes the player's archive of each in dist/:
#
#   windows-x86_64   larkspin_libretro.dll, MinGW-w64; the tests under wine
#   linux-aarch64    larkspin_libretro.so, 64-bit ARM; the tests under qemu-user
#   linux-armhf      larkspin_libretro.so, 32-bit ARM (hard float); under qemu-user
#
# Each target is a set of presets of its own name in CMakePresets.json: it
# builds in build-<target>/ with cmake/toolchains/<triple>.cmake (the Windows
# build also makes the wine prefix its tests run in), runs its tests with
# ctest, and CPack makes the archive, which scripts/package.sh moves to dist/.
# The Debian packages a target needs are installed when missing; the first
# step that fails (a package that cannot be installed, the build, a test,
# the archive) ends the run with its reason.
# Usage: scripts/cross.sh [TARGET...]   (all three when none is named)
set -eu
cd "$(dirname "$0")/.."
all="windows-x86_64 linux-aarch64 linux-armhf"
[ $# -gt 0 ] || set -- $all
# Builds and test runs use every core unless the two variables say otherwise.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"

fail() { echo "cross.sh: $*" >&2; exit 1; }

# The Debian packages, and "program package" pairs, each target needs.
describe() {
    case $1 in
        windows-x86_64)
            packages="g++-mingw-w64-x86-64 wine64"
            programs="x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64 /usr/lib/wine/wine64 wine64" ;;
        linux-aarch64)
            packages="g++-aarch64-linux-gnu qemu-user"
            programs="aarch64-linux-gnu-g++ g++-aarch64-linux-gnu qemu-aarch64 qemu-user" ;;
        linux-armhf)
            packages="g++-arm-linux-gnueabihf qemu-user"
            programs="arm-linux-gnueabihf-g++ g++-arm-linux-gnueabihf qemu-arm qemu-user" ;;
        *) echo "cross.sh: unknown target $1 (the targets: $all)" >&2; exit 2 ;;
    esac
}

for target in "$@"; do describe "$target"; done  # every name checked before any work

summary=""
for target in "$@"; do
    describe "$target"
    build=build-$target
    echo "== $target: packages"
    # GoogleTest's sources, for building it for the target.
    scripts/deps.sh cmake make binutils retroarch-dev googletest $packages ||
        fail "$target: cannot install the Debian packages it needs; install them as root: apt-get install $packages googletest"
    set -- $programs
    while [ $# -gt 0 ]; do
        command -v "$1" >/dev/null 2>&1 || fail "$target: $1 is missing; install the Debian package $2"
        shift 2
    done

    echo "== $target: build (in $build/)"
    cmake --preset "$target" >"$build.configure.log" 2>&1 ||
        { cat "$build.configure.log"; fail "$target: configuring failed"; }
    grep -E '^-- (larkspin-host|the benchmarks|the tests|the RetroArch tests|the allocation test)' "$build.configure.log" || true
    mv "$build.configure.log" "$build/configure.log"
    cmake --build --preset "$target" || fail "$target: the build failed"

    echo "== $target: tests"
    started=$(date +%s)
    rm -f "$build/ctest.xml"
    ctest --preset "$target" --output-junit "$PWD/$build/ctest.xml" || fail "$target: tests failed"
    seconds=$(($(date +%s) - started))
    count=$(grep -c '<testcase ' "$build/ctest.xml")

    echo "== $target: archive"
    cpack --preset "$target" >"$build/cpack.log" 2>&1 || { cat "$build/cpack.log"; fail "$target: packaging failed"; }
    archive=$(scripts/package.sh "$build") || fail "$target: packaging failed: $archive"
    echo "$archive"
    summary="$summary$target: all $count tests passed in ${seconds} s; $archive
"
done
printf '\n%s' "$summary"
