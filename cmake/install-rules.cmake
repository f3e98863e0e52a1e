# Installs the headers, the static library and a CMake package so that a C++
# program can find_package(lumox) and link lumox::lumox.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(LUMOX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/lumox)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/lumox DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS lumox EXPORT lumoxTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT lumoxTargets NAMESPACE lumox:: DESTINATION ${LUMOX_CMAKE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/lumoxConfig.cmake.in
  ${PROJECT_BINARY_DIR}/lumoxConfig.cmake INSTALL_DESTINATION ${LUMOX_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/lumoxConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/lumoxConfig.cmake ${PROJECT_BINARY_DIR}/lumoxConfigVersion.cmake
  DESTINATION ${LUMOX_CMAKE_DIR})
