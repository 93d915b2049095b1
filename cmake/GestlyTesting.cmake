# One helper registers every test binary, so labels and environment stay uniform.
find_package(GTest REQUIRED)
include(GoogleTest)

# gestly_add_test(<name> SOURCES ... DEPS ... [LABELS ...] [ENVIRONMENT ...] [TIMEOUT s] [SERIAL])
# Builds tests/<area>/<name> and registers each GoogleTest case with CTest.
# Every test runs with a private HOME/XDG tree so no test touches the real user's files: the binary's main()
# (gestly::test_main, tests/support/test_main.cpp) makes one before the first test. Each case is a process
# of its own under CTest, so no two cases share it.
function(gestly_add_test name)
  cmake_parse_arguments(ARG "SERIAL" "TIMEOUT" "SOURCES;DEPS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock gestly::test_main gestly::warnings)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(props TIMEOUT ${ARG_TIMEOUT})
  if(ARG_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  # gtest_discover_tests splits list values (several labels, several variables) into bogus property
  # pairs, so the list-valued properties are set on the discovered tests by a file CTest reads after.
  # The texts the tests look for are the English ones, whatever the language of the machine running them.
  set(env "GESTLY_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data;GESTLY_MODELS_DIR=${GESTLY_MODELS_DIR};LC_ALL=C.UTF-8;LANGUAGE=;${ARG_ENVIRONMENT}")
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  file(WRITE "${file}" "foreach(t IN LISTS ${name}_TESTS)\n"
       "  set_tests_properties(\"\${t}\" PROPERTIES ENVIRONMENT [==[${env}]==] LABELS [==[${ARG_LABELS}]==])\n"
       "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()
