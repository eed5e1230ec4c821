#!/bin/sh
# Runs Debian's RetroArch on the larkspin core, shut off from the user's own
# RetroArch set-up: HOME, the XDG folders and every folder RetroArch writes to
# lie inside the run folder, the configuration is written afresh, and nothing
# in it reaches beyond this machine (no NAT traversal, no lobby announcement,
# no core or asset downloads).
#
# Usage: scripts/retroarch-run.sh [--window] RUN CORE_DIR INFO_DIR [retroarch options...]
#   --window   RetroArch's own video, audio and input drivers (a window);
#              otherwise all are null and the run needs no display
#   RUN        the run folder (made if missing); the log goes to RUN/retroarch.log
#   CORE_DIR   the folder holding larkspin_libretro.so
#   INFO_DIR   the folder holding larkspin_libretro.info
# Settings in RUN/extra.cfg, if present, are added after the generated ones.
set -eu
window=false
if [ "${1:-}" = "--window" ]; then window=true; shift; fi
[ $# -ge 3 ] || { echo "usage: $0 [--window] RUN CORE_DIR INFO_DIR [retroarch options...]" >&2; exit 2; }
run=$(mkdir -p "$1" && cd "$1" && pwd)
core_dir=$(cd "$2" && pwd)
info_dir=$(cd "$3" && pwd)
shift 3

# A missing core is no error to RetroArch: it would run its dummy core forever.
core="$core_dir/larkspin_libretro.so"
[ -f "$core" ] || { echo "$0: no core at $core" >&2; exit 1; }
[ -f "$info_dir/larkspin_libretro.info" ] || { echo "$0: no info file in $info_dir" >&2; exit 1; }

for dir in home saves states screenshots system playlists logs cache records records_config \
    remaps config thumbnails cheats; do
    mkdir -p "$run/$dir"
done
touch "$run/extra.cfg"

cfg="$run/retroarch.cfg"
{
    echo "libretro_directory = \"$core_dir\""
    echo "libretro_info_path = \"$info_dir\""
    echo "savefile_directory = \"$run/saves\""
    echo "savestate_directory = \"$run/states\""
    echo "screenshot_directory = \"$run/screenshots\""
    echo "system_directory = \"$run/system\""
    echo "playlist_directory = \"$run/playlists\""
    echo "log_dir = \"$run/logs\""
    echo "runtime_log_directory = \"$run/logs\""
    echo "cache_directory = \"$run/cache\""
    echo "recording_output_directory = \"$run/records\""
    echo "recording_config_directory = \"$run/records_config\""
    echo "input_remapping_directory = \"$run/remaps\""
    echo "rgui_config_directory = \"$run/config\""
    echo "core_options_path = \"$run/config/retroarch-core-options.cfg\""
    echo "thumbnails_directory = \"$run/thumbnails\""
    echo "cheat_database_path = \"$run/cheats\""
    cat <<'EOF'
config_save_on_exit = "false"
history_list_enable = "false"
content_runtime_log = "false"
core_info_cache_enable = "false"
gamemode_enable = "false"
pause_nonactive = "false"
quit_press_twice = "false"
video_gpu_screenshot = "false"
savestate_file_compression = "false"
netplay_nat_traversal = "false"
netplay_public_announce = "false"
netplay_use_mitm_server = "false"
core_updater_buildbot_cores_url = ""
core_updater_buildbot_assets_url = ""
network_cmd_enable = "false"
network_remote_enable = "false"
discord_allow = "false"
cheevos_enable = "false"
menu_show_core_updater = "false"
input_max_users = "4"
EOF
    if [ "$window" = true ]; then
        # Debian's own menu set-up (from /etc/retroarch.cfg, which -c replaces).
        cat <<'EOF'
video_scale = "2.0"
menu_driver = "xmb"
assets_directory = "/usr/share/libretro/assets/"
EOF
    else
        cat <<'EOF'
video_driver = "null"
audio_driver = "null"
input_driver = "null"
midi_driver = "null"
menu_driver = "null"
video_vsync = "false"
audio_sync = "false"
vrr_runloop_enable = "false"
video_scale = "1.0"
EOF
    fi
} > "$cfg"

# RetroArch makes ~/.config/retroarch/... on every start, and Mesa its shader
# cache; both stay in the run folder. The X and Pulse credentials still come
# from the user's own home, so that a window and its sound can open.
real_home=${HOME:-}
if [ -z "${XAUTHORITY:-}" ] && [ -n "$real_home" ] && [ -f "$real_home/.Xauthority" ]; then
    export XAUTHORITY="$real_home/.Xauthority"
fi
if [ -z "${PULSE_COOKIE:-}" ] && [ -n "$real_home" ] && [ -f "$real_home/.config/pulse/cookie" ]; then
    export PULSE_COOKIE="$real_home/.config/pulse/cookie"
fi
export HOME="$run/home" XDG_CONFIG_HOME="$run/home/.config" XDG_CACHE_HOME="$run/cache"
export XDG_DATA_HOME="$run/home/.local/share" MESA_SHADER_CACHE_DISABLE=true
# Without a D-Bus session libgamemode's call would abort RetroArch before the core loads.
export DBUS_FATAL_WARNINGS=0
exec retroarch -c "$cfg" --appendconfig="$run/extra.cfg" -L "$core" \
    --verbose --log-file="$run/retroarch.log" "$@"
