# 32-bit ARM Linux with hardware floating point (armhf), with Debian's
# g++-arm-linux-gnueabihf:
#   cmake --preset linux-armhf     (build-linux-armhf/)
# (scripts/cross.sh linux-armhf builds, tests and packages with it.)
# Builds larkspin_libretro.so; the tests run under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(toolchain_triple arm-linux-gnueabihf)
set(toolchain_qemu arm)
include(${CMAKE_CURRENT_LIST_DIR}/../debian-cross-linux.cmake)
