# vek::json: nlohmann-json for the tools and tests that read batch files back. The libraries
# never use it.
if(TARGET vek_json)
  return()
endif()
add_library(vek_json INTERFACE)
if(CMAKE_CROSSCOMPILING)
  # The header-only package lives outside the cross toolchain's root. Only its headers are
  # copied in, so that no other host header enters the Windows build.
  find_path(VEK_NLOHMANN_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  file(COPY ${VEK_NLOHMANN_JSON_INCLUDE}/nlohmann DESTINATION ${PROJECT_BINARY_DIR}/json-include)
  target_include_directories(vek_json SYSTEM INTERFACE ${PROJECT_BINARY_DIR}/json-include)
else()
  find_package(nlohmann_json 3 REQUIRED)
  target_link_libraries(vek_json INTERFACE nlohmann_json::nlohmann_json)
endif()
