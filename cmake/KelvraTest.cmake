# SPDX-License-Identifier: MIT
# kelvra_add_test(<name> SOURCES <files...> LIBS <targets...>)
# Adds one GoogleTest executable and registers each of its tests with CTest.
# Every test runs with the offscreen Qt platform and a fixed locale.
find_package(GTest REQUIRED)
include(GoogleTest)

function(kelvra_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # kelvra_test_log: the log check of every fixture (support/log_check.h).
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} kelvra_test_log GTest::gtest GTest::gmock
                        GTest::gtest_main)
  # Shared test helpers: "support/...".
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # KELVRA_TEST_DATA_DIR: the data/ folder beside the calling CMakeLists.txt
  # (tests/<module>/data), where a module's binary fixtures sit.
  target_compile_definitions(${name} PRIVATE
    KELVRA_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
    KELVRA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;LANG=C.UTF-8")
endfunction()
