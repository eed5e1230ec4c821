#!/bin/sh
# Builds the fuzz targets with clang, sanitizers on (the fuzz workflow preset,
# in build-fuzz/), and runs them for about 3 x SECONDS in all (default 30):
# the three that play frames two thirds of SECONDS each, the four readers
# that play none (parse_fuzz.cpp, thousands of inputs a second) a quarter
# each. Each prints its inputs and inputs a second. A crash, a sanitizer
# report or a frame stuck for 10 seconds fails the run; libFuzzer then
# leaves the input as crash-*/timeout-* here.
# Usage: scripts/fuzz.sh [SECONDS]
set -eu
seconds=${1:-30}
cd "$(dirname "$0")/.."
scripts/deps.sh $(cat scripts/build-deps.txt)
# Builds use every core unless CMAKE_BUILD_PARALLEL_LEVEL says otherwise.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cmake --workflow --preset fuzz

# Seeds: real savestates from a bot match, countdowns after a win included.
corpus=build-fuzz/corpus
mkdir -p "$corpus/unserialize" "$corpus/fields" "$corpus/user_files" "$corpus/savestate" "$corpus/script" \
    "$corpus/movie" "$corpus/container"
for frame in 1 150 700 1500 2400 2850 3000 3100 4000 5300; do
    build-fuzz/host/larkspin-host --bots all --frames "$frame" \
        --save-state "$corpus/unserialize/bots-$frame.state" >/dev/null
done
# User files: a byte saying which kind (0 a script, 1 a savestate, 2 a movie), then the file.
{ printf '\000'; head -n 40 tests/golden/bot-match.script; } >"$corpus/user_files/script"
{ printf '\001'; cat "$corpus/unserialize/bots-2850.state"; } >"$corpus/user_files/savestate"
build-fuzz/host/larkspin-host --load-state "$corpus/unserialize/bots-2850.state" --bots all --frames 40 \
    --bsv "$corpus/movie.bsv" >/dev/null
{ printf '\002'; cat "$corpus/movie.bsv"; } >"$corpus/user_files/movie"
mv "$corpus/movie.bsv" "$corpus/movie/bots.bsv"
# The readers alone take the same files without the kind byte.
cp "$corpus/unserialize/bots-2850.state" "$corpus/savestate/"
cp "$corpus/unserialize/bots-2850.state" "$corpus/container/plain.state"
head -n 40 tests/golden/bot-match.script >"$corpus/script/bot-match"
# The same savestate in RetroArch's .state wrappers: RASTATE, and rzip around that.
if command -v python3 >/dev/null; then
    python3 - "$corpus/unserialize/bots-2850.state" "$corpus/user_files" <<'EOF'
import struct, sys, zlib
core = open(sys.argv[1], "rb").read()
pad = b"\0" * (-len(core) % 8)
rastate = b"RASTATE\x01" + b"MEM " + struct.pack("<I", len(core)) + core + pad + b"END " + bytes(4)
chunk = zlib.compress(rastate)
rzip = b"#RZIPv\x01#" + struct.pack("<IQI", 131072, len(rastate), len(chunk)) + chunk
for name, data in (("rastate", rastate), ("rzip", rzip)):
    open(f"{sys.argv[2]}/{name}", "wb").write(b"\x01" + data)
EOF
    for name in rastate rzip; do tail -c +2 "$corpus/user_files/$name" >"$corpus/container/$name"; done
fi

players=$((seconds * 2 / 3 > 0 ? seconds * 2 / 3 : 1))
readers=$(((seconds + 3) / 4))
for target in unserialize fields user_files savestate script movie container; do
    case $target in
        unserialize) binary=build-fuzz/fuzz/unserialize_fuzz budget=$players ;;
        fields) binary=build-fuzz/fuzz/savestate_fields_fuzz budget=$players ;;
        user_files) binary=build-fuzz/fuzz/user_files_fuzz budget=$players ;;
        *) binary=build-fuzz/fuzz/${target}_parse_fuzz budget=$readers ;;
    esac
    log=build-fuzz/fuzz-$target.log
    echo "fuzzing $target for $budget s (log: $log)"
    status=0
    "$binary" -max_total_time="$budget" -timeout=10 -print_final_stats=1 "$corpus/$target" >"$log" 2>&1 || status=$?
    grep -E '^(Done|stat::number_of_executed_units)' "$log" || true
    awk -v target="$target" -v budget="$budget" '/^stat::number_of_executed_units/ {
        printf "%s: %d inputs, %d a second\n", target, $2, $2 / (budget > 0 ? budget : 1) }' "$log"
    if [ "$status" -ne 0 ]; then
        tail -n 40 "$log"
        echo "fuzzing $target found a fault (exit $status)"
        exit 1
    fi
done
