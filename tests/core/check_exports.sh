#!/bin/sh
# Fails unless the core's dynamic symbol table defines exactly the 25 libretro entry points.
set -eu
core=$1
expected="retro_api_version retro_cheat_reset retro_cheat_set retro_deinit retro_get_memory_data
retro_get_memory_size retro_get_region retro_get_system_av_info retro_get_system_info retro_init
retro_load_game retro_load_game_special retro_reset retro_run retro_serialize retro_serialize_size
retro_set_audio_sample retro_set_audio_sample_batch retro_set_controller_port_device
retro_set_environment retro_set_input_poll retro_set_input_state retro_set_video_refresh
retro_unload_game retro_unserialize"
want=$(printf '%s\n' $expected | sort)
got=$(nm -D --defined-only "$core" | awk '{print $3}' | sort)
if [ "$want" != "$got" ]; then
    echo "exports differ from the 25 entry points:"
    printf '%s\n' "$want" > /tmp/larkspin-want.$$
    printf '%s\n' "$got" | diff /tmp/larkspin-want.$$ - || true
    rm -f /tmp/larkspin-want.$$
    exit 1
fi
echo "exactly the 25 entry points are exported"
