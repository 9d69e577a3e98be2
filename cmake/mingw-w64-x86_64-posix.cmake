# Cross build for 64-bit Windows with Debian's mingw-w64 (GCC, posix thread model):
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64-posix.cmake
# What it builds: cmake/windows_cross.cmake. Its tests run under Wine (scripts/windows).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUORVELLA_MINGW x86_64-w64-mingw32)

# The -posix compilers by name: with the -win32 variant also installed, the plain
# x86_64-w64-mingw32-g++ may be that one, whose libstdc++ has no std::thread or std::mutex.
set(CMAKE_C_COMPILER ${QUORVELLA_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORVELLA_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORVELLA_MINGW}-windres)
set(CMAKE_AR ${QUORVELLA_MINGW}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${QUORVELLA_MINGW}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${QUORVELLA_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Executables that need no DLL of the compiler (libstdc++, libgcc, winpthread).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests (add_test, gtest discovery) run the executables through Wine; Debian's
# wine64 loader is not on PATH.
find_program(QUORVELLA_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT QUORVELLA_WINE64)
  find_program(QUORVELLA_WINE64 NAMES wine64 wine)
endif()
if(QUORVELLA_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVELLA_WINE64})
endif()
