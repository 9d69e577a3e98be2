# The cross build for 64-bit Windows: the whole program and its tests against the static mingw-w64 sysroot
# of scripts/windows-stack, configured and built inside that stack's build environment with its toolchain
# file and pkg-config (scripts/windows); the tests run under Wine on the build machine. The Windows forms
# (foo_windows.cpp) come in by name, as in every build; the tests that need X11 or POSIX stay out.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(FMT REQUIRED IMPORTED_TARGET fmt)
pkg_check_modules(SPDLOG REQUIRED IMPORTED_TARGET spdlog)
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)
# librsvg's own flags only where it is called (platform/svg); cairo and pango everywhere, as on Linux.
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET cairo pangocairo pangowin32)
pkg_check_modules(LIBRSVG REQUIRED IMPORTED_TARGET librsvg-2.0)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)

# SDL2's flags make it own the program's entry (main renamed, SDL2main's WinMain) and a GUI program of
# every executable; our entries are plain main()s and the targets choose their own kind.
foreach(property INTERFACE_COMPILE_OPTIONS INTERFACE_LINK_LIBRARIES INTERFACE_LINK_OPTIONS)
  get_target_property(values PkgConfig::SDL2 ${property})
  if(values)
    list(FILTER values EXCLUDE REGEX "^(-Dmain=SDL_main|-lSDL2main|SDL2main|-mwindows)$")
    set_target_properties(PkgConfig::SDL2 PROPERTIES ${property} "${values}")
  endif()
endforeach()
set_property(TARGET PkgConfig::SDL2 APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS SDL_MAIN_HANDLED)

add_library(quorvella_fmt INTERFACE)
target_link_libraries(quorvella_fmt INTERFACE PkgConfig::FMT)
add_library(fmt::fmt ALIAS quorvella_fmt)
add_library(quorvella_spdlog INTERFACE)
target_link_libraries(quorvella_spdlog INTERFACE PkgConfig::SPDLOG PkgConfig::FMT)
add_library(spdlog::spdlog ALIAS quorvella_spdlog)

add_subdirectory(platform)
target_link_libraries(quorvella_platform PRIVATE PkgConfig::LIBRSVG)
add_subdirectory(core)
add_subdirectory(windows)

if(QUORVELLA_FUZZ)
  message(FATAL_ERROR "The fuzz targets are not part of the Windows cross build")
endif()

# Tests that need X11 (the window layer's virtual displays, the App in real windows) or POSIX.
set(quorvella_cross_left_out
  "/platform/window/(window|gl_window|gpu_window|event_loop|framebuffer)_test\\.cpp$"
  "/core/src/(app_window|renderer/message)_test\\.cpp$")
string(JOIN "|" quorvella_cross_left_out ${quorvella_cross_left_out})

function(quorvella_cross_sources out kind)
  quorvella_glob_kind(files ${kind} ${ARGN})
  list(FILTER files EXCLUDE REGEX "${quorvella_cross_left_out}")
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# GoogleTest from its sources (the build environment's), without our warning flags.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_property(TARGET gtest gmock PROPERTY COMPILE_OPTIONS -w)

enable_testing()
include(GoogleTest)
# ctest runs on the build machine, whose CMake (3.25) is older than the build environment's: the test
# lists are made there by a copy of this CMake's own script, its version demand lowered to that one.
set(quorvella_host_cmake_root ${CMAKE_BINARY_DIR}/host-cmake)
file(READ ${CMAKE_ROOT}/Modules/GoogleTestAddTests.cmake script)
string(REGEX REPLACE "cmake_minimum_required\\(VERSION [0-9.]+\\)" "cmake_minimum_required(VERSION 3.25)" script
       "${script}")
string(REGEX REPLACE "cmake_policy\\(SET CMP0174 NEW\\)[^\n]*" "" script "${script}")
file(WRITE ${quorvella_host_cmake_root}/Modules/GoogleTestAddTests.cmake "${script}")
function(quorvella_discover_tests)
  set(CMAKE_ROOT ${quorvella_host_cmake_root})
  gtest_discover_tests(${ARGN})
endfunction()

add_library(quorvella_test_support STATIC tests/support/test_main_windows.cpp tests/support/child_verdict_windows.cpp)
target_link_libraries(quorvella_test_support PUBLIC quorvella_platform GTest::gtest GTest::gmock)
target_compile_definitions(quorvella_test_support PUBLIC QUORVELLA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# WINDOWS names the suites (a gtest filter) whose tests show top-level windows
# and work them by their focus, or cover the screen: they run alone, since Wine
# processes starting beside them take the activation, and an inactive window
# has no focus.
function(quorvella_cross_tests name library)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "WINDOWS" "")
  quorvella_cross_sources(test_sources test ${arg_UNPARSED_ARGUMENTS})
  add_executable(${name} ${test_sources})
  target_link_libraries(${name} PRIVATE ${library} quorvella_test_support)
  if(arg_WINDOWS)
    quorvella_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "-${arg_WINDOWS}"
                         PROPERTIES TIMEOUT 120)
    quorvella_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "${arg_WINDOWS}"
                         PROPERTIES TIMEOUT 120 RUN_SERIAL ON)
  else()
    quorvella_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
  endif()
