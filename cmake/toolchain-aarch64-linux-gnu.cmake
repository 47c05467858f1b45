# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu; the
# tests run under qemu-user-static (Debian: qemu-user-static).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(KORVANTE_CROSS_TRIPLET aarch64-linux-gnu)
set(KORVANTE_CROSS_SYSROOT /usr/${KORVANTE_CROSS_TRIPLET})

# CMake finds the matching strip (used by CPack) from the compiler's prefix.
set(CMAKE_CXX_COMPILER ${KORVANTE_CROSS_TRIPLET}-g++)

find_program(KORVANTE_QEMU qemu-aarch64-static REQUIRED)
# -L: the emulated program's dynamic loader and libraries come from the cross
# libraries, since the build machine has none for aarch64.
set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVANTE_QEMU} -L ${KORVANTE_CROSS_SYSROOT})

set(CMAKE_FIND_ROOT_PATH ${KORVANTE_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
