# Installation of the two programs and the manual page, and a Debian package
# built by CPack (cpack -G DEB in the build folder).
include(GNUInstallDirs)

install(TARGETS prog48 prog48-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
configure_file(${PROJECT_SOURCE_DIR}/docs/prog48.1 ${PROJECT_BINARY_DIR}/prog48.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/prog48.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# prog48-sim is described on the same page.
install(CODE "file(CREATE_LINK prog48.1 \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1/prog48-sim.1\" SYMBOLIC)")
# The README and its guides, laid out as in the checkout so that their relative links hold.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/user-guide.md ${PROJECT_SOURCE_DIR}/docs/dumpers-guide.md
  ${PROJECT_SOURCE_DIR}/docs/adapter.md ${PROJECT_SOURCE_DIR}/docs/benchmarks.md ${PROJECT_SOURCE_DIR}/docs/design.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
# The --json report's schema, for scripts that check what they read.
install(FILES ${PROJECT_SOURCE_DIR}/docs/report.schema.json DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
# Completion of both programs' commands and options (made by the build from their rows), where bash-completion looks.
install(FILES ${PROG48_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(CODE "file(CREATE_LINK prog48 \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/bash-completion/completions/prog48-sim\" SYMBOLIC)")
# The zsh completion of both programs (its #compdef names them), where Debian's zsh looks.
install(FILES ${PROG48_ZSH_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/images DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

set(CPACK_PACKAGE_NAME prog48)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "prog48 maintainers <prog48@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Intel 8748/8749 EPROM programmer for a parallel-port adapter")
set(CPACK_PACKAGE_DESCRIPTION
  "Reads, programs and verifies the EPROM of Intel 8748 and 8749 microcontrollers through a small adapter on the PC parallel port, using ppdev: from a one-line menu, or from scripts with the read, write, verify and blank commands and Intel HEX or S-record images. prog48-sim runs the same over a simulated adapter.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY prog48)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Named as well as found by dpkg-shlibdeps: ROM lists rely on the entity
# amplification limits expat has had since 2.4.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libexpat1 (>= 2.4.0)")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "binutils")
set(CPACK_STRIP_FILES ON)
include(CPack)
