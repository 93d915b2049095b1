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

# gestly_add_library(<area> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# Creates gestly_<area> with the alias gestly::<area>, includes rooted at src/.
function(gestly_add_library area)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(gestly_${area} STATIC ${ARG_SOURCES})
  add_library(gestly::${area} ALIAS gestly_${area})
  target_include_directories(gestly_${area} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(gestly_${area} PUBLIC ${ARG_DEPS} PRIVATE gestly::warnings ${ARG_PRIVATE_DEPS})
  set_target_properties(gestly_${area} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()
