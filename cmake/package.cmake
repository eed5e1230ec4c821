# What a player downloads: dist/larkspin-<version>-<platform>.zip, made by
# CPack from this build (`cpack --preset NAME`, the last step of the shipping
# builds' workflows; scripts/package.sh moves it to dist/). One folder inside, holding the core, its
# info file, LICENSE and INSTALL.txt, which says where the two files go.

# linux-x86_64, linux-aarch64, linux-armhf, windows-x86_64, ...
if(WIN32)
  set(larkspin_os windows)
else()
  string(TOLOWER "${CMAKE_SYSTEM_NAME}" larkspin_os)
endif()
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" larkspin_arch)
if(larkspin_arch STREQUAL "amd64")
  set(larkspin_arch x86_64)
elseif(larkspin_arch MATCHES "^arm" AND CMAKE_LIBRARY_ARCHITECTURE MATCHES "gnueabihf$")
  set(larkspin_arch armhf)
endif()
set(LARKSPIN_PLATFORM "${larkspin_os}-${larkspin_arch}" CACHE STRING
    "The platform named in the player's archive")

# Where RetroArch keeps cores and info files, for INSTALL.txt.
set(larkspin_core_file "larkspin_libretro${CMAKE_SHARED_LIBRARY_SUFFIX}")
if(WIN32)
  set(larkspin_folders "In RetroArch for Windows they are usually the folders \"cores\" and
\"info\" beside retroarch.exe.")
else()
  set(larkspin_folders "Debian's and Ubuntu's RetroArch packages look in
  /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/libretro/ for cores and
  /usr/share/libretro/info/ for core info files.")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/INSTALL.txt.in INSTALL.txt @ONLY)

# The archive, and the one folder in it, are named alike.
set(larkspin_archive larkspin-${PROJECT_VERSION}-${LARKSPIN_PLATFORM})

install(TARGETS larkspin_libretro
  RUNTIME DESTINATION ${larkspin_archive} COMPONENT player EXCLUDE_FROM_ALL
  LIBRARY DESTINATION ${larkspin_archive} COMPONENT player EXCLUDE_FROM_ALL
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT import_library EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_BINARY_DIR}/larkspin_libretro.info ${PROJECT_SOURCE_DIR}/LICENSE
              ${PROJECT_BINARY_DIR}/INSTALL.txt
  DESTINATION ${larkspin_archive} COMPONENT player EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME larkspin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Only the player's component goes in, as one archive of its own name.
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL player)
set(CPACK_ARCHIVE_PLAYER_FILE_NAME ${larkspin_archive})
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
