# korvante_runnable(<target> <var>) sets <var> to a path that runs <target>
# on this machine: the target's file itself, or under CMAKE_CROSSCOMPILING_EMULATOR
# a generated script that execs the emulator on it. The script execs, so a
# signal sent to its process id reaches the emulated program.
function(korvante_runnable target var)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(${var} "$<TARGET_FILE:${target}>" PARENT_SCOPE)
    return()
  endif()
  set(words "")
  foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    string(APPEND words "'${word}' ")
  endforeach()
  set(script "${PROJECT_BINARY_DIR}/emulated/${target}")
  file(GENERATE OUTPUT "${script}"
       CONTENT "#!/bin/sh\nexec ${words}'$<TARGET_FILE:${target}>' \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                        GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(${var} "${script}" PARENT_SCOPE)
endfunction()
