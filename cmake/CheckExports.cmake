# Checks a shared library's export table against a list of names.
#
# Included, it defines
#   vek_add_export_test(NAME LIBRARY <target> EXPECTED <list file>)
# which adds a test that runs this file as a script on the built library, and
#   vek_add_export_spelling_test(NAME)
# which adds a test of the spelling out of the lists' short names (-DSELF_TEST=ON).
#
# The list file holds one demangled name per line, as c++filt writes it but without ABI tags
# such as [abi:cxx11]; every one must be exported. A line "!prefix" requires that no exported
# name begins with prefix. Blank lines and lines beginning with # are ignored. The standard
# types may be written as in source: std::string, std::wstring, std::vector<T>, std::map<K, V>
# and std::set<K> are spelled out (their default arguments added) before comparing, as the
# compilers' demanglers write them.
#
# As a script (cmake -P) it takes LIB, EXPECTED, and either NM (ELF: nm -DC --defined-only) or
# OBJDUMP and CXXFILT (PE: the export name table of objdump -p, demangled by c++filt).

if(NOT CMAKE_SCRIPT_MODE_FILE)
  include(${CMAKE_CURRENT_LIST_DIR}/VekSymbolTools.cmake)
  function(vek_add_export_test name)
    cmake_parse_arguments(ARG "" "LIBRARY;EXPECTED" "" ${ARGN})
    vek_symbol_tool_args(tools)
    if(NOT tools)
      message(WARNING "nm, or objdump and c++filt, not found: export test ${name} not added")
      return()
    endif()
    get_filename_component(expected ${ARG_EXPECTED} ABSOLUTE)
    add_test(NAME ${name}
      COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:${ARG_LIBRARY}> -DEXPECTED=${expected} ${tools}
              -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
  endfunction()

  # A test of how the lists' short names are spelled out.
  function(vek_add_export_spelling_test name)
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -DSELF_TEST=ON -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
  endfunction()
  return()
endif()

cmake_minimum_required(VERSION 3.25)

# The text with each standard type written as in source spelled out the way c++filt writes it.
function(vek_spell_out text out)
  set(string_type "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >")
  set(wstring_type "std::__cxx11::basic_string<wchar_t, std::char_traits<wchar_t>, std::allocator<wchar_t> >")
  string(REGEX REPLACE "std::string([^A-Za-z0-9_]|$)" "${string_type}\\1" text "${text}")
  string(REGEX REPLACE "std::wstring([^A-Za-z0-9_]|$)" "${wstring_type}\\1" text "${text}")
  vek_spell_out_containers("${text}" text)
  # Closing brackets written together in source, as in std::pair<int, std::string>.
  string(REPLACE "operator>>" "operator@shift@" text "${text}")
  string(REPLACE ">>" "> >" text "${text}")
  string(REPLACE ">>" "> >" text "${text}")
  string(REPLACE "operator@shift@" "operator>>" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# text + ">", with the blank c++filt puts between two closing brackets.
function(vek_close text out)
  if(text MATCHES ">$")
    set(${out} "${text} >" PARENT_SCOPE)
  else()
    set(${out} "${text}>" PARENT_SCOPE)
  endif()
endfunction()

# Gives the containers in text their default arguments, outermost first and each argument in
# turn; containers written in full are kept as they are.
function(vek_spell_out_containers text out)
  set(done "")
  while(TRUE)
    set(first -1)
    foreach(container vector map set)
      string(FIND "${text}" "std::${container}<" at)
      if(NOT at EQUAL -1 AND (first EQUAL -1 OR at LESS first))
        set(first ${at})
        set(kind ${container})
      endif()
    endforeach()
    if(first EQUAL -1)
      break()
    endif()
    string(LENGTH "std::${kind}<" opening)
    math(EXPR start "${first} + ${opening}")
    string(SUBSTRING "${text}" 0 ${start} head)
    string(APPEND done "${head}")
    # The arguments up to the matching '>', split at the commas outside inner brackets.
    string(LENGTH "${text}" length)
    set(arguments "")
    set(depth 0)
    set(begin ${start})
    set(i ${start})
    set(end -1)
    while(i LESS length)
      string(SUBSTRING "${text}" ${i} 1 c)
      if(c STREQUAL "<")
        math(EXPR depth "${depth} + 1")
      elseif(c STREQUAL ">" AND depth GREATER 0)
        math(EXPR depth "${depth} - 1")
      elseif((c STREQUAL ">" OR c STREQUAL ",") AND depth EQUAL 0)
        math(EXPR size "${i} - ${begin}")
        string(SUBSTRING "${text}" ${begin} ${size} argument)
        string(STRIP "${argument}" argument)
        vek_spell_out_containers("${argument}" argument)
        list(APPEND arguments "${argument}")
        math(EXPR begin "${i} + 1")
        if(c STREQUAL ">")
          set(end ${i})
          break()
        endif()
      endif()
      math(EXPR i "${i} + 1")
    endwhile()
    if(end EQUAL -1)
      message(FATAL_ERROR "CheckExports: no closing '>' in ${text}")
    endif()
    list(LENGTH arguments count)
    list(GET arguments 0 first_argument)
    if(kind STREQUAL "vector" AND count EQUAL 1)
      vek_close("std::allocator<${first_argument}" allocator)
      list(APPEND arguments "${allocator}")
    elseif(kind STREQUAL "set" AND count EQUAL 1)
      vek_close("std::less<${first_argument}" less)
      vek_close("std::allocator<${first_argument}" allocator)
      list(APPEND arguments "${less}" "${allocator}")
    elseif(kind STREQUAL "map" AND count EQUAL 2)
      list(GET arguments 1 second_argument)
      vek_close("std::less<${first_argument}" less)
      vek_close("std::pair<${first_argument} const, ${second_argument}" pair)
      vek_close("std::allocator<${pair}" allocator)
      list(APPEND arguments "${less}" "${allocator}")
    endif()
    list(JOIN arguments ", " joined)
    vek_close("${joined}" joined)
    string(APPEND done "${joined}")
    math(EXPR rest "${end} + 1")
    string(SUBSTRING "${text}" ${rest} -1 text)
  endwhile()
  set(${out} "${done}${text}" PARENT_SCOPE)
endfunction()

# SELF_TEST: the spelling out checked against names as c++filt wrote them for this library.
if(SELF_TEST)
  set(S "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >")
  set(V "std::vector<${S}, std::allocator<${S} > >")
  set(cases
    plain_string "f(std::string const&)" "f(${S} const&)"
    wide_string "f(std::wstring const&)"
      "f(std::__cxx11::basic_string<wchar_t, std::char_traits<wchar_t>, std::allocator<wchar_t> > const&)"
    not_a_string "f(std::string_view, std::stringstream&)" "f(std::string_view, std::stringstream&)"
    vector_of_strings "f(std::vector<std::string> const&)" "f(${V} const&)"
    map_of_strings "f(std::map<std::string, std::string> const&)"
      "f(std::map<${S}, ${S}, std::less<${S} >, std::allocator<std::pair<${S} const, ${S} > > > const&)"
    set_of_ints "f(std::set<int>)" "f(std::set<int, std::less<int>, std::allocator<int> >)"
    vector_of_vectors "f(std::vector<std::vector<int>>&)"
      "f(std::vector<std::vector<int, std::allocator<int> >, std::allocator<std::vector<int, std::allocator<int> > > >&)"
    spelled_out_already "f(${V} const&)" "f(${V} const&)"
    string_in_other_template "f(std::pair<int, std::string>)" "f(std::pair<int, ${S} >)"
    several_arguments "f(std::vector<int> const&, std::string)"
      "f(std::vector<int, std::allocator<int> > const&, ${S})")
  set(failures "")
  while(cases)
    list(POP_FRONT cases name given expected)
    vek_spell_out("${given}" got)
    if(NOT got STREQUAL expected)
      string(APPEND failures "  ${name}: ${given}\n    gives    ${got}\n    expected ${expected}\n")
    endif()
  endwhile()
  if(NOT failures STREQUAL "")
    message(FATAL_ERROR "CheckExports: spelling out failed:\n${failures}")
  endif()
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
  vek_spell_out("${line}" line)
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
