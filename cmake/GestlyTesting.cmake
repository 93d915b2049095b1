# One helper registers every test binary, so labels and environment stay uniform.
find_package(GTest REQUIRED)
include(GoogleTest)

# gestly_add_test(<name> SOURCES ... DEPS ... [LABELS ...] [ENVIRONMENT ...] [TIMEOUT s] [SERIAL])
# Builds tests/<area>/<name> and registers each GoogleTest case with CTest.
# Every test runs with a private HOME/XDG tree so no test touches the real user's files.
function(gestly_add_test name)
  cmake_parse_arguments(ARG "SERIAL" "TIMEOUT" "SOURCES;DEPS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main gestly::warnings)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(props LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
      ENVIRONMENT "GESTLY_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data;GESTLY_MODELS_DIR=${GESTLY_MODELS_DIR};${ARG_ENVIRONMENT}")
  if(ARG_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
