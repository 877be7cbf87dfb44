# Runs the session program with each usage option in an empty folder: the status and the text
# must be the documented ones, and the folder must stay empty. Takes PROGRAM, EMULATOR (its
# items joined by |, empty for native programs), VERSION and WORK (a folder it may clear).

string(REPLACE "|" ";" emulator "${EMULATOR}")
set(cases
  "help|--help|0|Usage: vek_session"
  "version|--version|0|VekAnalytics ${VERSION}"
  "unknown_option|--frobnicate|2|unknown option --frobnicate"
  "plain_argument|somewhere|2|unexpected argument somewhere"
  "drive_without_folder|--drive|2|--drive needs a folder")

set(failures "")
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 argument)
  list(GET fields 2 status)
  list(GET fields 3 text)
  set(folder "${WORK}/${name}")
  file(REMOVE_RECURSE "${folder}")
  file(MAKE_DIRECTORY "${folder}")
  execute_process(
    COMMAND ${emulator} "${PROGRAM}" ${argument}
    WORKING_DIRECTORY "${folder}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
  file(GLOB left RELATIVE "${folder}" "${folder}/*")
  string(FIND "${out}${err}" "${text}" found)
  if(NOT result STREQUAL status)
    string(APPEND failures "\n${name}: status ${result}, not ${status}")
  endif()
  if(found EQUAL -1)
    string(APPEND failures "\n${name}: the output lacks \"${text}\":\n${out}${err}")
  endif()
  if(left)
    string(APPEND failures "\n${name}: it wrote ${left}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "vek_session's usage:${failures}")
endif()
