# Cross build for 64-bit Windows with Debian's mingw-w64 toolchain (the posix
# thread model, so that the standard library has std::thread and friends).
# Programs are linked statically: twinscan.exe needs no DLL beside it.
# Tests run under wine through cmake/wine-run.sh when wine64 is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TWINSCAN_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TWINSCAN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TWINSCAN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TWINSCAN_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TWINSCAN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Windows 10 is the oldest host: its console takes ANSI sequences.
# No min and max macros from <windows.h>, which would break std::min.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX
                        WIN32_LEAN_AND_MEAN)

find_program(TWINSCAN_WINE64 wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(TWINSCAN_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wineprefix)
endif()
