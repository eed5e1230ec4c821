#!/bin/sh
# Makes the player's archive of a configured and built build folder with
# CPack and moves it to dist/: dist/larkspin-<version>-<platform>.zip,
# holding the core, larkspin_libretro.info, LICENSE and INSTALL.txt. Fails
# when any of the four is missing from it.
# Usage: scripts/package.sh BUILD_DIR
set -eu
[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
cd "$(dirname "$0")/.."
build=$1
mkdir -p dist
rm -f "$build"/larkspin-*.zip
(cd "$build" && cpack -G ZIP >cpack.log 2>&1) || { cat "$build/cpack.log"; exit 1; }
set -- "$build"/larkspin-*.zip
[ -f "$1" ] || { echo "cpack made no archive in $build"; exit 1; }
archive=dist/$(basename "$1")
mv "$1" "$archive"
contents=$(cmake -E tar tf "$archive")
folder=$(basename "$archive" .zip)
for file in larkspin_libretro.info LICENSE INSTALL.txt; do
    printf '%s\n' "$contents" | grep -qx "$folder/$file" || { echo "$archive lacks $file"; exit 1; }
done
printf '%s\n' "$contents" | grep -qE "^$folder/larkspin_libretro\.(so|dll)$" || { echo "$archive lacks the core"; exit 1; }
echo "$archive: $(wc -c <"$archive") bytes"
