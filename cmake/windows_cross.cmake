# The cross build for 64-bit Windows (toolchain: cmake/mingw-w64-x86_64-posix.cmake), in place of the
# native targets: every module that needs none of SDL2, expat, cairo, librsvg and libepoxy (none of them
# has a mingw-w64 package here), the screensaver's resources, and their tests, which ctest runs under
# Wine (scripts/windows). The Windows forms (foo_windows.cpp) come in by name, as in every build.

# fmt and spdlog header-only, from the build machine's own headers: links to those two folders alone,
# so that the cross compiler sees nothing else of /usr/include.
set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${host_headers})
foreach(folder fmt spdlog)
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing (scripts/deps.sh installs it)")
  endif()
  file(CREATE_LINK /usr/include/${folder} ${host_headers}/${folder} SYMBOLIC)
endforeach()
add_library(quorvella_fmt INTERFACE)
target_include_directories(quorvella_fmt SYSTEM INTERFACE ${host_headers})
target_compile_definitions(quorvella_fmt INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt ALIAS quorvella_fmt)
add_library(spdlog::spdlog ALIAS quorvella_fmt)
find_package(Threads REQUIRED)

# The parts of the tree that build here, as path patterns.
set(quorvella_cross_parts
  "/platform/(clock|env|locale|log|text|win32|parent_window|registry|dialog|console|cursor)/"
  "/platform/gpu/(glsl|headless_windows)[._]"
  "/core/src/(format|settings|timing|unicode)[._]"
  "/core/src/(settings|metadata/formula)/"
  "/windows/src/(builtin_face\\.cpp$|(config_dialog|settings_store|entry)[._])"
  "/tests/windows/")
string(JOIN "|" quorvella_cross_parts ${quorvella_cross_parts})

function(quorvella_cross_sources out kind)
  if(kind STREQUAL "module")
    quorvella_glob_modules(files ${ARGN})
  else()
    quorvella_glob_kind(files ${kind} ${ARGN})
  endif()
  list(FILTER files INCLUDE REGEX "${quorvella_cross_parts}")
  set(${out} ${files} PARENT_SCOPE)
endfunction()

quorvella_cross_sources(platform_sources module ${PROJECT_SOURCE_DIR}/platform)
add_library(quorvella_platform STATIC ${platform_sources})
target_link_libraries(quorvella_platform
  PUBLIC quorvella_base quorvella_resources spdlog::spdlog fmt::fmt Threads::Threads
         ${QUORVELLA_WIN32_LIBRARIES})

quorvella_cross_sources(core_sources module ${PROJECT_SOURCE_DIR}/core/src)
add_library(quorvella_core STATIC ${core_sources})
target_include_directories(quorvella_core PUBLIC ${PROJECT_SOURCE_DIR}/core/src)
target_link_libraries(quorvella_core PUBLIC quorvella_platform quorvella_resources)

quorvella_cross_sources(frontend_sources module ${PROJECT_SOURCE_DIR}/windows/src)
add_library(quorvella_frontend STATIC ${frontend_sources})
target_include_directories(quorvella_frontend PUBLIC ${PROJECT_SOURCE_DIR}/windows/src)
target_link_libraries(quorvella_frontend PUBLIC quorvella_core)

add_subdirectory(windows/resources)

if(QUORVELLA_FUZZ)
  message(FATAL_ERROR "The fuzz targets are not part of the Windows cross build")
endif()

# GoogleTest from its sources (libgtest-dev), without our warning flags.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_property(TARGET gtest gmock PROPERTY COMPILE_OPTIONS -w)

enable_testing()
include(GoogleTest)
add_library(quorvella_test_support STATIC tests/support/test_main_windows.cpp)
target_link_libraries(quorvella_test_support PUBLIC quorvella_platform GTest::gtest GTest::gmock)
target_compile_definitions(quorvella_test_support PUBLIC QUORVELLA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# WINDOWS names the suites (a gtest filter) whose tests show top-level windows
# and work them by their focus: they run alone, since Wine processes starting
# beside them take the activation, and an inactive window has no focus.
function(quorvella_cross_tests name library)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "WINDOWS" "")
  quorvella_cross_sources(test_sources test ${arg_UNPARSED_ARGUMENTS})
  add_executable(${name} ${test_sources})
  target_link_libraries(${name} PRIVATE ${library} quorvella_test_support)
  if(arg_WINDOWS)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "-${arg_WINDOWS}"
                         PROPERTIES TIMEOUT 120)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "${arg_WINDOWS}"
                         PROPERTIES TIMEOUT 120 RUN_SERIAL ON)
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
  endif()
endfunction()

quorvella_cross_tests(quorvella_platform_tests quorvella_platform ${PROJECT_SOURCE_DIR}/platform)
quorvella_cross_tests(quorvella_core_tests quorvella_frontend ${PROJECT_SOURCE_DIR}/core)
quorvella_cross_tests(quorvella_frontend_tests quorvella_frontend ${PROJECT_SOURCE_DIR}/windows/src
                      WINDOWS "Win32SettingsDialog.*")

quorvella_windows_test_support()

# Checks the resources in its own executable.
quorvella_cross_tests(quorvella_windows_tests quorvella_frontend ${PROJECT_SOURCE_DIR}/tests/windows/resources)
target_link_libraries(quorvella_windows_tests PRIVATE quorvella_screensaver_resources version)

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
