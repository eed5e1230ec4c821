#!/bin/sh
# Builds the larkspin web player (the core compiled to WebAssembly with
# Debian's emscripten, and its page) into build-web/ (the web configure
# preset, whose toolchain file is emscripten's), then serves
# build-web/site/ on http://127.0.0.1:8060/ until Ctrl-C. The site is plain
# static files: any web server can serve that folder.
#
# With --online the same port also serves online play: the PeerJS client and
# a signalling server (web/node/online_server.mjs; npm installs what
# web/online/package-lock.json pins). --host ADDR offers it on another
# address than 127.0.0.1 (a LAN's); whatever follows -- goes to the server
# (--ice-server URL, --turn-secret SECRET, --turn-ttl SECONDS, --tls-cert FILE
# --tls-key FILE, --per-address N, --trust-proxy ADDR, --allow-origin ORIGIN:
# see the README).
#
# Usage: scripts/play-web.sh [--port N] [--build-only] [--build-dir DIR]
#                            [--online [--host ADDR] [-- SERVER OPTIONS]]
#   --build-dir DIR  build there instead of build-web/ (the site is DIR/site)
set -eu
cd "$(dirname "$0")/.."

port=8060
build_only=false
build=build-web
online=false
host=127.0.0.1
usage() {
    echo "usage: $0 [--port N] [--build-only] [--build-dir DIR] [--online [--host ADDR] [-- SERVER OPTIONS]]" >&2
    exit 2
}
while [ $# -gt 0 ]; do
    case $1 in
        --online) online=true; shift ;;
        --host) [ $# -ge 2 ] || usage; host=$2; shift 2 ;;
        --host=*) host=${1#--host=}; shift ;;
        --) shift; break ;;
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
[ -n "$host" ] || usage
if [ "$online" = false ] && { [ "$host" != 127.0.0.1 ] || [ $# -gt 0 ]; }; then
    echo "$0: --host and server options go with --online" >&2
    exit 2
fi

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

if [ "$online" = true ]; then
    command -v npm >/dev/null 2>&1 || scripts/deps.sh npm
    (cd web/online && npm ci --no-audit --no-fund --loglevel=error)
    exec node web/node/online_server.mjs "$build/site" --host "$host" --port "$port" "$@"
fi
exec node web/node/serve.mjs "$build/site" "$port"
