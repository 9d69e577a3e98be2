# Source sets by file name: foo.cpp is a module, foo_test.cpp its test,
# foo_bench.cpp its benchmark, foo_fuzz.cpp its fuzz target. foo_linux.cpp and
# foo_windows.cpp (and their foo_linux_test.cpp, ...) are built only on that OS.

function(quorvella_os_filter var)
  set(files ${${var}})
  if(WIN32)
    list(FILTER files EXCLUDE REGEX "_linux(_test|_bench|_fuzz)?\\.(c|cpp)$")
  else()
    list(FILTER files EXCLUDE REGEX "_windows(_test|_bench|_fuzz)?\\.(c|cpp)$")
  endif()
  set(${var} ${files} PARENT_SCOPE)
endfunction()

# The module sources below each directory.
function(quorvella_glob_modules out)
  set(files)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(APPEND files ${found})
  endforeach()
  list(FILTER files EXCLUDE REGEX "_(test|bench|fuzz)\\.cpp$")
  quorvella_os_filter(files)
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# The files with a suffix (test, bench, fuzz) below each directory.
function(quorvella_glob_kind out kind)
  set(files)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*_${kind}.cpp)
    list(APPEND files ${found})
  endforeach()
  quorvella_os_filter(files)
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# Win32 in its wide (UTF-16) form everywhere, and no min and max macros;
# the system libraries the platform layer links.
if(WIN32)
  add_compile_definitions(UNICODE _UNICODE NOMINMAX)
  set(QUORVELLA_WIN32_LIBRARIES opengl32 gdi32 user32 advapi32 shell32 comctl32 comdlg32)
endif()

# Makes the target (when it exists) the Windows screensaver: a GUI program
# named .scr, carrying the screensaver's resources (windows/resources).
function(quorvella_windows_screensaver target)
  if(NOT TARGET ${target})
    return()
  endif()
  set_target_properties(${target} PROPERTIES SUFFIX ".scr" WIN32_EXECUTABLE ON)
  target_link_libraries(${target} PRIVATE quorvella_screensaver_resources)
endfunction()

# The helpers of the Win32 tests in quorvella_test_support, and the program
# that the console tests start beside them, built into the calling directory's
# binary folder: of the GUI kind, as the screensaver is, it attaches to its
# parent's console and writes its arguments to the standard error stream.
function(quorvella_windows_test_support)
  target_sources(quorvella_test_support PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/process_windows.cpp
                                                ${PROJECT_SOURCE_DIR}/tests/support/scratch_registry_windows.cpp)
  add_executable(quorvella_console_child WIN32 ${PROJECT_SOURCE_DIR}/tests/windows/console/console_child.cpp)
  target_link_libraries(quorvella_console_child PRIVATE quorvella_platform)
  set_target_properties(quorvella_console_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  if(TARGET quorvella_platform_tests)
    add_dependencies(quorvella_platform_tests quorvella_console_child)
  endif()
endfunction()

# In the fuzz build, sources with coroutines are compiled without coverage
# instrumentation and without the function-type check of the undefined-
# behaviour sanitizer: clang 14 cannot emit either for them ("Cannot represent
# a difference across sections"), and no fuzz target reaches them.
function(quorvella_fuzz_coverage)
  if(NOT QUORVELLA_FUZZ)
    return()
  endif()
  foreach(source ${ARGN})
    file(STRINGS ${source} coroutine REGEX "co_(await|return|yield)" LIMIT_COUNT 1)
    if(coroutine)
      set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "-fno-sanitize=fuzzer-no-link;-fno-sanitize=function")
    endif()
  endforeach()
endfunction()
