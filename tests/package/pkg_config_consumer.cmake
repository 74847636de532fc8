# SPDX-License-Identifier: BSL-1.0
# Copyright The ostrel authors
# Builds and runs the consumer against the install in PREFIX with nothing but
# the compiler and the flags of `pkg-config --cflags ostrel`:
#   cmake -DPKG_CONFIG=... -DCXX=... -DPREFIX=... -DCONSUMER=<consumer dir>
#         -DOUT=<build dir> -P pkg_config_consumer.cmake
# The pkg-config file must give the include directory inside PREFIX, no
# libraries, and the version of the installed header. The consumer uses
# concurrent_router, so it adds -pthread, as the README tells users to.
foreach(var PKG_CONFIG CXX PREFIX CONSUMER OUT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "pkg_config_consumer.cmake: ${var} is not set")
    endif()
endforeach()

set(ENV{PKG_CONFIG_PATH} "${PREFIX}/share/pkgconfig")

function(query out)
    execute_process(COMMAND "${PKG_CONFIG}" ${ARGN} ostrel
        OUTPUT_VARIABLE output OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "pkg-config ${ARGN} ostrel failed: ${result}")
    endif()
    set(${out} "${output}" PARENT_SCOPE)
endfunction()

query(cflags --cflags)
query(libs --libs)
query(version --modversion)

if(NOT libs STREQUAL "")
    message(FATAL_ERROR "pkg-config --libs ostrel gives '${libs}' for a header-only library")
endif()

separate_arguments(cflags UNIX_COMMAND "${cflags}")
file(REAL_PATH "${PREFIX}" prefix)
set(include_dir)
foreach(flag IN LISTS cflags)
    if(flag MATCHES "^-I(.+)$")
        file(REAL_PATH "${CMAKE_MATCH_1}" include_dir)
    endif()
endforeach()
if(NOT include_dir STREQUAL "${prefix}/include")
    message(FATAL_ERROR "pkg-config --cflags ostrel gives '${cflags}', not the include directory of ${prefix}")
endif()

if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "pkg-config --modversion ostrel gives '${version}'")
endif()

file(MAKE_DIRECTORY "${OUT}")
execute_process(
    COMMAND "${CXX}" -std=c++17 -Wall -Wextra -Wpedantic -pthread ${cflags}
        -DOSTREL_EXPECTED_MAJOR=${CMAKE_MATCH_1}
        -DOSTREL_EXPECTED_MINOR=${CMAKE_MATCH_2}
        -DOSTREL_EXPECTED_PATCH=${CMAKE_MATCH_3}
        "${CONSUMER}/main.cpp" "${CONSUMER}/version_check.cpp" "${CONSUMER}/concurrent_use.cpp" -o "${OUT}/consumer"
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "compiling the consumer with '${cflags}' failed: ${result}")
endif()

execute_process(COMMAND "${OUT}/consumer" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the consumer built with pkg-config failed: ${result}")
endif()
