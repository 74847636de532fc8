# SPDX-License-Identifier: BSL-1.0
# Copyright The ostrel authors
# The library's headers, in one place: the install rules, the docs and the
# static analysis take them from here.
# - OSTREL_PUBLIC_HEADERS: the headers users include, one per line, relative
#   to the source tree; installed to include/ostrel/.
# - OSTREL_DETAIL_HEADERS: every *.hpp of ostrel/detail/, the implementation
#   that the public headers include; installed to include/ostrel/detail/.
# `cmake -P cmake/headers.cmake` prints both lists, one header a line.
set(OSTREL_PUBLIC_HEADERS
    ostrel/concurrent_router
    ostrel/connection
    ostrel/destination
    ostrel/order
    ostrel/router
    ostrel/version)
set(ostrel_glob_options)
if(NOT CMAKE_SCRIPT_MODE_FILE)
    # A header added to ostrel/detail/ reconfigures the build by itself.
    set(ostrel_glob_options CONFIGURE_DEPENDS)
endif()
file(GLOB OSTREL_DETAIL_HEADERS ${ostrel_glob_options} RELATIVE ${CMAKE_CURRENT_LIST_DIR}/..
    ${CMAKE_CURRENT_LIST_DIR}/../ostrel/detail/*.hpp)

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    foreach(header IN LISTS OSTREL_PUBLIC_HEADERS OSTREL_DETAIL_HEADERS)
        execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${header})
    endforeach()
endif()
