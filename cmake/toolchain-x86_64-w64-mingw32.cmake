# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads, for
# std::thread in the tests); the tests run under Wine (Debian:
# g++-mingw-w64-x86-64-posix wine wine64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KORVANTE_CROSS_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KORVANTE_CROSS_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORVANTE_CROSS_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KORVANTE_CROSS_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KORVANTE_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# One korvante.exe that needs no DLL beside it: the operator copies a single
# file to the board machine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The 64-bit loader itself: Debian's wine script warns on every run about a
# missing 32-bit Wine, which would land in the stderr the tests compare.
find_program(KORVANTE_WINE NAMES wine64 wine
             PATHS /usr/lib/wine /usr/lib64/wine NO_DEFAULT_PATH)
find_program(KORVANTE_WINE NAMES wine64 wine REQUIRED)
# A prefix of the build's own, so a run never touches the user's ~/.wine;
# no display: Wine then runs headless.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix
    WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d DISPLAY=
    ${KORVANTE_WINE})
