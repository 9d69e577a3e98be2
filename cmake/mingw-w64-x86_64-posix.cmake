# Cross build for 64-bit Windows, inside the build environment of the Windows stack (scripts/windows):
#   scripts/windows-stack/run cmake -S . -B build/windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64-posix.cmake
# The stack's toolchain (its mingw-w64 GCC with posix threads, its sysroot and the pkg-config that sees
# only that), executables that need no DLL of the compiler, and tests run by the build machine's Wine.
# What it builds: cmake/windows_cross.cmake.
include(/stack/tools/toolchain.cmake)

# Executables that need no DLL of the compiler (libstdc++, libgcc, winpthread).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest runs on the build machine, not in the build environment: Debian's wine64 loader, not on PATH.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
