# Checks a shared library's export table against a list of names.
#
# Included, it defines
#   vek_add_export_test(NAME LIBRARY <target> EXPECTED <list file>)
# which adds a test that runs this file as a script on the built library.
#
# The list file holds one demangled name per line, as c++filt writes it but without ABI tags
# such as [abi:cxx11]; every one must be exported. A line "!prefix" requires that no exported
# name begins with prefix. Blank lines and lines beginning with # are ignored.
#
# As a script (cmake -P) it takes LIB, EXPECTED, and either NM (ELF: nm -DC --defined-only) or
# OBJDUMP and CXXFILT (PE: the export name table of objdump -p, demangled by c++filt).

if(NOT CMAKE_SCRIPT_MODE_FILE)
  function(vek_add_export_test name)
    cmake_parse_arguments(ARG "" "LIBRARY;EXPECTED" "" ${ARGN})
    if(WIN32)
      find_program(VEK_EXPORTS_OBJDUMP NAMES ${VEK_MINGW_TRIPLE}-objdump objdump)
      find_program(VEK_EXPORTS_CXXFILT NAMES ${VEK_MINGW_TRIPLE}-c++filt c++filt)
      if(NOT VEK_EXPORTS_OBJDUMP OR NOT VEK_EXPORTS_CXXFILT)
        message(WARNING "objdump or c++filt not found: export test ${name} not added")
        return()
      endif()
      set(tools -DOBJDUMP=${VEK_EXPORTS_OBJDUMP} -DCXXFILT=${VEK_EXPORTS_CXXFILT})
    else()
      find_program(VEK_EXPORTS_NM NAMES nm)
      if(NOT VEK_EXPORTS_NM)
        message(WARNING "nm not found: export test ${name} not added")
        return()
      endif()
      set(tools -DNM=${VEK_EXPORTS_NM})
    endif()
    get_filename_component(expected ${ARG_EXPECTED} ABSOLUTE)
    add_test(NAME ${name}
      COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:${ARG_LIBRARY}> -DEXPECTED=${expected} ${tools}
              -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
  endfunction()
  return()
endif()

foreach(variable LIB EXPECTED)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "CheckExports: ${variable} is not set")
  endif()
endforeach()

# The exported names, one per line.
if(DEFINED NM)
  execute_process(COMMAND ${NM} -DC --defined-only ${LIB}
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "CheckExports: ${NM} failed on ${LIB}")
  endif()
  # "<address> <type> <name>"
  string(REGEX REPLACE "(^|\n)[0-9a-fA-F]* *[A-Za-z] " "\\1" names "${listing}")
else()
  execute_process(COMMAND ${OBJDUMP} -p ${LIB}
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "CheckExports: ${OBJDUMP} failed on ${LIB}")
  endif()
  string(FIND "${listing}" "[Ordinal/Name Pointer] Table" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "CheckExports: ${LIB} has no export name table")
  endif()
  string(SUBSTRING "${listing}" ${start} -1 table)
  # "\t[   n] <mangled name>" lines, up to the first blank line.
  string(FIND "${table}" "\n\n" end)
  if(NOT end EQUAL -1)
    string(SUBSTRING "${table}" 0 ${end} table)
  endif()
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${table}")
  set(mangled "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" entry "${entry}")
    string(APPEND mangled "${entry}\n")
  endforeach()
  # One file per list checked: the checks of one library run in parallel.
  get_filename_component(lib_name ${LIB} NAME)
  get_filename_component(list_name ${EXPECTED} NAME_WE)
  set(mangled_file ${CMAKE_CURRENT_BINARY_DIR}/${lib_name}.${list_name}.exports)
  file(WRITE ${mangled_file} "${mangled}")
  execute_process(COMMAND ${CXXFILT} INPUT_FILE ${mangled_file}
    OUTPUT_VARIABLE names RESULT_VARIABLE status)
  file(REMOVE ${mangled_file})
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "CheckExports: ${CXXFILT} failed")
  endif()
endif()
string(REGEX REPLACE "\\[abi:[^]]*\\]" "" names "${names}")
set(names "\n${names}\n")

file(STRINGS ${EXPECTED} lines)
set(failures "")
set(checked 0)
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  if(line MATCHES "^!(.*)$")
    string(FIND "${names}" "\n${CMAKE_MATCH_1}" found)
    if(NOT found EQUAL -1)
      string(APPEND failures "  exported but must not be: ${CMAKE_MATCH_1}...\n")
    endif()
  else()
    string(FIND "${names}" "\n${line}\n" found)
    if(found EQUAL -1)
      string(APPEND failures "  missing: ${line}\n")
    endif()
  endif()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "CheckExports: ${EXPECTED} names nothing to check")
endif()
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "CheckExports: ${LIB} against ${EXPECTED}:\n${failures}")
endif()
message(STATUS "CheckExports: ${checked} entries of ${EXPECTED} hold for ${LIB}")
