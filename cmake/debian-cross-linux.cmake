# What the Linux toolchain files in cmake/toolchains/ share: Debian's cross
# compiler for toolchain_triple, the target's libraries from /usr/<triple>,
# and the tests run under qemu-user (/usr/bin/qemu-<toolchain_qemu>, Debian's
# qemu-user) with the target's C library from the same folder.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${toolchain_triple}-gcc)
set(CMAKE_CXX_COMPILER ${toolchain_triple}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${toolchain_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR
    /usr/bin/env QEMU_LD_PREFIX=/usr/${toolchain_triple} /usr/bin/qemu-${toolchain_qemu})
