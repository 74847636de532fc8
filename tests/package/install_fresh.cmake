# SPDX-License-Identifier: BSL-1.0
# Copyright The ostrel authors
# Installs the build tree BUILD_DIR into an emptied PREFIX:
#   cmake -DBUILD_DIR=... -DPREFIX=... [-DCONFIG=...] [-DSOURCE_DIR=...]
#         [-DPRESET=... [-DCONFIGURE_ARGS=...]] [-DDOCDIR=...] -P install_fresh.cmake
# With PRESET, first configures SOURCE_DIR into an emptied BUILD_DIR with that
# configure preset and CONFIGURE_ARGS (a list). With SOURCE_DIR, then checks
# that PREFIX holds exactly the package's files: every header under ostrel/,
# the CMake package, the pkg-config file, and the licence and AUTHORS in DOCDIR
# (share/doc/ostrel by default).
if(PRESET)
    file(REMOVE_RECURSE "${BUILD_DIR}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BUILD_DIR}" --preset "${PRESET}"
            ${CONFIGURE_ARGS}
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "configuring ${SOURCE_DIR} with the preset ${PRESET} failed: ${result}")
    endif()
endif()

file(REMOVE_RECURSE "${PREFIX}")
set(config_args)
if(CONFIG)
    set(config_args --config "${CONFIG}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" ${config_args}
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "installing ${BUILD_DIR} into ${PREFIX} failed: ${result}")
endif()

if(NOT DOCDIR)
    set(DOCDIR share/doc/ostrel)
endif()
if(SOURCE_DIR)
    file(GLOB_RECURSE headers RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/ostrel/*")
    list(TRANSFORM headers PREPEND include/)
    set(expected ${headers}
        share/cmake/ostrel/ostrelConfig.cmake
        share/cmake/ostrel/ostrelConfigVersion.cmake
        share/cmake/ostrel/ostrelTargets.cmake
        ${DOCDIR}/AUTHORS
        ${DOCDIR}/LICENSE
        share/pkgconfig/ostrel.pc)
    file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
    list(SORT expected)
    list(SORT installed)
    if(NOT installed STREQUAL expected)
        list(JOIN expected "\n  " expected)
        list(JOIN installed "\n  " installed)
        message(FATAL_ERROR "${PREFIX} holds\n  ${installed}\nexpected\n  ${expected}")
    endif()
endif()
