#!/bin/sh
# Fails unless the core exports exactly the 25 libretro entry points, as the
# target's own tools read its export table: the dynamic symbol table of an ELF
# shared object (the target's nm), the export table of a Windows DLL (objdump -p).
# Usage: check_exports.sh elf NM CORE | check_exports.sh pe OBJDUMP CORE
set -eu
[ $# -eq 3 ] || { echo "usage: $0 elf NM CORE | pe OBJDUMP CORE" >&2; exit 2; }
format=$1 tool=$2 core=$3
# The names the export map makes global (frontend/core_api.h lists the same
# 25, which a unit test holds to the map).
map=$(dirname "$0")/../../core/exports.map
want=$(sed -n '/global:/,/local:/s/^[[:space:]]*\(retro_[a-z_]*\);.*/\1/p' "$map" | sort)
[ "$(printf '%s\n' "$want" | wc -l)" -eq 25 ] || { echo "$map does not list 25 entry points"; exit 1; }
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
