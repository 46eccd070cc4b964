# SPDX-License-Identifier: MIT
# cmake -DCXX=<compiler> -DINCLUDES=<dir>|... -DREACHES=<header>|...
#       -DOUT_OF_REACH=<header>|... -DWORK=<dir> -P header_reach.cmake
# Compiles `#include "<header>"` for each header with the include folders
# given, and fails unless each of REACHES compiles and each of OUT_OF_REACH
# is a file the compiler cannot find.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" includes "${INCLUDES}")
string(REPLACE "|" ";" reaches "${REACHES}")
string(REPLACE "|" ";" out_of_reach "${OUT_OF_REACH}")
set(flags -std=c++20 -fsyntax-only)
foreach(dir IN LISTS includes)
  list(APPEND flags -I${dir})
endforeach()
file(MAKE_DIRECTORY ${WORK})

set(faults "")
foreach(expect IN ITEMS reaches out_of_reach)
  foreach(header IN LISTS ${expect})
    string(MAKE_C_IDENTIFIER ${header} name)
    file(WRITE ${WORK}/${name}.cpp "#include \"${header}\"\n")
    execute_process(COMMAND ${CXX} ${flags} ${WORK}/${name}.cpp
                    RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(expect STREQUAL "reaches" AND NOT rc EQUAL 0)
      string(APPEND faults "  ${header}: does not compile, but should:\n${output}\n")
    elseif(expect STREQUAL "out_of_reach" AND rc EQUAL 0)
      string(APPEND faults "  ${header}: compiles, but must be out of reach\n")
    elseif(expect STREQUAL "out_of_reach" AND NOT output MATCHES "No such file|not found")
      string(APPEND faults "  ${header}: fails, but not for want of the file:\n${output}\n")
    endif()
  endforeach()
endforeach()
if(NOT faults STREQUAL "")
  message(FATAL_ERROR "Headers in the wrong reach:\n${faults}")
endif()
