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

# gestly_area_include_root(<area> <out-var> [SOURCE_DIR <folder>])
# The folder that makes `#include "<area>/file.h"` work, and nothing else: it holds one link, <area>, to the
# area's sources (src/<area> unless SOURCE_DIR says otherwise). Each area exports only its own root, so a
# target sees an area's headers only when it links that area.
function(gestly_area_include_root area out)
  cmake_parse_arguments(ARG "" "SOURCE_DIR;BINARY_ROOT" "" ${ARGN})
  if(NOT ARG_SOURCE_DIR)
    set(ARG_SOURCE_DIR "${PROJECT_SOURCE_DIR}/src/${area}")
  endif()
  if(NOT ARG_BINARY_ROOT)
    set(ARG_BINARY_ROOT "${PROJECT_BINARY_DIR}/include")
  endif()
  set(root "${ARG_BINARY_ROOT}/${area}")
  file(MAKE_DIRECTORY "${root}")
  if(NOT IS_SYMLINK "${root}/${area}")
    file(CREATE_LINK "${ARG_SOURCE_DIR}" "${root}/${area}" SYMBOLIC)
  endif()
  set(${out} "${root}" PARENT_SCOPE)
endfunction()

# gestly_add_library(<area> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# Creates gestly_<area> with the alias gestly::<area>. Its headers are included as "<area>/file.h" by the
# area itself and by targets that link it. DEPS are the areas (and libraries) its own headers include,
# PRIVATE_DEPS those only its sources include. An area also sees the headers of its DEPS' DEPS, which
# the compiler cannot refuse; the layering tests hold every area to its own lists instead, reading them
# from <build>/gestly_areas.cmake, written here at the end of configuration.
function(gestly_add_library area)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(gestly_${area} STATIC ${ARG_SOURCES})
  add_library(gestly::${area} ALIAS gestly_${area})
  gestly_area_include_root(${area} root)
  target_include_directories(gestly_${area} PUBLIC "${root}")
  target_link_libraries(gestly_${area} PUBLIC ${ARG_DEPS} PRIVATE gestly::warnings ${ARG_PRIVATE_DEPS})
  set_target_properties(gestly_${area} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  _gestly_record_area(${area} "${PROJECT_SOURCE_DIR}/src/${area}" "${ARG_DEPS}" "${ARG_PRIVATE_DEPS}")
endfunction()

# The declared lists of every area, kept until the whole build is known and then written out in one file.
function(_gestly_record_area area dir deps private_deps)
  get_property(areas GLOBAL PROPERTY GESTLY_RECORDED_AREAS)
  if(NOT areas)
    cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL _gestly_write_areas)
  endif()
  set_property(GLOBAL APPEND PROPERTY GESTLY_RECORDED_AREAS ${area})
  foreach(kind IN ITEMS deps private_deps)
    set(names)
    foreach(dep IN LISTS ${kind})
      if(dep MATCHES "^gestly::(.+)$")
        list(APPEND names ${CMAKE_MATCH_1})
      endif()
    endforeach()
    set_property(GLOBAL PROPERTY GESTLY_AREA_${area}_${kind} "${names}")
  endforeach()
  set_property(GLOBAL PROPERTY GESTLY_AREA_${area}_dir "${dir}")
endfunction()

function(_gestly_write_areas)
  get_property(areas GLOBAL PROPERTY GESTLY_RECORDED_AREAS)
  set(text "# Written by gestly_add_library at configuration: each area's folder and its declared lists.\n")
  string(APPEND text "set(GESTLY_AREAS \"${areas}\")\n")
  foreach(area IN LISTS areas)
    foreach(kind IN ITEMS dir deps private_deps)
      get_property(value GLOBAL PROPERTY GESTLY_AREA_${area}_${kind})
      string(TOUPPER "${kind}" name)
      string(APPEND text "set(GESTLY_AREA_${area}_${name} \"${value}\")\n")
    endforeach()
  endforeach()
  file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/gestly_areas.cmake" CONTENT "${text}" @ONLY)
endfunction()
