# 64-bit ARM Linux (aarch64), with Debian's g++-aarch64-linux-gnu:
#   cmake --preset linux-aarch64     (build-linux-aarch64/)
# (scripts/cross.sh linux-aarch64 builds, tests and packages with it.)
# Builds larkspin_libretro.so; the tests run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(toolchain_triple aarch64-linux-gnu)
set(toolchain_qemu aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/../debian-cross-linux.cmake)
