# Installs the program's companion files and describes the packages `cpack`
# builds. Include it from the top-level CMakeLists.txt once the quirewell
# target and its install() rule exist.
#
# Installed layout, relative to the prefix (/usr for the .deb):
#   bin/quirewell
#   share/quirewell/app_icon.ico                    window icon; the program finds it
#                                                   as <its own folder>/../share/quirewell
#   share/applications/quirewell.desktop            menu entry
#   share/icons/hicolor/<N>x<N>/apps/quirewell.png  menu icons, 16 to 256 px
#   share/icons/hicolor/scalable/apps/quirewell.svg
#   share/metainfo/org.quirewell.quirewell.metainfo.xml   AppStream description
#   share/man/man1/quirewell.1.gz                   manual page
#   share/doc/quirewell/copyright, changelog.Debian.gz
#   share/lintian/overrides/quirewell               lintian tags that do not apply, with reasons
# The layout is relocatable, so the .tar.gz works unpacked anywhere.
#
# Sets QUIREWELL_MAN_PAGE, the generated manual page, for the tests.

set(QUIREWELL_PACKAGE_RELEASE 1)  # the Debian revision: 0.1.0-1

# The manual page: doc/quirewell.1.in with the version filled in, compressed
# without a time stamp so that the package is reproducible.
set(QUIREWELL_MAN_PAGE ${PROJECT_BINARY_DIR}/quirewell.1)
configure_file(${PROJECT_SOURCE_DIR}/doc/quirewell.1.in ${QUIREWELL_MAN_PAGE} @ONLY)

# The Debian changelog's newest entry must be the version being packaged.
file(STRINGS ${PROJECT_SOURCE_DIR}/resources/debian/changelog _changelog_top LIMIT_COUNT 1)
if(NOT _changelog_top MATCHES "^quirewell \\(${PROJECT_VERSION}-${QUIREWELL_PACKAGE_RELEASE}\\) ")
  message(FATAL_ERROR "resources/debian/changelog starts with '${_changelog_top}', "
                      "not version ${PROJECT_VERSION}-${QUIREWELL_PACKAGE_RELEASE}")
endif()

set(_gz_dir ${PROJECT_BINARY_DIR}/compressed)
add_custom_command(
  OUTPUT ${_gz_dir}/quirewell.1.gz ${_gz_dir}/changelog.Debian.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_gz_dir}
  COMMAND gzip -9nc ${QUIREWELL_MAN_PAGE} > ${_gz_dir}/quirewell.1.gz
  COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/resources/debian/changelog > ${_gz_dir}/changelog.Debian.gz
  DEPENDS ${QUIREWELL_MAN_PAGE} ${PROJECT_SOURCE_DIR}/resources/debian/changelog
  COMMENT "Compressing the manual page and the changelog"
  VERBATIM)
add_custom_target(quirewell_docs ALL DEPENDS ${_gz_dir}/quirewell.1.gz ${_gz_dir}/changelog.Debian.gz)
add_dependencies(quirewell quirewell_docs)

install(FILES ${_gz_dir}/quirewell.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright ${_gz_dir}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quirewell)
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME quirewell)
install(FILES ${PROJECT_SOURCE_DIR}/resources/app_icon.ico
        DESTINATION ${CMAKE_INSTALL_DATADIR}/quirewell)
install(FILES ${PROJECT_SOURCE_DIR}/resources/quirewell.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/org.quirewell.quirewell.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/icons/hicolor
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# Debian links its programs with full RELRO; so does the packaged one.
target_link_options(quirewell PRIVATE LINKER:-z,relro LINKER:-z,now)

set(CPACK_PACKAGE_NAME quirewell)
set(CPACK_PACKAGE_VENDOR "Quirewell")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "split a PDF into one PDF file per page")
set(CPACK_PACKAGE_CONTACT "Quirewell developers <developers@quirewell.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://quirewell.org/")
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_STRIP_FILES ON)
# Installed files are root's and world-readable, whatever the checkout's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUIREWELL_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The extended description; CPack puts the summary before it and indents each
# line by one space ("." alone is an empty line in the control format).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quirewell writes each page of a PDF file to a PDF file of its own. Each page
file keeps what the page shows and carries: its annotations, form fields,
links, layers and the document's title, author and language. Pages that
share resources get only the fonts and images they use.
.
On the command line, `quirewell report.pdf` writes report_split/
report_page_1.pdf and so on; run without arguments, it opens a small window
where a PDF can be dropped and split with a progress bar. Password-protected
files split when the password is given in a file or on standard input.")
# dpkg-shlibdeps (package dpkg-dev) works out the shared libraries' packages:
# libqt5widgets5 and libqt5gui5 among them. libqt5gui5 also carries the ICO
# image plugin the window icon is read with, and the xcb platform plugin.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Thumbnails draw text that a file does not embed its fonts for with the
# system's fonts, found through fontconfig: URW's metric-compatible standard
# 14, Liberation for Arial, Times New Roman and Courier New, DejaVu for
# anything else. libfontconfig1 itself comes through the shared libraries.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fontconfig, fonts-urw-base35, fonts-liberation2, fonts-dejavu-core")
# Without a colour emoji font the window's heading and button symbols fall
# back to whatever the fonts have, or to empty boxes; the program works.
# Without Noto CJK, Chinese, Japanese and Korean text a file does not embed
# is drawn in boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji, fonts-noto-cjk")

include(CPack)
