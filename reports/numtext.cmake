# SPDX-License-Identifier: MIT
# Number-to-text converters of reports/: standard library only, shared with
# the analysis, so built ahead of it. Every rounding step must happen in the
# working type, so no contraction into fused multiply-adds.
add_library(kelvra_numtext STATIC
  ${CMAKE_CURRENT_LIST_DIR}/dou_to_char.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dou_to_char.h)
kelvra_public_headers(kelvra_numtext reports/dou_to_char.h)
target_compile_options(kelvra_numtext PRIVATE -ffp-contract=off)
if(KELVRA_SANITIZE)
  # Not part of GCC's "undefined" set.
  target_compile_options(kelvra_numtext PRIVATE -fsanitize=float-cast-overflow
                         -fno-sanitize-recover=float-cast-overflow)
endif()
