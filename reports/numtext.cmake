# SPDX-License-Identifier: MIT
# Number-to-text converters of reports/: standard library only, shared with
# the analysis, so built ahead of it. Every rounding step must happen in the
# working type, so no contraction into fused multiply-adds.
add_library(kelvra_numtext STATIC
  ${CMAKE_CURRENT_LIST_DIR}/dou_to_char.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dou_to_char.h)
kelvra_public_headers(kelvra_numtext reports/dou_to_char.h)
# -fwrapv: an integer overflow in a converter wraps the same way at every
# optimisation level, so the exact-text tables see it in the plain build too
# (the optimiser would otherwise be free to hide it).
target_compile_options(kelvra_numtext PRIVATE -ffp-contract=off -fwrapv)
if(KELVRA_SANITIZE)
  # Not part of GCC's "undefined" set.
  target_compile_options(kelvra_numtext PRIVATE -fsanitize=float-cast-overflow
                         -fno-sanitize-recover=float-cast-overflow)
endif()
