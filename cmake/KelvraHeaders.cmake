# SPDX-License-Identifier: MIT
# kelvra_public_headers(<target> <entry>...)
# Gives <target> an include folder of its own in the build tree, holding one
# link per entry to the source tree: a module folder ("link") or a single
# header ("reports/dou_to_char.h"). Includes keep their "module/file.h" form,
# and a target sees only its own entries and those of the targets it links:
# an include of a module it may not use does not compile.
function(kelvra_public_headers target)
  set(dir ${PROJECT_BINARY_DIR}/include/${target})
  foreach(entry IN LISTS ARGN)
    # A folder linked by an earlier configure where this one links single
    # files: remove that link (never what it points to), so that the new
    # links land in the build tree, not in the source folder.
    string(REPLACE "/" ";" parts "${entry}")
    list(POP_BACK parts)
    set(path ${dir})
    foreach(part IN LISTS parts)
      set(path ${path}/${part})
      if(IS_SYMLINK ${path})
        file(REMOVE ${path})
      endif()
    endforeach()
    get_filename_component(parent ${dir}/${entry} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${entry} ${dir}/${entry} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${dir})
  else()
    target_include_directories(${target} PUBLIC ${dir})
  endif()
endfunction()
