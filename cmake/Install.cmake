# `cmake --install` (prefix /usr/local unless given) and the Debian package (`cpack` or the
# "package" target): the executable, its data under share/strimora/ (translations), the desktop
# entry, the AppStream description and the icon in the usual sizes.
include(GNUInstallDirs)

install(TARGETS strimora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/lang/ DESTINATION ${CMAKE_INSTALL_DATADIR}/strimora/lang
        FILES_MATCHING PATTERN "*.qm")
install(FILES ${PROJECT_SOURCE_DIR}/data/desktop/io.strimora.Strimora.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/desktop/io.strimora.Strimora.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/data/icons/strimora-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME strimora.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/data/icons/strimora.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME strimora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Strimora")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "IPTV player with a TV guide, recording and a scheduler")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Strimora developers")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
# Libraries the executable links come from dpkg-shlibdeps; the playback engine and the RTMP
# library are loaded at run time, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libvlc5, vlc-plugin-base, vlc-plugin-video-output, librtmp1")
include(CPack)
