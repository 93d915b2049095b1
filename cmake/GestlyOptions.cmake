# Warnings and sanitizers shared by every target of the project.
add_library(gestly_warnings INTERFACE)
add_library(gestly::warnings ALIAS gestly_warnings)
target_compile_options(gestly_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough -Wformat=2)
if(GESTLY_WERROR)
  target_compile_options(gestly_warnings INTERFACE -Werror)
endif()

if(GESTLY_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(GESTLY_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT GESTLY_SANITIZE STREQUAL "")
  message(FATAL_ERROR "GESTLY_SANITIZE must be empty, 'address' or 'thread', not '${GESTLY_SANITIZE}'")
endif()

# gestly_area_include_root(<area> <out-var> [FOLDER <path under src>] [SOURCE_DIR <folder>])
# The folder that makes `#include "<folder>/file.h"` work, and nothing else: it holds one link, <folder>
# (the area's name unless FOLDER says otherwise, e.g. platform/keys), to the area's sources (src/<folder>
# unless SOURCE_DIR says otherwise). Each area exports only its own root, so a target sees an area's
# headers only when it links that area.
function(gestly_area_include_root area out)
  cmake_parse_arguments(ARG "" "SOURCE_DIR;BINARY_ROOT;FOLDER" "" ${ARGN})
  if(NOT ARG_FOLDER)
    set(ARG_FOLDER "${area}")
  endif()
  if(NOT ARG_SOURCE_DIR)
    set(ARG_SOURCE_DIR "${PROJECT_SOURCE_DIR}/src/${ARG_FOLDER}")
  endif()
  if(NOT ARG_BINARY_ROOT)
    set(ARG_BINARY_ROOT "${PROJECT_BINARY_DIR}/include")
  endif()
  set(root "${ARG_BINARY_ROOT}/${area}")
  get_filename_component(parent "${root}/${ARG_FOLDER}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  if(NOT IS_SYMLINK "${root}/${ARG_FOLDER}")
    file(CREATE_LINK "${ARG_SOURCE_DIR}" "${root}/${ARG_FOLDER}" SYMBOLIC)
  endif()
  set(${out} "${root}" PARENT_SCOPE)
endfunction()

# gestly_add_library(<area> SOURCES ... [FOLDER <path under src>] [DEPS ...] [PRIVATE_DEPS ...])
# Creates gestly_<area> with the alias gestly::<area>. Its headers are included as "<folder>/file.h" (the
# folder is the area's name unless FOLDER names a sub-folder, as the platform's services do) by the area
# itself and by targets that link it; DEPS are the areas its own headers include.
function(gestly_add_library area)
  cmake_parse_arguments(ARG "" "FOLDER" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(gestly_${area} STATIC ${ARG_SOURCES})
  add_library(gestly::${area} ALIAS gestly_${area})
  if(ARG_FOLDER)
    gestly_area_include_root(${area} root FOLDER "${ARG_FOLDER}")
  else()
    gestly_area_include_root(${area} root)
  endif()
  target_include_directories(gestly_${area} PUBLIC "${root}")
  target_link_libraries(gestly_${area} PUBLIC ${ARG_DEPS} PRIVATE gestly::warnings ${ARG_PRIVATE_DEPS})
  set_target_properties(gestly_${area} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()
