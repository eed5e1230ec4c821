#!/bin/sh
# Plays larkspin in RetroArch: builds the core (the play workflow preset, in
# build/), installs RetroArch from Debian when it is missing, and starts the
# game with the core and its info file (no content: straight into the match,
# four pads on ports 1-4).
#
# Without a display (or with --headless) it says so and plays a bot match in
# RetroArch without one instead, and writes what RetroArch showed into an
# output folder: a screenshot of the last frame and a lossless recording of
# the match with its sound.
#
# Usage: scripts/play.sh [--headless]
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)

headless=false
case "${1:-}" in
    --headless) headless=true ;;
    "") ;;
    *) echo "usage: $0 [--headless]" >&2; exit 2 ;;
esac

scripts/deps.sh $(cat scripts/build-deps.txt) retroarch
# Builds use every core unless CMAKE_BUILD_PARALLEL_LEVEL says otherwise.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cmake --workflow --preset play   # the core and larkspin-host, in build/

# A display counts when its socket is there (or it is a remote X display).
display_usable() {
    if [ -n "${WAYLAND_DISPLAY:-}" ]; then
        case "$WAYLAND_DISPLAY" in
            /*) [ -S "$WAYLAND_DISPLAY" ] && return 0 ;;
            *) [ -S "${XDG_RUNTIME_DIR:-/nonexistent}/$WAYLAND_DISPLAY" ] && return 0 ;;
        esac
    fi
    if [ -n "${DISPLAY:-}" ]; then
        case "$DISPLAY" in
            :*) number=${DISPLAY#:}; [ -S "/tmp/.X11-unix/X${number%%.*}" ] && return 0 ;;
            *) return 0 ;;
        esac
    fi
    return 1
}

out="$root/out/play-$(date +%Y%m%d-%H%M%S)"

if [ "$headless" = false ] && display_usable; then
    echo "Starting larkspin in RetroArch. Pad 1 on the keyboard: arrows walk, X or Z shoots;"
    echo "pads 1-4 on game controllers: d-pad walks, A or B shoots. Esc quits."
    mkdir -p "$out/retroarch"
    if scripts/retroarch-run.sh --window "$out/retroarch" build build </dev/null >"$out/retroarch/output.txt" 2>&1; then
        exit 0
    fi
    if ! grep -qE "video_driver_init|Cannot open video driver" "$out/retroarch/output.txt"; then
        echo "RetroArch failed; its log is $out/retroarch/retroarch.log" >&2
        exit 1
    fi
    echo "RetroArch could not open a window on this display (see $out/retroarch/output.txt)."
    out="$out-headless"
elif [ "$headless" = false ]; then
    echo "No display here (\$DISPLAY and \$WAYLAND_DISPLAY are unset or unusable)."
fi

# Headless: the bots play the first round to its win in larkspin-host, which
# writes the match as a movie; RetroArch replays it with null drivers and
# records it losslessly (H.264 RGB and FLAC); ffmpeg checks the recording.
scripts/deps.sh ffmpeg
frames=3000
mkdir -p "$out"
echo "Playing a $frames-frame bot match in RetroArch without a display; output in $out"
build/host/larkspin-host --bots all --frames "$frames" --bsv "$out/match.bsv" --events > "$out/events.txt"
mkdir -p "$out/retroarch"
echo 'video_record_quality = "4"' > "$out/retroarch/extra.cfg"  # lossless
if ! scripts/retroarch-run.sh "$out/retroarch" build build -P "$out/match.bsv" --max-frames="$frames" \
        --max-frames-ss --max-frames-ss-path="$out/screenshot.png" --record="$out/match.mkv" \
        </dev/null >"$out/retroarch/output.txt" 2>&1; then
    echo "RetroArch failed; its log is $out/retroarch/retroarch.log" >&2
    exit 1
fi
ffprobe -v error -show_entries stream=codec_name,pix_fmt,width,height,sample_rate,channels \
    -of default=noprint_wrappers=1 "$out/match.mkv" > "$out/match-streams.txt"
decoded=$(ffmpeg -nostdin -v error -i "$out/match.mkv" -map 0:v -f framecrc - | grep -vc '^#')
echo "What happened (larkspin-host's view):"
sed 's/^/  /' "$out/events.txt"
echo "Recording: $decoded of $frames frames decode; streams:"
sed 's/^/  /' "$out/match-streams.txt"
echo "Written:"
for file in screenshot.png match.mkv match-streams.txt match.bsv events.txt retroarch/retroarch.log; do
    printf '  %s (%s bytes)\n' "$out/$file" "$(wc -c < "$out/$file")"
done
echo "Watch it with: ffplay $out/match.mkv"
