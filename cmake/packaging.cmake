# Installation layout and the Debian package (CPack): the executable, the
# desktop entry, the AppStream metainfo and the icons in the hicolor sizes.
# scripts/package configures a Release build with packaging/release.cmake and
# runs cpack; the package_* tests check what is installed.
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/package_settings.cmake)
if(NOT TALVORIN_PACKAGE_KIND STREQUAL "")
  talvorin_check_package_settings("${TALVORIN_PACKAGE_KIND}" "${TALVORIN_SERVICE_HOST}" "${TALVORIN_WEB_DOMAINS}"
    "${TALVORIN_UPDATE_BASE}" "${TALVORIN_UPDATER_PUBKEY}" "${TALVORIN_UPDATER_OVERRIDES}" "${TALVORIN_LOOPBACK_FEED}"
    "${TALVORIN_DEV_SERVER}" "${TALVORIN_HARDENING}")
endif()
# Installing (and cpack) never rebuilds everything: scripts/package builds the
# one target a package holds first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(TALVORIN_APP_ID com.talvorin.viewer)
set(packaging_dir ${CMAKE_SOURCE_DIR}/packaging)
install(TARGETS talvorin-viewer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${packaging_dir}/${TALVORIN_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging_dir}/${TALVORIN_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${packaging_dir}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/talvorin-viewer)
foreach(icon "32x32|32x32.png" "128x128|128x128.png" "256x256|128x128@2x.png")
  string(REPLACE "|" ";" icon "${icon}")
  list(GET icon 0 size)
  list(GET icon 1 file)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/${file} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
    RENAME ${TALVORIN_APP_ID}.png)
endforeach()
# Debian wants the changelog compressed, reproducibly (no name, no time stamp).
set(changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND gzip -9nc ${packaging_dir}/changelog > ${changelog_gz}
  DEPENDS ${packaging_dir}/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${changelog_gz})
install(FILES ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/talvorin-viewer)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME talvorin-viewer)
set(CPACK_PACKAGE_VENDOR TALVORIN)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "TALVORIN <support@talvorin.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop viewer of live football scores, odds and analysis")
set(CPACK_PACKAGE_DESCRIPTION "The desktop viewer of the TALVORIN service: a live board of matches with
scores and bookmaker lines, odds movement, statistics, form, line-ups and
a quant model of the selected match, goal alerts with Mandarin speech and
desktop notifications, and an always-on-top score window.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://talvorin.example/)
# Library dependencies from what the executable links, and the libraries it
# opens only when needed, which dpkg-shlibdeps cannot see: libcurl (the
# CURLOPT_*_STR protocol lists came in 7.85), espeak-ng (the Mandarin voice's
# data comes with its espeak-ng-data), libsodium and libarchive.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0), libespeak-ng1, libsodium23, libarchive13")
# Sessions live in the desktop's Secret Service; Chinese needs a CJK font.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | keepassxc, fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
