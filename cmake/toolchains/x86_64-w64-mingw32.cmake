# Windows, 64-bit, with Debian's MinGW-w64 (g++-mingw-w64-x86-64):
#   cmake --preset windows-x86_64     (build-windows-x86_64/)
# (scripts/cross.sh windows-x86_64 builds, tests and packages with it.)
# Builds larkspin_libretro.dll. Everything links statically, so the core and
# the test programs need no MinGW runtime DLL (libgcc, libstdc++,
# winpthread), only what Windows itself has. The tests run under wine
# (Debian's wine64; without its recommends there is no /usr/bin/wine, the
# loader is /usr/lib/wine/wine64), in a wine prefix of the build folder's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(toolchain_triple x86_64-w64-mingw32)
# The POSIX-threads flavour: the full C++ thread library, linked in statically.
set(CMAKE_C_COMPILER ${toolchain_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${toolchain_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${toolchain_triple}-windres)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

set(CMAKE_FIND_ROOT_PATH /usr/${toolchain_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The wine prefix the tests run in, and the wine commands that use it. The
# build's wine_prefix target makes the prefix (the windows-x86_64 build preset
# builds it) so that it is ready before the tests start in parallel.
if(NOT DEFINED LARKSPIN_WINEPREFIX)
  set(LARKSPIN_WINEPREFIX ${CMAKE_BINARY_DIR}/wine)
endif()
set(toolchain_wine_env
    /usr/bin/env WINEPREFIX=${LARKSPIN_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
set(CMAKE_CROSSCOMPILING_EMULATOR ${toolchain_wine_env} /usr/lib/wine/wine64)
set(LARKSPIN_WINESERVER ${toolchain_wine_env} /usr/lib/wine/wineserver)
