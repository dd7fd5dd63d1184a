# Desktop integration, systemd units and the Debian package.
# Included from the top CMakeLists.txt after the program's own install rules.
include(GNUInstallDirs)

set(NUVARI_APPSTREAM_ID "org.example.nuvari" CACHE STRING
    "AppStream component id (reverse-DNS); the desktop entry stays nuvari.desktop")
option(NUVARI_INSTALL_SYSTEMD "Install the systemd units (system and user)" ON)
set(NUVARI_SYSTEMD_SYSTEM_UNITDIR "lib/systemd/system" CACHE STRING
    "Where the system unit goes, relative to the install prefix")
set(NUVARI_SYSTEMD_USER_UNITDIR "lib/systemd/user" CACHE STRING
    "Where the user unit goes, relative to the install prefix")

set(_pkg_src "${CMAKE_CURRENT_LIST_DIR}")
set(_pkg_gen "${CMAKE_BINARY_DIR}/packaging")

# The launcher, the desktop entry and the units name the installed program by
# absolute path, and the prefix is only known at install time (cmake --install
# --prefix, CPack's /usr), so they are filled in then.
configure_file("${_pkg_src}/InstallPaths.cmake.in" "${_pkg_gen}/InstallPaths.cmake" @ONLY)
install(SCRIPT "${_pkg_gen}/InstallPaths.cmake")