endfunction()

quorvella_cross_tests(quorvella_platform_tests quorvella_platform ${PROJECT_SOURCE_DIR}/platform
                      WINDOWS "Win32ChildWindow.*")
quorvella_cross_tests(quorvella_core_tests quorvella_frontend ${PROJECT_SOURCE_DIR}/core)
quorvella_cross_tests(quorvella_frontend_tests quorvella_frontend ${PROJECT_SOURCE_DIR}/windows/src
                      WINDOWS "Win32SettingsDialog.*")

quorvella_windows_test_support()

# Checks the resources in its own executable.
quorvella_cross_tests(quorvella_windows_tests quorvella_frontend ${PROJECT_SOURCE_DIR}/tests/windows/resources)
target_link_libraries(quorvella_windows_tests PRIVATE quorvella_screensaver_resources version)

# The screensaver executable as a user runs it; every test covers the screen. The wall clock of the
# test and of the programs it starts (the Wine processes under it inherit their Unix environment)
# starts at 21:36:00 UTC and runs on, so the clock shows 21:36 whenever the test runs.
quorvella_cross_sources(screensaver_sources test ${PROJECT_SOURCE_DIR}/tests/windows/screensaver)
add_executable(quorvella_screensaver_tests ${screensaver_sources})
target_link_libraries(quorvella_screensaver_tests PRIVATE quorvella_frontend quorvella_test_support PkgConfig::PNG)
target_compile_definitions(quorvella_screensaver_tests PRIVATE
                           QUORVELLA_SCREENSAVER="$<TARGET_FILE:quorvella-zemarot>"
                           QUORVELLA_PAINTED_CHILD="$<TARGET_FILE:quorvella_painted_child>")
add_dependencies(quorvella_screensaver_tests quorvella-zemarot)
# What the system shows of another program's child window: the preview test's yardstick.
add_executable(quorvella_painted_child WIN32 ${PROJECT_SOURCE_DIR}/tests/windows/screensaver/painted_child.cpp)
target_link_options(quorvella_painted_child PRIVATE -municode)
add_dependencies(quorvella_screensaver_tests quorvella_painted_child)
set_target_properties(quorvella_screensaver_tests PROPERTIES CROSSCOMPILING_EMULATOR
  "/usr/bin/env;LD_PRELOAD=/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1;FAKETIME=@2021-03-04 21:36:00;FAKETIME_DONT_FAKE_MONOTONIC=1;TZ=UTC;${CMAKE_CROSSCOMPILING_EMULATOR}")
quorvella_discover_tests(quorvella_screensaver_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 180 RUN_SERIAL ON)

# The system's hour format under real locales. Wine takes the user's locale from the Unix locale it
# starts in, so each run starts in its own, compiled from the system's locale sources first. Each
# runs alone: every Wine process writes its locale's settings into the user's registry as it starts,
# and reads them back from there, so a process starting in another locale meanwhile changes them.
quorvella_cross_sources(hour_format_sources test ${PROJECT_SOURCE_DIR}/tests/windows/hour_format)
add_executable(quorvella_hour_format_tests ${hour_format_sources})
target_link_libraries(quorvella_hour_format_tests PRIVATE quorvella_core quorvella_test_support)
set(locales ${CMAKE_BINARY_DIR}/locales)
add_test(NAME windows_locales.compile
  COMMAND sh -c "mkdir -p '${locales}' && localedef -i en_US -f UTF-8 '${locales}/en_US.UTF-8' && \
localedef -i de_DE -f UTF-8 '${locales}/de_DE.UTF-8'")
set_tests_properties(windows_locales.compile PROPERTIES FIXTURES_SETUP windows_locales)
foreach(locale en_US de_DE)
  add_test(NAME SystemHourFormat.${locale} COMMAND quorvella_hour_format_tests)
  set_tests_properties(SystemHourFormat.${locale} PROPERTIES
    ENVIRONMENT "LC_ALL=${locale}.UTF-8;LOCPATH=${locales}" FIXTURES_REQUIRED windows_locales RUN_SERIAL ON
    TIMEOUT 120)
endforeach()

# The fuzz inputs that once broke something, replayed.
quorvella_cross_sources(fuzz_sources fuzz ${PROJECT_SOURCE_DIR}/core ${PROJECT_SOURCE_DIR}/platform)
foreach(source ${fuzz_sources})
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name}_replay ${source} fuzz/replay_main.cpp)
  target_link_libraries(${name}_replay PRIVATE quorvella_frontend)
  add_test(NAME ${name}.replay COMMAND ${name}_replay ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
endforeach()
