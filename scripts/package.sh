#!/bin/sh
# Moves the player's archive that CPack made in a build folder (the package
# step of the build's workflow preset, `cpack --preset NAME`) to dist/:
# dist/larkspin-<version>-<platform>.zip, holding the core,
# larkspin_libretro.info, LICENSE and INSTALL.txt. Fails when there is no
# archive, or when any of the four is missing from it.
# Usage: scripts/package.sh BUILD_DIR
set -eu
[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
cd "$(dirname "$0")/.."
build=$1
set -- "$build"/larkspin-*.zip
[ -f "$1" ] || { echo "no archive in $build: CPack makes it (cpack --preset NAME)"; exit 1; }
[ $# -eq 1 ] || { echo "more than one archive in $build: $*"; exit 1; }
mkdir -p dist
archive=dist/$(basename "$1")
mv "$1" "$archive"
contents=$(cmake -E tar tf "$archive")
folder=$(basename "$archive" .zip)
for file in larkspin_libretro.info LICENSE INSTALL.txt; do
    printf '%s\n' "$contents" | grep -qx "$folder/$file" || { echo "$archive lacks $file"; exit 1; }
done
printf '%s\n' "$contents" | grep -qE "^$folder/larkspin_libretro\.(so|dll)$" || { echo "$archive lacks the core"; exit 1; }
echo "$archive: $(wc -c <"$archive") bytes"
