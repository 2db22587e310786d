# Helpers for declaring test executables.
#
#   corvane_add_gtest(<name> LABEL <unit|netns|gui> SOURCES ... [LIBS ...])
#
# Every test case of the executable becomes its own CTest test carrying LABEL.
#
#   corvane_test_environment(<test>...)
#
# gives tests declared with add_test the environment below; corvane_add_gtest
# gives it to every test case it declares.
include(GoogleTest)

# What every test runs with, so that ctest alone (no wrapper, no display)
# runs the suite: the windows on Qt's offscreen platform (a test that needs
# X11 starts its own Xvfb server and says so itself), and under
# AddressSanitizer leak detection with the suppressions of leaks inside
# system libraries.
set(CORVANE_TEST_ENVIRONMENT QT_QPA_PLATFORM=offscreen)
if(CORVANE_SANITIZE STREQUAL "address")
  list(APPEND CORVANE_TEST_ENVIRONMENT ASAN_OPTIONS=detect_leaks=1
       LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp)
endif()

function(corvane_test_environment)
  set_tests_properties(${ARGN} PROPERTIES ENVIRONMENT "${CORVANE_TEST_ENVIRONMENT}")
endfunction()

# Cross builds for Windows run their test programs under Wine (the toolchain
# file names it as CMAKE_CROSSCOMPILING_EMULATOR). They go through a small
# script that keeps Wine in a prefix of this build folder and quiet, and their
# test cases are listed when CTest runs rather than after every link, so that
# building needs no Wine.
set(_corvane_discovery_mode POST_BUILD)
if(CMAKE_CROSSCOMPILING AND WIN32 AND CMAKE_CROSSCOMPILING_EMULATOR)
  set(_corvane_wine_run ${PROJECT_BINARY_DIR}/wine-run.sh)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR STREQUAL _corvane_wine_run)
    list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 _corvane_wine)
    file(WRITE ${_corvane_wine_run}
"#!/bin/sh
# Runs a Windows program of this build under Wine.
: \"\${WINEPREFIX:=${PROJECT_BINARY_DIR}/wine-prefix}\"
: \"\${WINEDEBUG:=-all}\"
: \"\${WINEDLLOVERRIDES:=mscoree,mshtml=}\"
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
exec \"${_corvane_wine}\" \"\$@\"
")
    file(CHMOD ${_corvane_wine_run} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${_corvane_wine_run})
  endif()
  set(_corvane_discovery_mode PRE_TEST)
endif()

function(corvane_add_gtest name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  corvane_set_warnings(${name})
  corvane_apply_sanitizers(${name})
  gtest_discover_tests(${name} NO_PRETTY_VALUES
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT}
    DISCOVERY_TIMEOUT 60 DISCOVERY_MODE ${_corvane_discovery_mode})
  # The test cases are only known once the executable lists them, in the
  # file that gtest_discover_tests has CTest include, together with the
  # variable ${name}_TESTS that names them. A list cannot pass through its
  # PROPERTIES, so a file of our own, included after it, sets the environment.
  set(_environment ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
  file(CONFIGURE OUTPUT ${_environment} CONTENT
"if(${name}_TESTS)
  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT [==[${CORVANE_TEST_ENVIRONMENT}]==])
endif()
" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_environment})
endfunction()
