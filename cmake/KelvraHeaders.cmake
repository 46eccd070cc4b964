# SPDX-License-Identifier: MIT
# kelvra_public_headers(<target> <entry>... [OWN <entry>...])
# Gives <target> an include folder of its own in the build tree, holding one
# link per header to the source tree: every header of a module folder
# ("link", its subfolders included) or a single header
# ("reports/dou_to_char.h"). Includes keep their "module/file.h" form, and a
# target sees only its own entries and those of the targets it links
# PUBLIC: an include of a module it may not use does not compile.
# The entries after OWN, and every header named *_internal.h, are the
# target's own: they land in a second folder that only <target>'s sources
# see, never in the one its users see. Call it once per target, right
# after add_library.
function(kelvra_public_headers target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "OWN")
  set(dir ${PROJECT_BINARY_DIR}/include/${target})
  set(own ${PROJECT_BINARY_DIR}/include-own/${target})
  # Start from empty folders, so that a header dropped from the entries (or
  # a folder linked whole by an earlier configure) is gone from the build
  # tree too. Removing a link never removes what it points to.
  file(REMOVE_RECURSE ${dir} ${own})
  file(MAKE_DIRECTORY ${dir} ${own})
  foreach(kind IN ITEMS public own)
    if(kind STREQUAL "public")
      set(entries ${arg_UNPARSED_ARGUMENTS})
    else()
      set(entries ${arg_OWN})
    endif()
    foreach(entry IN LISTS entries)
      if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${entry})
        file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
             ${PROJECT_SOURCE_DIR}/${entry}/*.h)
      elseif(EXISTS ${PROJECT_SOURCE_DIR}/${entry})
        set(headers ${entry})
      else()
        message(FATAL_ERROR "kelvra_public_headers(${target}): no header or folder ${entry}")
      endif()
      foreach(header IN LISTS headers)
        if(kind STREQUAL "own" OR header MATCHES "_internal\\.h$")
          set(link ${own}/${header})
        else()
          set(link ${dir}/${header})
        endif()
        get_filename_component(parent ${link} DIRECTORY)
        file(MAKE_DIRECTORY ${parent})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${link} SYMBOLIC)
      endforeach()
    endforeach()
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    if(arg_OWN)
      message(FATAL_ERROR "kelvra_public_headers(${target}): an interface library has no sources to see OWN headers")
    endif()
    target_include_directories(${target} INTERFACE ${dir})
  else()
    target_include_directories(${target} PUBLIC ${dir} PRIVATE ${own})
  endif()
endfunction()
