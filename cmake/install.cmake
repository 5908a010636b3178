# Installation of the two programs and the manual page, and a Debian package
# built by CPack (cpack -G DEB in the build folder).
include(GNUInstallDirs)

# The package's Maintainer, the owner's to give: the placeholder's host is
# one lintian refuses, so a package built with it carries that one override.
set(PROG48_MAINTAINER_PLACEHOLDER "prog48 maintainers <prog48@localhost>")
set(PROG48_MAINTAINER "${PROG48_MAINTAINER_PLACEHOLDER}" CACHE STRING
  "The Debian package's maintainer, as Name <address>")

# gzip -9n, as Debian keeps manual pages and changelogs (no name, no time: the same bytes every build).
function(prog48_gzip source target)
  add_custom_command(OUTPUT ${target}
    COMMAND gzip -9n -c ${source} > ${target}
    DEPENDS ${source} VERBATIM)
endfunction()

install(TARGETS prog48 prog48-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
configure_file(${PROJECT_SOURCE_DIR}/docs/prog48.1 ${PROJECT_BINARY_DIR}/prog48.1 @ONLY)
prog48_gzip(${PROJECT_BINARY_DIR}/prog48.1 ${PROJECT_BINARY_DIR}/prog48.1.gz)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
prog48_gzip(${PROJECT_BINARY_DIR}/packaging/changelog ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_custom_target(packaging_files ALL DEPENDS ${PROJECT_BINARY_DIR}/prog48.1.gz ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/prog48.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# prog48-sim is described on the same page.
install(CODE "file(CREATE_LINK prog48.1.gz \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1/prog48-sim.1.gz\" SYMBOLIC)")
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(PROG48_MAINTAINER STREQUAL PROG48_MAINTAINER_PLACEHOLDER)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    RENAME prog48)
endif()
# The group lp's real-time priority, the one the program asks for, granted by
# pam_limits at login (a conffile: an administrator's change survives upgrades).
file(STRINGS ${PROJECT_SOURCE_DIR}/src/system/realtime_scheduling.h PROG48_REALTIME_PRIORITY
  REGEX "REALTIME_PRIORITY = [0-9]+;")
string(REGEX REPLACE ".*REALTIME_PRIORITY = ([0-9]+).*" "\\1" PROG48_REALTIME_PRIORITY "${PROG48_REALTIME_PRIORITY}")
if(NOT PROG48_REALTIME_PRIORITY MATCHES "^[0-9]+$")
  message(FATAL_ERROR "no REALTIME_PRIORITY in src/system/realtime_scheduling.h for the limits file")
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/prog48-limits.conf ${PROJECT_BINARY_DIR}/packaging/prog48.conf @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/prog48.conf DESTINATION /etc/security/limits.d)
file(WRITE ${PROJECT_BINARY_DIR}/packaging/conffiles "/etc/security/limits.d/prog48.conf\n")
# The README and its guides, laid out as in the checkout so that their relative links hold.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/user-guide.md ${PROJECT_SOURCE_DIR}/docs/dumpers-guide.md
  ${PROJECT_SOURCE_DIR}/docs/adapter.md ${PROJECT_SOURCE_DIR}/docs/bridge-protocol.md ${PROJECT_SOURCE_DIR}/docs/benchmarks.md
  ${PROJECT_SOURCE_DIR}/docs/design.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
# The --json report's schema, for scripts that check what they read.
install(FILES ${PROG48_REPORT_SCHEMA} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
# Completion of both programs' commands and options (made by the build from their rows), where bash-completion looks.
install(FILES ${PROG48_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(CODE "file(CREATE_LINK prog48 \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/bash-completion/completions/prog48-sim\" SYMBOLIC)")
# The zsh completion of both programs (its #compdef names them), where Debian's zsh looks.
install(FILES ${PROG48_ZSH_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/images DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
# The bridge firmware, for avrdude to flash onto an Arduino Uno or Nano.
if(PROG48_FIRMWARE_HEX)
  install(FILES ${PROG48_FIRMWARE_HEX} DESTINATION ${CMAKE_INSTALL_DATADIR}/prog48)
endif()

set(CPACK_PACKAGE_NAME prog48)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${PROG48_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Intel 8748/8749 EPROM programmer for a parallel-port adapter")
# Every command of both programs is named (the package's test holds it so).
set(CPACK_PACKAGE_DESCRIPTION "\
prog48 reads, programs and verifies the EPROM of Intel 8748 and 8749
microcontrollers, and reads 8048, 8049 and 8050 mask ROMs, through a small
adapter on the PC parallel port (ppdev, or the port's registers directly).
It has a one-line menu, and commands for scripts, Makefiles and CI: read,
write, verify and blank on the chip, with raw, Intel HEX or S-record images;
identify names dumps on disk by their checksums and in MAME's and Logiqx ROM
lists; ports lists the parallel ports and what may drive them.
.
prog48-sim runs the same over a simulated adapter and chip, kept in a chip
file that its erase command erases as an ultraviolet eraser would.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY prog48)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "binutils")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/conffiles)
include(CPack)
