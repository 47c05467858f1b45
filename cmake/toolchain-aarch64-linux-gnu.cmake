# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu; the
# tests run under qemu-user-static (Debian: qemu-user-static).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(KORVANTE_CROSS_TRIPLET aarch64-linux-gnu)
set(KORVANTE_CROSS_SYSROOT /usr/${KORVANTE_CROSS_TRIPLET})

# CMake finds the matching strip (used by CPack) from the compiler's prefix.
# C too: GoogleTest's project enables it.
set(CMAKE_C_COMPILER ${KORVANTE_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${KORVANTE_CROSS_TRIPLET}-g++)

find_program(KORVANTE_QEMU qemu-aarch64-static REQUIRED)
# The target's loader and libraries are the cross packages'. qemu runs that
# loader itself rather than taking -L, since -L also remaps the program's own
# look-ups: opendir("/") would list the sysroot, and the case-blind DOS name
# search from the root would find no /tmp.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${KORVANTE_QEMU} ${KORVANTE_CROSS_SYSROOT}/lib/ld-linux-aarch64.so.1
    --library-path ${KORVANTE_CROSS_SYSROOT}/lib)

set(CMAKE_FIND_ROOT_PATH ${KORVANTE_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