install(PROGRAMS "${_pkg_gen}/installed/nuvari-launch" DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${_pkg_gen}/installed/nuvari.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
if(NUVARI_INSTALL_SYSTEMD)
  install(FILES "${_pkg_gen}/installed/nuvari.service"
          DESTINATION "${NUVARI_SYSTEMD_SYSTEM_UNITDIR}")
  install(FILES "${_pkg_gen}/installed/nuvari-user.service"
          DESTINATION "${NUVARI_SYSTEMD_USER_UNITDIR}" RENAME nuvari.service)
endif()

configure_file("${_pkg_src}/org.example.nuvari.metainfo.xml.in"
               "${_pkg_gen}/${NUVARI_APPSTREAM_ID}.metainfo.xml" @ONLY)
install(FILES "${_pkg_gen}/${NUVARI_APPSTREAM_ID}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

# Readmes: the user-facing readme.txt (opened from the about view) and README.md;
# the licence in Debian's machine-readable copyright format.
configure_file("${_pkg_src}/copyright.in" "${_pkg_gen}/copyright" @ONLY)
install(FILES "${PROJECT_SOURCE_DIR}/readme.txt" "${PROJECT_SOURCE_DIR}/README.md" "${_pkg_gen}/copyright"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# Icons: every square PNG under resources/ whose name says it is the program
# icon goes to the hicolor size it really has (read from the PNG header);
# an SVG of the same kind becomes the scalable icon.
set(_icon_sizes 16 22 24 32 48 64 96 128 256)
file(GLOB_RECURSE _icon_pngs LIST_DIRECTORIES false
     "${PROJECT_SOURCE_DIR}/resources/*.png")
file(GLOB_RECURSE _icon_svgs LIST_DIRECTORIES false
     "${PROJECT_SOURCE_DIR}/resources/*.svg")
list(SORT _icon_pngs)
list(SORT _icon_svgs)
set(NUVARI_ICON_SIZES "")
foreach(_png IN LISTS _icon_pngs)
  get_filename_component(_name "${_png}" NAME_WE)
  string(TOLOWER "${_name}" _name)
  if(NOT _name MATCHES "(^|[-_.])(icon|nuvari|appicon)([-_.0-9x]|$)")
    continue()
  endif()
  file(READ "${_png}" _hdr OFFSET 0 LIMIT 24 HEX)
  if(NOT _hdr MATCHES "^89504e470d0a1a0a........49484452")
    continue()
  endif()
  string(SUBSTRING "${_hdr}" 32 8 _w)
  string(SUBSTRING "${_hdr}" 40 8 _h)
  math(EXPR _w "0x${_w}")
  math(EXPR _h "0x${_h}")
  if(NOT _w EQUAL _h OR NOT _w IN_LIST _icon_sizes OR _w IN_LIST NUVARI_ICON_SIZES)
    continue()
  endif()
  list(APPEND NUVARI_ICON_SIZES ${_w})
  install(FILES "${_png}" RENAME nuvari.png
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_w}x${_w}/apps")
endforeach()
set(_icon_svg "")
foreach(_svg IN LISTS _icon_svgs)
  get_filename_component(_name "${_svg}" NAME_WE)
  string(TOLOWER "${_name}" _name)
  if(_name MATCHES "(^|[-_.])(icon|nuvari|appicon)([-_.]|$)")
    set(_icon_svg "${_svg}")
    break()
  endif()
endforeach()
if(NOT _icon_svg AND NOT NUVARI_ICON_SIZES)
  set(_icon_svg "${_pkg_src}/nuvari-fallback.svg")
  message(STATUS "Nuvari: no program icon under resources/, installing a stand-in")
endif()
if(_icon_svg)
  install(FILES "${_icon_svg}" RENAME nuvari.svg
          DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
endif()
list(SORT NUVARI_ICON_SIZES COMPARE NATURAL)
message(STATUS "Nuvari: icon sizes ${NUVARI_ICON_SIZES}; scalable: ${_icon_svg}")

# Debian package: cpack -G DEB in the build folder.
set(CPACK_PACKAGE_NAME "nuvari")
set(CPACK_PACKAGE_VENDOR "Nuvari")
set(NUVARI_PACKAGE_MAINTAINER "Nuvari maintainers <nuvari@example.org>" CACHE STRING
    "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${NUVARI_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop dynamic DNS updater")
set(CPACK_PACKAGE_DESCRIPTION
    "Nuvari keeps one DynDNS host name pointed at the machine's public IPv4
address. Every 120 seconds it reads the address from a web IP page and, only
when it changed, sends the DynDNS update request. It runs in a small window or
the notification area, or headless as a systemd service.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "nuvari")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_GENERATOR "DEB")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${NUVARI_HOMEPAGE}")
# Runtime packages of what the program links and loads (Qt 6 brings the xcb
# and offscreen platform plugins in libqt6gui6, and the NetworkManager backend
# of its network information in libqt6network6), by the names of the system
# that builds: the package that owns the library file linked (Debian 13 renamed
# several with a t64 suffix). The Debian 12 name where dpkg does not know it.
function(_nuvari_deb_owner out lib fallback)
  if(TARGET "${lib}")
    get_target_property(lib "${lib}" LOCATION)
  endif()
  set(_name "${fallback}")
  get_filename_component(_real "${lib}" REALPATH)
  execute_process(COMMAND dpkg-query -S "${_real}" OUTPUT_VARIABLE _owner RESULT_VARIABLE _rc ERROR_QUIET)
  if(_rc EQUAL 0 AND _owner MATCHES "^([^:, ]+)")
    set(_name "${CMAKE_MATCH_1}")
  endif()
  set(${out} "${_name}" PARENT_SCOPE)
endfunction()
set(_deb_qt "")
foreach(_m Widgets Gui Network DBus Core)
  string(TOLOWER "${_m}" _lower)
  _nuvari_deb_owner(_p Qt6::${_m} "libqt6${_lower}6")
  list(APPEND _deb_qt "${_p} (>= 6.4)")
endforeach()
list(JOIN _deb_qt ", " _deb_qt)
if(TARGET CURL::libcurl)
  _nuvari_deb_owner(_deb_curl CURL::libcurl libcurl4)
else()
  _nuvari_deb_owner(_deb_curl "${CURL_LIBRARIES}" libcurl4)
endif()
# The Botan built against (Botan 3 names its package after its minor version).
set(_botan_fallback libbotan-2-19)
if(BOTAN_VERSION MATCHES "^3\\.([0-9]+)")
  set(_botan_fallback "libbotan-3-${CMAKE_MATCH_1}")
endif()
list(FILTER BOTAN_LINK_LIBRARIES INCLUDE REGEX "botan")
_nuvari_deb_owner(_deb_botan "${BOTAN_LINK_LIBRARIES}" "${_botan_fallback}")
# The router's answer (engine/router.cpp).
_nuvari_deb_owner(_deb_natpmp "${NATPMP_LIBRARY}" libnatpmp1)
# QtKeychain, and the libsecret it loads when it first reaches the keyring.
_nuvari_deb_owner(_deb_keychain qt6keychain libqt6keychain1)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "${_deb_qt}, ${_deb_curl} (>= 7.88), ca-certificates, ${_deb_botan}, ${_deb_natpmp}, ${_deb_keychain}, libsecret-1-0, fonts-dejavu-core, libstdc++6 (>= 12), libgcc-s1, libc6 (>= 2.36)")
message(STATUS "Nuvari: package Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
include(CPack)
