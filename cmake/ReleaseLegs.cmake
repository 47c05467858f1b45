# cmake -DSOURCE_DIR=... -DOUTPUT_DIR=... -P ReleaseLegs.cmake
# Configures, builds and packages each preset, then copies its packages into
# OUTPUT_DIR. Tests are the workflows' business (cmake --workflow --preset X).
set(legs
  default   # the build machine's own architecture (amd64 on CI)
  arm64
  windows   # the zip
)

file(REMOVE_RECURSE ${OUTPUT_DIR})
file(MAKE_DIRECTORY ${OUTPUT_DIR})
foreach(leg IN LISTS legs)
  message(STATUS "release: ${leg}")
  set(made ${SOURCE_DIR}/build/${leg}/packages/*.deb
           ${SOURCE_DIR}/build/${leg}/packages/*.zip)
  file(GLOB stale ${made})
  if(stale)
    file(REMOVE ${stale})
  endif()
  foreach(step IN ITEMS "cmake;--preset" "cmake;--build;--preset" "cpack;--preset")
    list(POP_FRONT step tool)
    if(tool STREQUAL "cmake")
      set(tool ${CMAKE_COMMAND})
    else()
      set(tool ${CMAKE_CPACK_COMMAND})
    endif()
    execute_process(COMMAND ${tool} ${step} ${leg}
                    WORKING_DIRECTORY ${SOURCE_DIR}
                    COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  file(GLOB packages ${made})
  if(NOT packages)
    message(FATAL_ERROR "release: the ${leg} preset made no package")
  endif()
  file(COPY ${packages} DESTINATION ${OUTPUT_DIR})
endforeach()
file(GLOB gathered RELATIVE ${OUTPUT_DIR} ${OUTPUT_DIR}/*)
message(STATUS "release: ${OUTPUT_DIR}: ${gathered}")
