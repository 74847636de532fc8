# SPDX-License-Identifier: BSL-1.0
# Copyright The ostrel authors
# Checks that the README shows what the build uses:
#   cmake -DREADME=... -DEXAMPLE=... -DCMAKELISTS=... -DOUT=<dir> -P readme_check.cmake
# - the README's INDEX-th ```cpp block (the first by default) is the whole
#   of EXAMPLE, byte for byte;
# - the README names the CMake minimum of CMAKELISTS's cmake_minimum_required
#   as "CMake <version>".
# On a mismatch the block is written to OUT for a diff.
foreach(var README EXAMPLE CMAKELISTS OUT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "readme_check.cmake: ${var} is not set")
    endif()
endforeach()

file(READ "${README}" readme)
file(READ "${EXAMPLE}" example)
set(failures "")

if(NOT DEFINED INDEX)
    set(INDEX 1)
endif()
set(fence_open "```cpp\n")
string(LENGTH "${fence_open}" length)
set(rest "${readme}")
foreach(i RANGE 1 ${INDEX})
    string(FIND "${rest}" "${fence_open}" start)
    if(start EQUAL -1)
        message(FATAL_ERROR "${README} has fewer than ${INDEX} ```cpp blocks")
    endif()
    math(EXPR start "${start} + ${length}")
    string(SUBSTRING "${rest}" ${start} -1 rest)
endforeach()
string(FIND "${rest}" "\n```" end)
if(end EQUAL -1)
    message(FATAL_ERROR "```cpp block ${INDEX} of ${README} is not closed")
endif()
math(EXPR end "${end} + 1") # the block's last newline
string(SUBSTRING "${rest}" 0 ${end} block)

if(NOT block STREQUAL example)
    file(MAKE_DIRECTORY "${OUT}")
    set(shown "${OUT}/readme_block.cpp")
    file(WRITE "${shown}" "${block}")
    string(APPEND failures "```cpp block ${INDEX} of ${README} differs from ${EXAMPLE}; "
        "the block is in ${shown}, compare with: diff -u ${EXAMPLE} ${shown}\n")
    execute_process(COMMAND diff -u "${EXAMPLE}" "${shown}" OUTPUT_VARIABLE diff ERROR_QUIET)
    string(APPEND failures "${diff}")
endif()

file(STRINGS "${CMAKELISTS}" minimum REGEX "^cmake_minimum_required\\(VERSION [0-9.]+")
if(NOT minimum MATCHES "VERSION ([0-9]+\\.[0-9]+)")
    message(FATAL_ERROR "${CMAKELISTS} has no cmake_minimum_required(VERSION ...)")
endif()
string(FIND "${readme}" "CMake ${CMAKE_MATCH_1}" at)
if(at EQUAL -1)
    string(APPEND failures "${README} does not name the consumers' minimum, CMake ${CMAKE_MATCH_1}\n")
endif()

if(failures)
    message(FATAL_ERROR "${failures}")
endif()
