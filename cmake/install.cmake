# Install rules and the exported package, so that another project can
#   find_package(ostrel CONFIG REQUIRED)
#   target_link_libraries(app PRIVATE ostrel::ostrel)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(OSTREL_CMAKE_DIR ${CMAKE_INSTALL_DATADIR}/cmake/ostrel)

install(TARGETS ostrel EXPORT ostrelTargets)
install(FILES ${PROJECT_SOURCE_DIR}/ostrel/destination ${PROJECT_SOURCE_DIR}/ostrel/router
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ostrel)
install(EXPORT ostrelTargets
    NAMESPACE ostrel::
    DESTINATION ${OSTREL_CMAKE_DIR})

configure_file(${PROJECT_SOURCE_DIR}/cmake/ostrelConfig.cmake.in
    ${PROJECT_BINARY_DIR}/ostrelConfig.cmake @ONLY)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ostrelConfigVersion.cmake
    COMPATIBILITY SameMajorVersion
    ARCH_INDEPENDENT)
install(FILES ${PROJECT_BINARY_DIR}/ostrelConfig.cmake ${PROJECT_BINARY_DIR}/ostrelConfigVersion.cmake
    DESTINATION ${OSTREL_CMAKE_DIR})
