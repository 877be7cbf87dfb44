# vek_program_path(VAR PATH): PATH as the programs we build see it. Under Wine a Windows program
# sees the build machine's / as the drive Z:, with backslashes.
function(vek_program_path var path)
  if(CMAKE_CROSSCOMPILING AND WIN32)
    string(REPLACE "/" "\\" path "Z:${path}")
  endif()
  set(${var} "${path}" PARENT_SCOPE)
endfunction()
