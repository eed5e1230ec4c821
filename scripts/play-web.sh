#!/bin/sh
# Builds the larkspin web player (the core compiled to WebAssembly with
# Debian's emscripten, and its page) into build-web/, then serves
# build-web/site/ on http://127.0.0.1:8060/ until Ctrl-C. The site is plain
# static files: any web server can serve that folder.
#
# Usage: scripts/play-web.sh [--port N] [--build-only]
set -eu
cd "$(dirname "$0")/.."

port=8060
build_only=false
usage() { echo "usage: $0 [--port N] [--build-only]" >&2; exit 2; }
while [ $# -gt 0 ]; do
    case $1 in
        --port) [ $# -ge 2 ] || usage; port=$2; shift 2 ;;
        --port=*) port=${1#--port=}; shift ;;
        --build-only) build_only=true; shift ;;
        *) usage ;;
    esac
done
case $port in ''|*[!0-9]*) usage ;; esac

scripts/deps.sh cmake make retroarch-dev emscripten nodejs
# Debian's emscripten finds its JavaScript helpers (acorn) through Debian's
# node; a node from elsewhere needs to be told where they are.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"

mkdir -p build-web
if ! emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release >build-web/configure.log 2>&1; then
    cat build-web/configure.log >&2
    exit 1
fi
cmake --build build-web -j"$(nproc)"
echo "The web player is in build-web/site/ ($(wc -c < build-web/site/larkspin-core.wasm) bytes of WebAssembly)."
[ "$build_only" = true ] && exit 0

exec node web/node/serve.mjs build-web/site "$port"
