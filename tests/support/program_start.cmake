# SPDX-License-Identifier: MIT
# The program's start-up for the tests, the fuzz targets and the benchmark
# (program_start.h). Included from the top CMakeLists.txt, so that the
# benchmark and the fuzz builds, which build no tests, have it too.
add_library(kelvra_test_start STATIC
  ${CMAKE_CURRENT_LIST_DIR}/program_start.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program_start.h)
target_include_directories(kelvra_test_start PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(kelvra_test_start PUBLIC kelvra_platform PRIVATE kelvra_app)
