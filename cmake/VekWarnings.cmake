# One place for the project's warning flags, applied PRIVATE to each of our targets.
option(VEK_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

function(vek_set_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /permissive-)
    if(VEK_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion
      -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual -Wshadow)
    if(VEK_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()

# Settings every shared library of ours carries: hidden by default, so that only
# what the export macros mark is visible and Linux exports what Windows does.
function(vek_shared_library_defaults target)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  # Calls between a library's own exported functions (the node's accessors, constructors and
  # destructor, called by its writer) bind inside the library instead of through the PLT.
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT WIN32)
    target_compile_options(${target} PRIVATE -fno-semantic-interposition)
  endif()
  target_compile_features(${target} PUBLIC cxx_std_17)
  vek_set_warnings(${target})
endfunction()
