# Cross-building for Windows: ship the MinGW-w64 C++ runtime next to the DLLs and run the
# test programs under Wine with a prefix of their own inside the build tree.

# The runtime is linked dynamically so that the engine, the library and the client share one
# C++ runtime: strings and maps cross the DLL boundaries.
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${dll_path}" OR NOT EXISTS "${dll_path}")
    message(FATAL_ERROR "MinGW-w64 runtime ${dll} not found (got '${dll_path}')")
  endif()
  file(COPY ${dll_path} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  list(APPEND VEK_WINDOWS_RUNTIME_DLLS ${dll_path})
endforeach()
set(VEK_WINDOWS_RUNTIME_DLLS ${VEK_WINDOWS_RUNTIME_DLLS} CACHE INTERNAL "")

find_program(VEK_WINE NAMES wine64 wine REQUIRED HINTS /usr/lib/wine)
find_program(VEK_WINESERVER NAMES wineserver REQUIRED
  HINTS /usr/lib/wine /usr/lib/x86_64-linux-gnu/wine)
find_program(VEK_SETARCH NAMES setarch REQUIRED)

set(VEK_WINEPREFIX ${PROJECT_BINARY_DIR}/wineprefix)
set(VEK_WINE_ENV ${PROJECT_BINARY_DIR}/wine-env.sh)
file(WRITE ${VEK_WINE_ENV}
"#!/bin/sh
# Runs a command in this build tree's Wine prefix.
export WINEPREFIX='${VEK_WINEPREFIX}'
export WINEDEBUG=-all,err+module
export WINEDLLOVERRIDES='mscoree,mshtml='
export WINEARCH=win64
# Without address randomisation, which every process started below inherits: a Wine process
# maps its shared user data at 0x7ffe0000, and a randomised heap of Wine's preloader lies there
# about once in several thousand starts; the process then ends at once (\"failed to map the
# shared user data\", a CreateProcess of the test's failing with error 1359).
# A program that fails without a word (Wine's own failures are mostly silent here) is named
# with its exit status.
'${VEK_SETARCH}' \"$(uname -m)\" --addr-no-randomize \"$@\"
status=$?
[ \"$status\" -eq 0 ] || echo \"wine-env.sh: $* exited with status $status\" >&2
exit \"$status\"
")
file(CHMOD ${VEK_WINE_ENV} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Targets created from here on run under Wine, through the prefix's environment.
set(CMAKE_CROSSCOMPILING_EMULATOR ${VEK_WINE_ENV} ${VEK_WINE})

# Wine's first process starts helper processes that keep a test's output open, so ctest would
# wait for them. A fixture starts a persistent wineserver and warms the prefix up first, with
# all output discarded, and stops the server after the last test. The server that listing the
# tests started (a plain one, which shuts down a few seconds after its last program ends, and
# would take a program starting meanwhile down with it) is stopped first: "-p" does not make a
# running server persistent, it leaves it alone.
function(vek_add_wine_fixture)
  add_test(NAME wine.setup
    COMMAND sh -c "'${VEK_WINE_ENV}' '${VEK_WINESERVER}' -k >/dev/null 2>&1 </dev/null; '${VEK_WINE_ENV}' '${VEK_WINESERVER}' -w >/dev/null 2>&1 </dev/null; '${VEK_WINE_ENV}' '${VEK_WINESERVER}' -p >/dev/null 2>&1 </dev/null; '${VEK_WINE_ENV}' '${VEK_WINE}' cmd.exe /c exit >/dev/null 2>&1 </dev/null; exit 0")
  set_tests_properties(wine.setup PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
  add_test(NAME wine.cleanup
    COMMAND sh -c "'${VEK_WINE_ENV}' '${VEK_WINESERVER}' -k >/dev/null 2>&1 </dev/null; exit 0")
  set_tests_properties(wine.cleanup PROPERTIES FIXTURES_CLEANUP wine)
endfunction()
