# Installs the window's files beside the program and describes the packages
# `cpack` builds. Include it from the top-level CMakeLists.txt once the
# quirewell target and its install() rule exist.
#
# Installed layout, relative to the prefix (/usr for the .deb):
#   bin/quirewell
#   share/quirewell/app_icon.ico           window icon; the program finds it as
#                                          <its own folder>/../share/quirewell
#   share/applications/quirewell.desktop   menu entry
#   share/icons/hicolor/256x256/apps/quirewell.png
# The layout is relocatable, so the .tar.gz works unpacked anywhere.

install(FILES ${PROJECT_SOURCE_DIR}/resources/app_icon.ico
        DESTINATION ${CMAKE_INSTALL_DATADIR}/quirewell)
install(FILES ${PROJECT_SOURCE_DIR}/resources/quirewell.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/quirewell.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)

set(CPACK_PACKAGE_NAME quirewell)
set(CPACK_PACKAGE_VENDOR "Quirewell")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Splits a PDF into one PDF file per page")
set(CPACK_PACKAGE_CONTACT "Quirewell developers")
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# dpkg-shlibdeps (package dpkg-dev) works out the shared libraries' packages:
# libqt5widgets5 and libqt5gui5 among them. libqt5gui5 also carries the ICO
# image plugin the window icon is read with, and the xcb platform plugin.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without a colour emoji font the heading and button symbols fall back to
# whatever the fonts have, or to empty boxes.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-color-emoji")

include(CPack)
