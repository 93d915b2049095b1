# cmake -DSOURCE=<probe> -DBINARY=<dir> -DLINKS=ON|OFF [-DFOLDER=ON] [-DTOP=ON] -DHEADER=<lower header>
#       -DGESTLY_CMAKE_DIR=<cmake> -DGENERATOR=<g> -DCXX=<c++> -DCHECK_INCLUDES=<check_includes.cmake>
#       -P check_layering.cmake
# Configures and builds the probe project from scratch; with LINKS the build must succeed and the include
# check pass, without it the build must fail on the include of the lower area's header (HEADER), and on
# nothing else. With TOP the top area, which sees the lower one only through the upper one's DEPS, must
# build, and the include check must then fail on it.
file(REMOVE_RECURSE "${BINARY}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BINARY}" -G "${GENERATOR}" "-DCMAKE_CXX_COMPILER=${CXX}"
          "-DGESTLY_CMAKE_DIR=${GESTLY_CMAKE_DIR}" "-DUPPER_LINKS_LOWER=${LINKS}" "-DLOWER_IN_FOLDER=${FOLDER}"
          "-DTOP_LINKS_UPPER=${TOP}"
  RESULT_VARIABLE configured OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "the probe project did not configure:\n${output}")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BINARY}"
                RESULT_VARIABLE built OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(LINKS)
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "linking the lower area, the upper one should build:\n${output}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DAREAS=${BINARY}/gestly_areas.cmake" -P "${CHECK_INCLUDES}"
                  RESULT_VARIABLE checked OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT TOP AND NOT checked EQUAL 0)
    message(FATAL_ERROR "the include check should pass on areas that declare what they include:\n${output}")
  endif()
  if(TOP)
    set(expected "src/top/top.cpp includes \"lower/lower.h\", but top does not declare lower \\(top declares DEPS: none, PRIVATE_DEPS: upper\\)")
    if(checked EQUAL 0 OR NOT output MATCHES "${expected}")
      message(FATAL_ERROR "the include check should fail on top.cpp's include of the lower area:\n${output}")
    endif()
  endif()
else()
  if(built EQUAL 0)
    message(FATAL_ERROR "the upper area included the lower area's header without linking it:\n${output}")
  endif()
  string(REPLACE "." "\\." header_pattern "${HEADER}")
  if(NOT output MATCHES "${header_pattern}")
    message(FATAL_ERROR "the build failed, but not on the lower area's header:\n${output}")
  endif()
endif()
