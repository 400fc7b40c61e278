# Install rules: the four libraries, their headers in the OpenSim include layout, and a CMake
# package so that outside programs and plug-ins build against the layer with
#   find_package(Torvane)  and  target_link_libraries(app PRIVATE Torvane::osimSimulation)
include(CMakePackageConfigHelpers)

set(TORVANE_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/Torvane" CACHE STRING
    "Where the Torvane CMake package is installed, relative to the prefix")
mark_as_advanced(TORVANE_INSTALL_CMAKEDIR)

install(TARGETS osimCommon osimSimulation osimAnalyses Torvane
  EXPORT TorvaneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The folders are globbed when installing, so headers added later need no edit here.
install(DIRECTORY "${PROJECT_SOURCE_DIR}/OpenSim/"
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/OpenSim"
  FILES_MATCHING PATTERN "*.h")
install(DIRECTORY "${PROJECT_SOURCE_DIR}/library/"
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}"
  FILES_MATCHING PATTERN "*.h")

if(TARGET torvane)
  install(TARGETS torvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT TorvaneTargets
  NAMESPACE Torvane::
  FILE TorvaneTargets.cmake
  DESTINATION "${TORVANE_INSTALL_CMAKEDIR}")

configure_package_config_file(
  "${PROJECT_SOURCE_DIR}/cmake/TorvaneConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/TorvaneConfig.cmake"
  INSTALL_DESTINATION "${TORVANE_INSTALL_CMAKEDIR}"
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(
  "${PROJECT_BINARY_DIR}/TorvaneConfigVersion.cmake"
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  "${PROJECT_BINARY_DIR}/TorvaneConfig.cmake"
  "${PROJECT_BINARY_DIR}/TorvaneConfigVersion.cmake"
  DESTINATION "${TORVANE_INSTALL_CMAKEDIR}")
