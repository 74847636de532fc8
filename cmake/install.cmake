# SPDX-License-Identifier: BSL-1.0
# Copyright The ostrel authors
# Install rules and the exported package, so that another project can
#   find_package(ostrel CONFIG REQUIRED)
#   target_link_libraries(app PRIVATE ostrel::ostrel)
# or compile with the flags of `pkg-config --cflags ostrel`.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(OSTREL_CMAKE_DIR ${CMAKE_INSTALL_DATADIR}/cmake/ostrel)

install(TARGETS ostrel EXPORT ostrelTargets)
include(${CMAKE_CURRENT_LIST_DIR}/headers.cmake)
list(TRANSFORM OSTREL_PUBLIC_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE public_headers)
list(TRANSFORM OSTREL_DETAIL_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE detail_headers)
install(FILES ${public_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ostrel)
install(FILES ${detail_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ostrel/detail)
# The licence, and AUTHORS, which says who its holder is, go to GNUInstallDirs' CMAKE_INSTALL_DOCDIR (share/doc/ostrel
# unless set otherwise). As a subproject, that directory is named after the
# parent project, whose own files it holds: then share/doc/ostrel instead.
if(PROJECT_IS_TOP_LEVEL)
    set(OSTREL_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
else()
    set(OSTREL_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/ostrel)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/AUTHORS DESTINATION ${OSTREL_INSTALL_DOCDIR})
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
