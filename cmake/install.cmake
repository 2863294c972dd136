# Installing the desktop game: `cmake --install BUILD --prefix PREFIX` gives
#   PREFIX/bin/ragbox                                   the program
#   PREFIX/share/ragbox/assets, .../generated           its data, found beside the program
#   PREFIX/share/ragbox/relay.mjs                       the relay of online matches
#   PREFIX/share/applications, share/metainfo           the desktop entry and AppStream data
#   PREFIX/share/icons/hicolor/NxN/apps/ragbox.png      the icon in the theme's sizes
#   PREFIX/share/man/man6/ragbox.6.gz                   the manual, made from --help's table
#   PREFIX/share/doc/ragbox/copyright, changelog.gz     the licence and the release history
# and `cpack -G DEB` in the build folder packs the same tree as a Debian package.
include(GNUInstallDirs)
set(RAGBOX_APP_ID "org.ragbox.boxing")
set(RAGBOX_PACKAGING_DIR "${CMAKE_SOURCE_DIR}/packaging")

install(TARGETS ragbox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY "${CMAKE_SOURCE_DIR}/assets/" DESTINATION ${CMAKE_INSTALL_DATADIR}/ragbox/assets)
install(PROGRAMS "${CMAKE_SOURCE_DIR}/tools/relay.mjs" DESTINATION ${CMAKE_INSTALL_DATADIR}/ragbox)
install(DIRECTORY "${RAGBOX_GENERATED_BUILD_DIR}/images" "${RAGBOX_GENERATED_BUILD_DIR}/sounds"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/ragbox/generated
        PATTERN ".generated" EXCLUDE)
install(DIRECTORY "${RAGBOX_GENERATED_BUILD_DIR}/icons/" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES "${RAGBOX_PACKAGING_DIR}/${RAGBOX_APP_ID}.desktop"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${RAGBOX_PACKAGING_DIR}/${RAGBOX_APP_ID}.metainfo.xml"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The manual page is printed by the program itself from the table that --help prints, and
# the changelog is compressed as Debian wants both.
set(RAGBOX_MAN_PAGE "${CMAKE_BINARY_DIR}/packaging/ragbox.6.gz")
set(RAGBOX_CHANGELOG "${CMAKE_BINARY_DIR}/packaging/changelog.gz")
add_custom_command(
  OUTPUT "${RAGBOX_MAN_PAGE}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/packaging"
  COMMAND ${CMAKE_COMMAND} "-DCOMMAND=$<TARGET_FILE:ragbox>;--man-page"
          "-DOUTPUT=${RAGBOX_MAN_PAGE}" -DGZIP=ON -P "${CMAKE_SOURCE_DIR}/cmake/write_command_output.cmake"
  DEPENDS ragbox "${CMAKE_SOURCE_DIR}/cmake/write_command_output.cmake"
  COMMENT "Writing the manual page"
  VERBATIM)
add_custom_command(
  OUTPUT "${RAGBOX_CHANGELOG}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/packaging"
  COMMAND ${CMAKE_COMMAND} "-DCOMMAND=cat;${RAGBOX_PACKAGING_DIR}/changelog"
          "-DOUTPUT=${RAGBOX_CHANGELOG}" -DGZIP=ON -P "${CMAKE_SOURCE_DIR}/cmake/write_command_output.cmake"
  DEPENDS "${RAGBOX_PACKAGING_DIR}/changelog" "${CMAKE_SOURCE_DIR}/cmake/write_command_output.cmake"
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(ragbox_install_docs ALL DEPENDS "${RAGBOX_MAN_PAGE}" "${RAGBOX_CHANGELOG}")
install(FILES "${RAGBOX_MAN_PAGE}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES "${RAGBOX_PACKAGING_DIR}/copyright" "${RAGBOX_CHANGELOG}"
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package. Its library dependencies are computed from the program by
# dpkg-shlibdeps; the font and the GL driver are loaded at run time, so they are named here.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "ragbox")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The ragbox developers")
set(CPACK_PACKAGE_CONTACT "The ragbox developers <developers@ragbox.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "physics ragdoll boxing for one or two players")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Two fighters, each a tree of rigid bodies kept upright only by balancing\nforces, punch and shuffle until a vital part touches the floor; first to\nthree rounds wins. Fight the computer, or share one screen and keyboard\nwith a friend.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "games")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The sound mixer is loaded when a sound device opens rather than linked, so the library scan
# cannot see it: it is named here.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, libgl1 | libegl1, libsdl2-mixer-2.0-0")
# Running the relay of online matches (ragbox relay) needs Node.js and its WebSocket package.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "nodejs, node-ws")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://ragbox.org")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_SOURCE_DIR}/cmake/debian_games_layout.cmake")
set(CPACK_OUTPUT_FILE_PREFIX "${CMAKE_BINARY_DIR}/packages")
include(CPack)
