# The package check: the build installed into a prefix of its own, examples/client built against
# the installed package (ctest --build-and-test) and run, and its save folder checked.
#
# Included, it defines
#   vek_add_package_test()
# which adds the tests package.install (a fixture) and package.example_client.
#
# As a script (cmake -P):
#   MODE=install  BUILD, PREFIX, EXAMPLE: a fresh install of BUILD into PREFIX, EXAMPLE emptied;
#   MODE=run      CLIENT, DRIVE, PREFIX, OBJDUMP, and EMULATOR (a list, for Windows programs) and
#                 INSPECT (the build's inspector, used when the prefix holds none) when set:
#                 checks that CLIENT imports the library and not the engine, runs it with DRIVE
#                 as its system drive, and requires a batch file in its save folder that the
#                 inspector passes.

if(NOT CMAKE_SCRIPT_MODE_FILE)
  function(vek_add_package_test)
    set(base ${PROJECT_BINARY_DIR}/package)
    set(prefix ${base}/install)
    set(example ${base}/example)
    add_test(NAME package.install
      COMMAND ${CMAKE_COMMAND} -DMODE=install -DBUILD=${PROJECT_BINARY_DIR} -DPREFIX=${prefix}
              -DEXAMPLE=${example} -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
    set_tests_properties(package.install PROPERTIES FIXTURES_SETUP package TIMEOUT 120)

    # The client is built with this build's flags: a sanitizer's runtime must be in it too.
    set(options -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DVekAnalytics_DIR=${prefix}/lib/cmake/VekAnalytics
                "-DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS}")
    set(run -DMODE=run -DCLIENT=${example}/example_client${CMAKE_EXECUTABLE_SUFFIX} -DDRIVE=${base}/drive
            -DPREFIX=${prefix} -DOBJDUMP=${CMAKE_OBJDUMP}
            "-DINSPECT=$<$<TARGET_EXISTS:vekanalytics-inspect>:$<TARGET_FILE:vekanalytics-inspect>>")
    set(fixtures package)
    if(CMAKE_CROSSCOMPILING)
      list(APPEND options -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE})
      string(REPLACE ";" "|" emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
      list(APPEND run "-DEMULATOR=${emulator}")
      list(APPEND fixtures wine)
    endif()
    add_test(NAME package.example_client
      COMMAND ${CMAKE_CTEST_COMMAND}
        --build-and-test ${PROJECT_SOURCE_DIR}/examples/client ${example}
        --build-generator ${CMAKE_GENERATOR}
        --build-makeprogram ${CMAKE_MAKE_PROGRAM}
        --build-options ${options}
        --test-command ${CMAKE_COMMAND} ${run} -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
    set_tests_properties(package.example_client PROPERTIES FIXTURES_REQUIRED "${fixtures}" TIMEOUT 300)
  endfunction()
  return()
endif()

cmake_minimum_required(VERSION 3.25)

if(MODE STREQUAL "install")
  file(REMOVE_RECURSE ${PREFIX} ${EXAMPLE})
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
    OUTPUT_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "package: installing ${BUILD} into ${PREFIX} failed")
  endif()
  return()
endif()

if(NOT MODE STREQUAL "run")
  message(FATAL_ERROR "package: MODE must be install or run")
endif()

string(REPLACE "|" ";" emulator "${EMULATOR}")

# Runs a program (under the emulator for a Windows one) and fails on a non-zero exit.
function(vek_run what)
  set(command ${ARGN})
  list(GET command 0 program)
  if(program MATCHES "\\.exe$")
    set(command ${emulator} ${command})
  endif()
  execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "package: ${what} failed (${status}):\n${output}")
  endif()
  message(STATUS "package: ${what}:\n${output}")
endfunction()

# A path as a Windows program under Wine reads it: Wine maps Z: to the root.
function(vek_program_path path program out)
  if(program MATCHES "\\.exe$")
    string(REPLACE "/" "\\" path "Z:${path}")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# The client links the library alone: the engine is the library's dependency, not its own.
if(OBJDUMP)
  execute_process(COMMAND ${OBJDUMP} -p ${CLIENT} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "package: ${OBJDUMP} -p ${CLIENT} failed")
  endif()
  string(REGEX MATCHALL "(NEEDED|DLL Name:) +[^\n]+" imports "${headers}")
  if(NOT imports MATCHES "VekAnalytics")
    message(FATAL_ERROR "package: the example client does not import the library: ${imports}")
  endif()
  if(imports MATCHES "[^k]Analytics\\.dll|libAnalytics\\.so")
    message(FATAL_ERROR "package: the example client imports the engine itself: ${imports}")
  endif()
endif()

file(REMOVE_RECURSE ${DRIVE})
file(MAKE_DIRECTORY ${DRIVE})
vek_program_path(${DRIVE} ${CLIENT} client_drive)
vek_run("the example client" ${CLIENT} ${client_drive})

set(folder ${DRIVE}/ProgramData/tolVANE/VekExample)
file(GLOB batches ${folder}/*.jsonl)
if(NOT batches)
  message(FATAL_ERROR "package: the example client left no batch file in ${folder}")
endif()

file(GLOB inspector ${PREFIX}/bin/vekanalytics-inspect ${PREFIX}/bin/vekanalytics-inspect.exe)
if(NOT inspector)
  set(inspector ${INSPECT})
endif()
if(inspector)
  vek_program_path(${folder} ${inspector} inspected)
  vek_run("the inspector" ${inspector} ${inspected})
else()
  message(STATUS "package: no inspector in this build; the folder holds ${batches}")
endif()
