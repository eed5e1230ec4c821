#!/bin/sh
# Builds the larkspin web player (the core compiled to WebAssembly with
# Debian's emscripten, and its page) into build-web/ (the web configure
# preset, whose toolchain file is emscripten's), then serves
# build-web/site/ on http://127.0.0.1:8060/ until Ctrl-C. The site is plain
# static files: any web server can serve that folder.
#
# Usage: scripts/play-web.sh [--port N] [--build-only] [--build-dir DIR]
#   --build-dir DIR  build there instead of build-web/ (the site is DIR/site)
set -eu
cd "$(dirname "$0")/.."

port=8060
build_only=false
build=build-web
usage() { echo "usage: $0 [--port N] [--build-only] [--build-dir DIR]" >&2; exit 2; }
while [ $# -gt 0 ]; do
    case $1 in
        --port) [ $# -ge 2 ] || usage; port=$2; shift 2 ;;
        --port=*) port=${1#--port=}; shift ;;
        --build-only) build_only=true; shift ;;
        --build-dir) [ $# -ge 2 ] || usage; build=$2; shift 2 ;;
        --build-dir=*) build=${1#--build-dir=}; shift ;;
        *) usage ;;
    esac
done
case $port in ''|*[!0-9]*) usage ;; esac
[ -n "$build" ] || usage

scripts/deps.sh cmake make retroarch-dev emscripten nodejs
# Debian's emscripten finds its JavaScript helpers (acorn) through Debian's
# node; a node from elsewhere needs to be told where they are.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"

# Builds use every core unless CMAKE_BUILD_PARALLEL_LEVEL says otherwise.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

mkdir -p "$build"
if ! cmake --preset web -B "$build" >"$build/configure.log" 2>&1; then
    cat "$build/configure.log" >&2
    exit 1
fi
cmake --build "$build"
echo "The web player is in $build/site/ ($(wc -c < "$build/site/larkspin-core.wasm") bytes of WebAssembly)."
[ "$build_only" = true ] && exit 0

exec node web/node/serve.mjs "$build/site" "$port"
