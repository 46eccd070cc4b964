# SPDX-License-Identifier: MIT
# cmake -DCHECK=<KelvraIncludeCheck.cmake> -DWORK=<dir> -P include_check_test.cmake
# Runs the include check on a small tree written here: it must name every
# include that climbs out of its folder, with its file and line, and nothing
# else; on a tree without one it must pass.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/mod)
# Lines 1, 4 and 7 climb (the last one with no line break after it); line 3
# is a comment, line 5 an ordinary include.
file(WRITE ${WORK}/mod/climbs.cpp
  "#include \"../other/a.h\"\n"
  "int x;\n"
  "// #include \"../other/in_a_comment.h\"\n"
  "  #  include <sub/../b.h>\n"
  "#include \"mod/fine.h\"\n"
  "\n"
  "#include \"../c.h\"")
file(WRITE ${WORK}/mod/clean.h "#pragma once\n#include \"mod/climbs.h\"\n")

function(run_check list)
  file(WRITE ${WORK}/files.txt "")
  foreach(file IN LISTS list)
    file(APPEND ${WORK}/files.txt "${WORK}/${file}\n")
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -DLIST=${WORK}/files.txt -DSOURCE_DIR=${WORK}
                          -P ${CHECK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(rc ${rc} PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
endfunction()

run_check("mod/clean.h")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "a tree without a climbing include fails the check:\n${output}")
endif()

run_check("mod/clean.h;mod/climbs.cpp")
if(rc EQUAL 0)
  message(FATAL_ERROR "the check passes a tree with climbing includes")
endif()
set(named
  "mod/climbs.cpp:1: #include \"../other/a.h\""
  "mod/climbs.cpp:4: #  include <sub/../b.h>"
  "mod/climbs.cpp:7: #include \"../c.h\"")
foreach(line IN LISTS named)
  string(FIND "${output}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check does not name `${line}`:\n${output}")
  endif()
endforeach()
foreach(quiet IN ITEMS in_a_comment.h mod/fine.h clean.h)
  string(FIND "${output}" "${quiet}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the check names `${quiet}`, which does not climb:\n${output}")
  endif()
endforeach()
