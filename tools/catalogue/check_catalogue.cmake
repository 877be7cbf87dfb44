# Runs the catalogue program into a fresh folder and compares what it prints with the committed
# catalogue. Takes TOOL, EXPECTED (the committed file) and WORK (a folder it may clear).

file(REMOVE_RECURSE "${WORK}")
execute_process(
  COMMAND "${TOOL}" "${WORK}/drive" "${WORK}/events.md"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "vek_catalogue failed (${status})")
endif()

execute_process(
  COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK}/events.md" "${EXPECTED}"
  RESULT_VARIABLE different)
if(NOT different EQUAL 0)
  find_program(DIFF diff)
  if(DIFF)
    execute_process(COMMAND "${DIFF}" -u "${EXPECTED}" "${WORK}/events.md")
  endif()
  message(FATAL_ERROR
    "docs/events.md does not match what the library records (generated: ${WORK}/events.md).\n"
    "Run tools/update-catalogue.sh and commit the result.")
endif()
