# SPDX-License-Identifier: BSL-1.0
# Install rules and the exported package, so that another project can
#   find_package(ostrel CONFIG REQUIRED)
#   target_link_libraries(app PRIVATE ostrel::ostrel)
# or compile with the flags of `pkg-config --cflags ostrel`.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(OSTREL_CMAKE_DIR ${CMAKE_INSTALL_DATADIR}/cmake/ostrel)

install(TARGETS ostrel EXPORT ostrelTargets)
install(FILES
        ${PROJECT_SOURCE_DIR}/ostrel/concurrent_router
        ${PROJECT_SOURCE_DIR}/ostrel/connection
        ${PROJECT_SOURCE_DIR}/ostrel/destination
        ${PROJECT_SOURCE_DIR}/ostrel/router
        ${PROJECT_SOURCE_DIR}/ostrel/version
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ostrel)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/ostrel/detail
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ostrel
    FILES_MATCHING PATTERN "*.hpp")
# Not CMAKE_INSTALL_DOCDIR: it is named after the top-level project.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/ostrel)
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

# pkg-config: headers only, so no Libs and an architecture-independent place.
set(OSTREL_PKGCONFIG_DIR ${CMAKE_INSTALL_DATADIR}/pkgconfig)
file(RELATIVE_PATH OSTREL_PKGCONFIG_TO_PREFIX /${OSTREL_PKGCONFIG_DIR} /)
string(REGEX REPLACE "/$" "" OSTREL_PKGCONFIG_TO_PREFIX "${OSTREL_PKGCONFIG_TO_PREFIX}")
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(OSTREL_PC_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
else()
    set(OSTREL_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/ostrel.pc.in ${PROJECT_BINARY_DIR}/ostrel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ostrel.pc DESTINATION ${OSTREL_PKGCONFIG_DIR})
