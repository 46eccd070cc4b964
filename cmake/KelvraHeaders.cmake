# SPDX-License-Identifier: MIT
# kelvra_public_headers(<target> <entry>...)
# Gives <target> an include folder of its own in the build tree, holding one
# link per header to the source tree: every header of a module folder
# ("link", its subfolders included) or a single header
# ("reports/dou_to_char.h"). Includes keep their "module/file.h" form, and a
# target sees only its own entries and those of the targets it links
# PUBLIC: an include of a module it may not use does not compile.
# A header named *_internal.h is the module's own: it lands in a second
# folder that only <target>'s sources see, never in the one its users see.
function(kelvra_public_headers target)
  set(dir ${PROJECT_BINARY_DIR}/include/${target})
  set(own ${PROJECT_BINARY_DIR}/include-own/${target})
  foreach(entry IN LISTS ARGN)
    # A folder linked whole by an earlier configure: remove that link (never
    # what it points to), so that the new links land in the build tree, not
    # in the source folder.
    set(path ${dir})
    string(REPLACE "/" ";" parts "${entry}")
    foreach(part IN LISTS parts)
      set(path ${path}/${part})
      if(IS_SYMLINK ${path})
        file(REMOVE ${path})
      endif()
    endforeach()
    if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${entry})
      file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
           ${PROJECT_SOURCE_DIR}/${entry}/*.h)
    else()
      set(headers ${entry})
    endif()
    foreach(header IN LISTS headers)
      if(header MATCHES "_internal\\.h$")
        set(link ${own}/${header})
      else()
        set(link ${dir}/${header})
      endif()
      get_filename_component(parent ${link} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${link} SYMBOLIC)
    endforeach()
  endforeach()
  file(MAKE_DIRECTORY ${dir} ${own})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${dir})
  else()
    target_include_directories(${target} PUBLIC ${dir} PRIVATE ${own})
  endif()
endfunction()
