# What Debian expects beside the program: a command in the PATH for the menu
# entry to start, its manual page, and the copyright file and changelog. The
# manual page and the changelog carry the build's version and are written
# at every build (cmake/BuildVersion.cmake).
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/kelvoran.in ${CMAKE_CURRENT_BINARY_DIR}/kelvoran @ONLY)
install(PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/kelvoran DESTINATION /usr/bin)

# Compressed as Debian's tools do: most, and without name or time.
set(compressed)
foreach(document kelvoran.1 changelog)
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${document}.gz
    COMMAND gzip -9n -c ${KELVORAN_VERSION_DIR}/${document} > ${document}.gz
    DEPENDS ${KELVORAN_VERSION_DIR}/${document}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  list(APPEND compressed ${CMAKE_CURRENT_BINARY_DIR}/${document}.gz)
endforeach()
add_custom_target(kelvoran_documents ALL DEPENDS ${compressed})
add_dependencies(kelvoran_documents kelvoran_version)
add_dependencies(kelvoran_installable kelvoran_documents)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kelvoran.1.gz DESTINATION /usr/share/man/man1)
# A native package: the changelog is changelog.gz. The README tells a user of
# the package what the kill switch lets out and what a session's end does.
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz copyright README
        DESTINATION /usr/share/doc/kelvoran)
