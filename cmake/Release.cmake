# The release build tree has no program of its own: its one target builds
# and packages each target machine's preset and gathers the packages.
set(KORVANTE_RELEASE_DIR ${PROJECT_BINARY_DIR}/packages)
add_custom_target(release_packages ALL
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -DOUTPUT_DIR=${KORVANTE_RELEASE_DIR}
          -P ${PROJECT_SOURCE_DIR}/cmake/ReleaseLegs.cmake
  USES_TERMINAL
  VERBATIM)
