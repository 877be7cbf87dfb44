# Installation and the CMake package: a client does
#   find_package(VekAnalytics CONFIG REQUIRED)
#   target_link_libraries(client PRIVATE VekAnalytics::VekAnalytics)
# and links the library alone; the engine comes along at run time (beside the library: the
# library's RUNPATH $ORIGIN on Linux, the DLL folder on Windows).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VEK_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VekAnalytics)

target_include_directories(AnalyticsHeaders INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_include_directories(VekAnalytics INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set_target_properties(Analytics VekAnalytics PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS AnalyticsHeaders Analytics VekAnalytics
  EXPORT VekAnalyticsTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/VekAnalytics ${PROJECT_SOURCE_DIR}/engine/include/Analytics
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
if(WIN32 AND VEK_WINDOWS_RUNTIME_DLLS)
  # The DLLs and the client share the MinGW-w64 C++ runtime; ship it beside them.
  install(FILES ${VEK_WINDOWS_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# vek_install_program(TARGET): a program shipped with the package, in <prefix>/bin beside the
# DLLs it loads on Windows.
function(vek_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

install(EXPORT VekAnalyticsTargets
  NAMESPACE VekAnalytics::
  DESTINATION ${VEK_PACKAGE_DIR})
if(WIN32)
  set(VEK_RUNTIME_DIR ${CMAKE_INSTALL_BINDIR})
else()
  set(VEK_RUNTIME_DIR ${CMAKE_INSTALL_LIBDIR})
endif()
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VekAnalyticsConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VekAnalyticsConfig.cmake
  INSTALL_DESTINATION ${VEK_PACKAGE_DIR}
  PATH_VARS VEK_RUNTIME_DIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VekAnalyticsConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/VekAnalyticsConfig.cmake
  ${PROJECT_BINARY_DIR}/VekAnalyticsConfigVersion.cmake
  DESTINATION ${VEK_PACKAGE_DIR})
