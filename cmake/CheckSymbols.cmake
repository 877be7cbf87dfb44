# Tests of a shared library's symbols against list files, checked by cmake/check_symbols.py
# (the list format is described there):
#   vek_add_export_test(NAME LIBRARY <target> EXPECTED <list file>)
#       every name of the list is exported ("!prefix": no exported name begins so);
#   vek_add_import_test(NAME LIBRARY <target> ALLOWED <list file>)
#       every name the library imports from the engine's classes is in the list;
#   vek_add_export_spelling_test(NAME)
#       the script's normal form of the standard types, against the demanglers' spelling.
# The symbols are read with nm on ELF, and with objdump and c++filt for Windows DLLs.

find_package(Python3 COMPONENTS Interpreter)
set(VEK_CHECK_SYMBOLS ${CMAKE_CURRENT_LIST_DIR}/check_symbols.py)

# The tool arguments of the script, or nothing when a tool or Python is missing.
function(vek_symbol_tool_args out)
  set(${out} "" PARENT_SCOPE)
  if(NOT Python3_Interpreter_FOUND)
    return()
  endif()
  if(WIN32)
    find_program(VEK_SYMBOLS_OBJDUMP NAMES ${VEK_MINGW_TRIPLE}-objdump objdump)
    find_program(VEK_SYMBOLS_CXXFILT NAMES ${VEK_MINGW_TRIPLE}-c++filt c++filt)
    if(VEK_SYMBOLS_OBJDUMP AND VEK_SYMBOLS_CXXFILT)
      set(${out} --objdump ${VEK_SYMBOLS_OBJDUMP} --cxxfilt ${VEK_SYMBOLS_CXXFILT} PARENT_SCOPE)
    endif()
  else()
    find_program(VEK_SYMBOLS_NM NAMES nm)
    if(VEK_SYMBOLS_NM)
      set(${out} --nm ${VEK_SYMBOLS_NM} PARENT_SCOPE)
    endif()
  endif()
endfunction()

# vek_add_symbol_test(NAME MODE LIBRARY LIST): one run of the script.
function(vek_add_symbol_test name mode library list)
  vek_symbol_tool_args(tools)
  if(NOT tools)
    message(WARNING "python3, nm, or objdump and c++filt, not found: symbol test ${name} not added")
    return()
  endif()
  get_filename_component(list ${list} ABSOLUTE)
  add_test(NAME ${name}
    COMMAND ${Python3_EXECUTABLE} ${VEK_CHECK_SYMBOLS} ${mode} $<TARGET_FILE:${library}> ${list} ${tools})
endfunction()

function(vek_add_export_test name)
  cmake_parse_arguments(ARG "" "LIBRARY;EXPECTED" "" ${ARGN})
  vek_add_symbol_test(${name} exports ${ARG_LIBRARY} ${ARG_EXPECTED})
endfunction()

function(vek_add_import_test name)
  cmake_parse_arguments(ARG "" "LIBRARY;ALLOWED" "" ${ARGN})
  vek_add_symbol_test(${name} imports ${ARG_LIBRARY} ${ARG_ALLOWED})
endfunction()

function(vek_add_export_spelling_test name)
  if(Python3_Interpreter_FOUND)
    add_test(NAME ${name} COMMAND ${Python3_EXECUTABLE} ${VEK_CHECK_SYMBOLS} self-test)
  endif()
endfunction()
