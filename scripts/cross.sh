#!/bin/sh
# Builds larkspin for other platforms from this machine, runs the core's tests
# on each under emulation and makes the player's archive of each in dist/:
#
#   windows-x86_64   larkspin_libretro.dll, MinGW-w64; the tests under wine
#   linux-aarch64    larkspin_libretro.so, 64-bit ARM; the tests under qemu-user
#   linux-armhf      larkspin_libretro.so, 32-bit ARM (hard float); under qemu-user
#
# Each target builds in build-<target>/ with cmake/toolchains/<triple>.cmake.
# The Debian packages a target needs are installed when missing; the first
# step that fails (a package that cannot be installed, the build, a test,
# the archive) ends the run with its reason.
# Usage: scripts/cross.sh [TARGET...]   (all three when none is named)
set -eu
cd "$(dirname "$0")/.."
all="windows-x86_64 linux-aarch64 linux-armhf"
[ $# -gt 0 ] || set -- $all
jobs=$(nproc)

fail() { echo "cross.sh: $*" >&2; exit 1; }

# The toolchain file, Debian packages, and "program package" pairs each target needs.
describe() {
    case $1 in
        windows-x86_64)
            triple=x86_64-w64-mingw32
            packages="g++-mingw-w64-x86-64 wine64"
            programs="x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64 /usr/lib/wine/wine64 wine64" ;;
        linux-aarch64)
            triple=aarch64-linux-gnu
            packages="g++-aarch64-linux-gnu qemu-user"
            programs="aarch64-linux-gnu-g++ g++-aarch64-linux-gnu qemu-aarch64 qemu-user" ;;
        linux-armhf)
            triple=arm-linux-gnueabihf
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
    cmake -S . -B "$build" --toolchain "cmake/toolchains/$triple.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DLARKSPIN_TESTS=ON >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; fail "$target: configuring failed"; }
    grep -E '^-- (larkspin-host|the benchmarks|the tests|the RetroArch tests|the allocation test)' "$build.configure.log" || true
    mv "$build.configure.log" "$build/configure.log"
    cmake --build "$build" -j"$jobs" || fail "$target: the build failed"

    echo "== $target: tests"
    if [ "$target" = windows-x86_64 ]; then
        # A wine prefix of the build's own, made before the tests run in parallel.
        WINEPREFIX="$PWD/$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
            /usr/lib/wine/wine64 wineboot --init >"$build/wineboot.log" 2>&1 ||
            { cat "$build/wineboot.log"; fail "$target: wine cannot start"; }
        WINEPREFIX="$PWD/$build/wine" /usr/lib/wine/wineserver -w
    fi
    started=$(date +%s)
    ctest --test-dir "$build" --output-on-failure -j"$jobs" | tee "$build/ctest.log" ||
        fail "$target: tests failed"
    grep -q "tests passed, 0 tests failed" "$build/ctest.log" || fail "$target: tests failed"
    seconds=$(($(date +%s) - started))

    echo "== $target: archive"
    archive=$(scripts/package.sh "$build") || fail "$target: packaging failed"
    echo "$archive"
    count=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$build/ctest.log")
    summary="$summary$target: $count of $count tests passed in ${seconds} s; $archive
"
done
printf '\n%s' "$summary"
