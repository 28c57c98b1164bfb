# Installation under the prefix and the Debian package: `cpack -G DEB` in the build folder
# (scripts/package.sh) makes kalibra_<version>_<arch>.deb, installed under /usr.

include(GNUInstallDirs)

install(TARGETS kalibra kalibra-bench RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The bench's control client, so that an installed bench can be driven too.
install(PROGRAMS scripts/bench-control.sh DESTINATION ${CMAKE_INSTALL_BINDIR}
    RENAME kalibra-bench-control)
install(FILES app/kalibra.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES app/icons/kalibra.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
set(KALIBRA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/kalibra)
install(FILES README.md DESTINATION ${KALIBRA_DOC_DIR})
install(DIRECTORY docs/ DESTINATION ${KALIBRA_DOC_DIR}/docs FILES_MATCHING PATTERN "*.md"
    PATTERN "*.png")

set(CPACK_PACKAGE_NAME kalibra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kalibra maintainers <kalibra@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Assembly-line wizard for fiscal cash-register equipment")
set(CPACK_PACKAGE_DESCRIPTION "Kalibra leads the bench operator through firmware updates, \
device checks, serial-number entry and reports of fiscal printers, control modules and cash \
registers connected over RS-232, USB serial or the network. The package also holds \
kalibra-bench, the virtual bench of simulated devices.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries come from the binaries; Qt's plugins, translations and a font are loaded at run
# time, so no library dependency names them; the bench's control client is a Python script.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, qt6-translations-l10n, fonts-dejavu-core, python3")
include(CPack)
