# strimora_subsystem(name DEPS dep...) builds src/<name>/*.cpp into the static library
# strimora_<name>. Sources are globbed so that adding a file needs no edit here.
function(strimora_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(strimora_${name} STATIC ${sources})
    target_include_directories(strimora_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(strimora_${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(strimora_${name} INTERFACE)
    target_include_directories(strimora_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(strimora_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# strimora_test_suite(name DEPS dep...) builds tests/<name>/*.cpp into <name>_tests and
# registers every test case with CTest.
function(strimora_test_suite name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} strimora_testsupport GTest::gtest GTest::gtest_main)
  # A test that calls GTEST_SKIP is shown as skipped by ctest, not as passed.
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endfunction()
