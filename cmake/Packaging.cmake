# The Debian package (cpack -G DEB) and, in a Windows build tree, the zip
# (cpack -G ZIP); presets: see CMakePresets.json. Version, name and file
# name all follow project().

set(KORVANTE_MAINTAINER
    "The KORVANTE developers <maintainers@users.noreply.c-seed-8b47e595.example>")

set(CPACK_PACKAGE_NAME korvante)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KORVANTE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "stamp download counts into a bulletin board's directory files")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(_pkg_dir ${PROJECT_BINARY_DIR}/packaging)

if(WIN32)
  # korvante.exe with the README and the licence, under one folder named as
  # the zip, so that unpacking never scatters files into the current folder.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME
      korvante_${PROJECT_VERSION}_windows-${CMAKE_SYSTEM_PROCESSOR})
  # .txt and CR LF: Explorer opens them in Notepad on a double click, and
  # older Notepads and DOS-era editors show LF-only text as one long line.
  foreach(doc IN ITEMS README.md LICENSE)
    get_filename_component(name ${doc} NAME_WLE)
    file(READ ${PROJECT_SOURCE_DIR}/${doc} text)
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${_pkg_dir}/${name}.txt "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${PROJECT_SOURCE_DIR}/${doc})
    install(FILES ${_pkg_dir}/${name}.txt DESTINATION .)
  endforeach()
  include(CPack)
  return()
endif()

# Debian compresses manual pages and changelogs with gzip -9n: no name or
# time stamp inside, so the same input gives the same package.
find_program(KORVANTE_GZIP gzip REQUIRED)
function(korvante_gzip source gz)
  get_filename_component(name ${gz} NAME_WLE)
  add_custom_command(
    OUTPUT ${_pkg_dir}/${gz}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${_pkg_dir}/${name}
    COMMAND ${KORVANTE_GZIP} -9nf ${_pkg_dir}/${name}
    DEPENDS ${source}
    VERBATIM)
endfunction()
korvante_gzip(${PROJECT_SOURCE_DIR}/docs/korvante.1 korvante.1.gz)
korvante_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog changelog.gz)
add_custom_target(korvante_package_files ALL
                  DEPENDS ${_pkg_dir}/korvante.1.gz ${_pkg_dir}/changelog.gz)
# The install names them, so a build of the program alone makes them too.
add_dependencies(korvante korvante_package_files)

# A new version needs its changelog entry first.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog _top LIMIT_COUNT 1)
if(NOT _top MATCHES "^korvante \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR
          "packaging/changelog starts with '${_top}', not version ${PROJECT_VERSION}")
endif()

# The manual page names the version on its title line; it must follow.
file(STRINGS ${PROJECT_SOURCE_DIR}/docs/korvante.1 _title REGEX "^\\.TH ")
if(NOT _title MATCHES "\"KORVANTE ${PROJECT_VERSION}\"")
  message(FATAL_ERROR
          "docs/korvante.1 has '${_title}', not version ${PROJECT_VERSION}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/docs/korvante.1
             ${PROJECT_SOURCE_DIR}/packaging/changelog)

install(FILES ${_pkg_dir}/korvante.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${_pkg_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})


set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KORVANTE_MAINTAINER})
# The extended description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "korvante reads a download list of file names with counts and writes each
file's count into the count column of its line in the board's directory
files, following their chain; in copy mode it writes a new copy of a
directory file that gains the column.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

if(CMAKE_CROSSCOMPILING)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(KORVANTE_DEB_ARCH arm64)
  else()
    message(FATAL_ERROR "no Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${KORVANTE_DEB_ARCH})
  # dpkg-shlibdeps finds the target's libraries where the cross packages put
  # them, and reads the binary with the target's objdump.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${KORVANTE_CROSS_SYSROOT}/lib)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/cross-cpack.cmake.in
                 ${_pkg_dir}/cross-cpack.cmake @ONLY)
  set(CPACK_PROJECT_CONFIG_FILE ${_pkg_dir}/cross-cpack.cmake)
endif()

include(CPack)
