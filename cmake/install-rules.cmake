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

# pkg-config: lumox.pc locates the prefix from its own directory, so the file
# holds no absolute path unless the install directories are absolute.
set(LUMOX_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${LUMOX_PC_DIR}")
  set(LUMOX_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  # Each component of the relative directory is one step up.
  string(REGEX REPLACE "[^/]+" ".." lumox_pc_up "${LUMOX_PC_DIR}")
  set(LUMOX_PC_PREFIX "\${pcfiledir}/${lumox_pc_up}")
endif()
foreach(kind INCLUDEDIR LIBDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(LUMOX_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(LUMOX_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/lumox.pc.in ${PROJECT_BINARY_DIR}/lumox.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/lumox.pc DESTINATION ${LUMOX_PC_DIR})
