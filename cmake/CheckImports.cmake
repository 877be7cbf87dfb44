# Checks that a shared library imports from the engine only what a list allows.
#
# Included, it defines
#   vek_add_import_test(NAME LIBRARY <target> ALLOWED <list file>)
# which adds a test that runs this file as a script on the built library.
#
# The list file holds one demangled name per line, with std::string, std::wstring and
# std::map<std::string, std::string> written short, without ABI tags, and std::int64_t for the
# 64-bit integer; blank lines and lines beginning with # are ignored. Every imported name of the
# engine's classes (AnalyticsNode, AnalyticsObjectData, IAnalyticsObject, AnalyticsImpl,
# AnalyticsContainer) must be in it.
#
# As a script (cmake -P) it takes LIB, ALLOWED, and either NM (ELF: nm -DC --undefined-only)
# or OBJDUMP and CXXFILT (PE: the names imported from Analytics.dll, demangled by c++filt).

if(NOT CMAKE_SCRIPT_MODE_FILE)
  include(${CMAKE_CURRENT_LIST_DIR}/VekSymbolTools.cmake)
  function(vek_add_import_test name)
    cmake_parse_arguments(ARG "" "LIBRARY;ALLOWED" "" ${ARGN})
    vek_symbol_tool_args(tools)
    if(NOT tools)
      message(WARNING "nm, or objdump and c++filt, not found: import test ${name} not added")
      return()
    endif()
    get_filename_component(allowed ${ARG_ALLOWED} ABSOLUTE)
    add_test(NAME ${name}
      COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:${ARG_LIBRARY}> -DALLOWED=${allowed} ${tools}
              -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
  endfunction()
  return()
endif()

foreach(variable LIB ALLOWED)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "CheckImports: ${variable} is not set")
  endif()
endforeach()

if(DEFINED NM)
  execute_process(COMMAND ${NM} -DC --undefined-only ${LIB} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "CheckImports: ${NM} failed on ${LIB}")
  endif()
  # "<blanks> U <name>"
  string(REGEX REPLACE "(^|\n) *[A-Za-z] " "\\1" names "${listing}")
else()
  execute_process(COMMAND ${OBJDUMP} -p ${LIB} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "CheckImports: ${OBJDUMP} failed on ${LIB}")
  endif()
  # The names after "DLL Name: Analytics.dll", one per line "<vma> <hint> <name>", up to a blank line.
  string(REGEX MATCH "DLL Name: Analytics\\.dll\n[^\n]*\n([^\n]+\n)*" table "${listing}")
  string(REGEX REPLACE "DLL Name: Analytics\\.dll\n[^\n]*\n" "" table "${table}")
  string(REGEX REPLACE "(^|\n)[\t ]*[0-9a-fA-F]+[\t ]+[0-9]+[\t ]+" "\\1" mangled "${table}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/engine-imports-mangled.txt "${mangled}")
  execute_process(COMMAND ${CXXFILT} INPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/engine-imports-mangled.txt
    OUTPUT_VARIABLE names RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "CheckImports: ${CXXFILT} failed")
  endif()
endif()

set(S "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >")
set(W "std::__cxx11::basic_string<wchar_t, std::char_traits<wchar_t>, std::allocator<wchar_t> >")
string(REPLACE "std::map<${S}, ${S}, std::less<${S} >, std::allocator<std::pair<${S} const, ${S} > > >"
  "std::map<std::string, std::string>" names "${names}")
string(REPLACE "${S}" "std::string" names "${names}")
string(REPLACE "${W}" "std::wstring" names "${names}")
string(REPLACE "[abi:cxx11]" "" names "${names}")
string(REGEX REPLACE "\\((long|long long|__int64)\\)" "(std::int64_t)" names "${names}")

file(STRINGS ${ALLOWED} allowed_lines)
set(allowed "")
foreach(line IN LISTS allowed_lines)
  if(NOT line STREQUAL "" AND NOT line MATCHES "^#")
    list(APPEND allowed "${line}")
  endif()
endforeach()

string(REPLACE ";" "@semicolon@" names "${names}")
string(REPLACE "\n" ";" names "${names}")
set(unlisted "")
set(seen 0)
foreach(name IN LISTS names)
  if(name MATCHES "^(typeinfo for |vtable for )?(AnalyticsNode|AnalyticsObjectData|IAnalyticsObject|AnalyticsImpl|AnalyticsContainer)(::| *$)")
    math(EXPR seen "${seen} + 1")
    list(FIND allowed "${name}" at)
    if(at EQUAL -1)
      string(APPEND unlisted "  ${name}\n")
    endif()
  endif()
endforeach()
if(seen EQUAL 0)
  message(FATAL_ERROR "CheckImports: no import of the engine found in ${LIB}")
endif()
if(NOT unlisted STREQUAL "")
  message(FATAL_ERROR "CheckImports: ${LIB} imports from the engine what ${ALLOWED} does not allow:\n${unlisted}")
endif()
message(STATUS "CheckImports: ${seen} imports of the engine, all allowed")
