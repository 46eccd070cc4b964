# SPDX-License-Identifier: MIT
# Test support that the benchmark and the fuzz targets use too. Included from
# the top CMakeLists.txt, so that their builds, which build no tests, have it.

# The program's start-up (program_start.h).
add_library(kelvra_test_start STATIC
  ${CMAKE_CURRENT_LIST_DIR}/program_start.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program_start.h)
target_include_directories(kelvra_test_start PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(kelvra_test_start PUBLIC kelvra_platform_test_headers PRIVATE kelvra_app)

# The one recording double of Brimlink's five exports (fake_usb.h), and a
# file-size limit that stands in for a disk filling up during a save. An
# object library, so that its exports always take the place of the shared
# library's in the executable that links it.
add_library(kelvra_test_support OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/fake_usb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fake_usb.h
  ${CMAKE_CURRENT_LIST_DIR}/file_size_limit.h)
target_include_directories(kelvra_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(kelvra_test_support PUBLIC kelvra_common brimlink)
