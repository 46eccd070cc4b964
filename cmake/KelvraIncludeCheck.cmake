# SPDX-License-Identifier: MIT
# kelvra_check_includes()
# Adds the build step kelvra_include_check, which fails when an #include
# climbs out of its folder ("../link/link_internal.h"): such an include
# reaches a header past the include folders that kelvra_public_headers gives
# each library, since a quoted include also searches the including file's own
# folder. The step reads every .h, .c, .cpp and .in file of the source
# folders that hold a CMakeLists.txt, runs again whenever one of them
# changes, and names the file and line of each such include. Every target
# built in the tree depends on it, so that even one object built alone
# ("ninja -C build path/to/file.cpp.o") runs it first. Call it at the end of
# the top CMakeLists.txt, once every target exists.
#
# Run as a script (cmake -DLIST=<file> -DSOURCE_DIR=<dir> -P this file) it is
# the check itself: LIST names the files to read, one path per line.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
  set(include_line "(^|\n)[ \t]*#[ \t]*include[ \t]*[\"<][^\">\n]*\\.\\./[^\n]*")
  file(STRINGS ${LIST} files)
  set(report "")
  foreach(file IN LISTS files)
    file(READ ${file} text)
    # The line that `text`, the part not yet read, starts on.
    set(line 1)
    while(TRUE)
      string(REGEX MATCH "${include_line}" hit "${text}")
      if(hit STREQUAL "")
        break()
      endif()
      string(FIND "${text}" "${hit}" at)
      string(SUBSTRING "${text}" 0 ${at} before)
      string(REGEX MATCHALL "\n" breaks "${before}")
      list(LENGTH breaks count)
      math(EXPR line "${line} + ${count}")
      # A hit past the first line begins with the line break ahead of it.
      if(hit MATCHES "^\n")
        math(EXPR line "${line} + 1")
      endif()
      string(LENGTH "${hit}" length)
      math(EXPR rest "${at} + ${length}")
      string(SUBSTRING "${text}" ${rest} -1 text)
      string(STRIP "${hit}" shown)
      file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
      string(APPEND report "    ${name}:${line}: ${shown}\n")
    endwhile()
  endforeach()
  if(NOT report STREQUAL "")
    message(FATAL_ERROR
      "An include climbs out of its folder:\n${report}"
      "Write it as \"module/file.h\": a library sees the public headers of "
      "the libraries it links, and its own.")
  endif()
  return()
endif()

function(kelvra_check_includes)
  file(GLOB folders LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/*)
  set(files "")
  foreach(folder IN LISTS folders)
    if(IS_DIRECTORY ${folder} AND EXISTS ${folder}/CMakeLists.txt)
      file(GLOB_RECURSE found CONFIGURE_DEPENDS
           ${folder}/*.h ${folder}/*.c ${folder}/*.cpp ${folder}/*.in)
      list(APPEND files ${found})
    endif()
  endforeach()
  set(work ${PROJECT_BINARY_DIR}/include-check)
  list(JOIN files "\n" listed)
  # Written only when the list changes, so that a configure alone does not
  # run the check again.
  file(CONFIGURE OUTPUT ${work}/files.txt CONTENT "${listed}\n" @ONLY)
  add_custom_command(
    OUTPUT ${work}/checked
    COMMAND ${CMAKE_COMMAND} -DLIST=${work}/files.txt -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    COMMAND ${CMAKE_COMMAND} -E touch ${work}/checked
    DEPENDS ${files} ${work}/files.txt ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    COMMENT "Checking that no include climbs out of its folder"
    VERBATIM)
  add_custom_target(kelvra_include_check ALL DEPENDS ${work}/checked)

  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT target STREQUAL "kelvra_include_check")
        add_dependencies(${target} kelvra_include_check)
      endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
  endwhile()
endfunction()
