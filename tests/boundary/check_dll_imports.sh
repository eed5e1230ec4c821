#!/bin/sh
# Fails unless a Windows DLL imports only from DLLs that every Windows has:
# a core that needs MinGW's runtime DLLs (libgcc_s_seh-1.dll, libstdc++-6.dll,
# libwinpthread-1.dll) would not load in a player's RetroArch.
# Usage: check_dll_imports.sh OBJDUMP DLL
set -eu
[ $# -eq 2 ] || { echo "usage: $0 OBJDUMP DLL" >&2; exit 2; }
objdump=$1 dll=$2
imports=$("$objdump" -p "$dll" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ -n "$imports" ] || { echo "$objdump -p shows no imports in $dll"; exit 1; }
foreign=$(printf '%s\n' "$imports" | grep -viE '^(kernel32|msvcrt|ucrtbase|user32|advapi32)\.dll$|^api-ms-win-' || true)
if [ -n "$foreign" ]; then
    echo "$dll needs DLLs that Windows does not have:"
    printf '  %s\n' $foreign
    exit 1
fi
echo "$dll imports only from Windows' own DLLs:" $imports
