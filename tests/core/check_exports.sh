#!/bin/sh
# Fails unless the core exports exactly the 25 libretro entry points, as the
# target's own tools read its export table: the dynamic symbol table of an ELF
# shared object (the target's nm), the export table of a Windows DLL (objdump -p).
# Usage: check_exports.sh elf NM CORE | check_exports.sh pe OBJDUMP CORE
set -eu
[ $# -eq 3 ] || { echo "usage: $0 elf NM CORE | pe OBJDUMP CORE" >&2; exit 2; }
format=$1 tool=$2 core=$3
expected="retro_api_version retro_cheat_reset retro_cheat_set retro_deinit retro_get_memory_data
retro_get_memory_size retro_get_region retro_get_system_av_info retro_get_system_info retro_init
retro_load_game retro_load_game_special retro_reset retro_run retro_serialize retro_serialize_size
retro_set_audio_sample retro_set_audio_sample_batch retro_set_controller_port_device
retro_set_environment retro_set_input_poll retro_set_input_state retro_set_video_refresh
retro_unload_game retro_unserialize"
want=$(printf '%s\n' $expected | sort)
case $format in
    elf) listing=$("$tool" -D --defined-only "$core")
         got=$(printf '%s\n' "$listing" | awk 'NF {print $3}' | sort) ;;
    # The name pointer table: "[   0] retro_api_version", one line per name.
    pe) listing=$("$tool" -p "$core")
        printf '%s\n' "$listing" | grep -q '^\[Ordinal/Name Pointer\] Table' ||
            { echo "$tool -p shows no export table in $core"; exit 1; }
        got=$(printf '%s\n' "$listing" |
              sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' |
              sort) ;;
    *) echo "$0: unknown format $format" >&2; exit 2 ;;
esac
if [ "$want" != "$got" ]; then
    echo "exports differ from the 25 entry points:"
    printf '%s\n' "$want" > /tmp/larkspin-want.$$
    printf '%s\n' "$got" | diff /tmp/larkspin-want.$$ - || true
    rm -f /tmp/larkspin-want.$$
    exit 1
fi
echo "exactly the 25 entry points are exported"
