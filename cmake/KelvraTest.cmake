# SPDX-License-Identifier: MIT
# kelvra_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable per module, registered with CTest. Every test
# runs with the offscreen Qt platform and a fixed locale.
find_package(GTest REQUIRED)
include(GoogleTest)

function(kelvra_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Shared test helpers: "support/...".
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    KELVRA_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    KELVRA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;LANG=C.UTF-8")
endfunction()
