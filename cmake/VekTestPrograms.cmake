# How the test programs compile. The test programs are most of a build's compile time, and most
# of theirs is the headers they share and the code those headers instantiate in every source:
# the shared headers (GoogleTest, nlohmann-json and the standard headers the tests use most)
# are precompiled once per build, and each program's test sources compile as one unit.
#
#   vek_test_settings(TARGET)   the compile settings of every test program and of its headers
#   vek_add_test_headers()      the precompiled headers' own target, vek_test_headers
#   vek_test_program(TARGET)    TARGET compiles as a test program: the settings, the precompiled
#                               headers and one unit of its test sources
#
# Only the sources under tests/ take the headers and join the unit: a library or engine source
# compiled into a test program compiles as it does in its own library. A test source whose
# names clash with another's in the same program is marked SKIP_UNITY_BUILD_INCLUSION where the
# program is defined. VEK_PRECOMPILE_TEST_HEADERS=OFF and VEK_UNITY_TEST_BUILD=OFF turn them off
# (every source then compiles alone and includes what it names, as a check of its includes).
option(VEK_PRECOMPILE_TEST_HEADERS "Precompile the headers the test programs share" ON)
option(VEK_UNITY_TEST_BUILD "Compile each test program's test sources as one unit" ON)
set(VEK_TESTS_DIR ${PROJECT_SOURCE_DIR}/tests)

set(VEK_TEST_HEADERS
  <gtest/gtest.h>
  <nlohmann/json.hpp>
  <algorithm>
  <atomic>
  <chrono>
  <cstdint>
  <filesystem>
  <fstream>
  <functional>
  <map>
  <mutex>
  <set>
  <sstream>
  <string>
  <thread>
  <vector>
)

# vek_test_settings(TARGET): how every test program and the headers it reuses compile. Debug
# information as line tables (-g1) in a Debug build: failures' backtraces keep files and lines,
# and the test programs compile and link faster.
function(vek_test_settings target)
  target_compile_features(${target} PRIVATE cxx_std_17)
  target_compile_options(${target} PRIVATE $<$<AND:$<CONFIG:Debug>,$<CXX_COMPILER_ID:GNU,Clang>>:-g1>)
  vek_set_warnings(${target})
endfunction()

# vek_add_test_headers(): the object target vek_test_headers that precompiles VEK_TEST_HEADERS.
function(vek_add_test_headers)
  if(NOT VEK_PRECOMPILE_TEST_HEADERS)
    return()
  endif()
  set(unit ${CMAKE_CURRENT_BINARY_DIR}/vek_test_headers.cpp)
  file(CONFIGURE OUTPUT ${unit} CONTENT "// The unit that compiles the test programs' precompiled headers.\n")
  add_library(vek_test_headers OBJECT ${unit})
  # The same compile line as a test program's: a precompiled header is only used by a compile
  # with the flags it was made with.
  target_link_libraries(vek_test_headers PRIVATE GTest::gtest vek_json)
  vek_test_settings(vek_test_headers)
  target_precompile_headers(vek_test_headers PRIVATE ${VEK_TEST_HEADERS})
endfunction()

# vek_test_program(TARGET): TARGET's settings, and its sources under tests/ reuse
# vek_test_headers' headers and compile as one unit.
function(vek_test_program target)
  vek_test_settings(${target})
  if(TARGET vek_test_headers)
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM vek_test_headers)
    # The headers' include folders, for a test program that links neither library itself.
    target_link_libraries(${target} PRIVATE vek_json)
  endif()
  if(VEK_UNITY_TEST_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
  endif()
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    cmake_path(IS_PREFIX VEK_TESTS_DIR "${source}" NORMALIZE in_tests)
    if(NOT in_tests)
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES
        SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
