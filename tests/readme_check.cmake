# SPDX-License-Identifier: BSL-1.0
# Copyright The ostrel authors
# Checks that the README shows what the build uses:
#   cmake -DREADME=... -DEXAMPLE=... -DCMAKELISTS=... -DOUT=<dir> [-DINDEX=n]
#         [-DBODY_ONLY=ON] [-DPROGRAM=<executable>] -P readme_check.cmake
# - the README's INDEX-th ```cpp block (the first by default) is the whole
#   of EXAMPLE, byte for byte; with BODY_ONLY, EXAMPLE less its licence and
#   copyright lines at the top, which the first screen leaves out;
# - with PROGRAM, the plain ``` block that follows it is PROGRAM's output,
#   byte for byte;
# - the README names the CMake minimum of CMAKELISTS's cmake_minimum_required
#   as "CMake <version>".
# On a mismatch the block is written to OUT for a diff. Each failure starts
# with a short line of its own that names no path (the verdict), which tests
# can match however long the paths are: CMake wraps a message's long lines.
foreach(var README EXAMPLE CMAKELISTS OUT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "readme_check.cmake: ${var} is not set")
    endif()
endforeach()

file(READ "${README}" readme)
get_filename_component(readme_name "${README}" NAME)
file(READ "${EXAMPLE}" example)
if(BODY_ONLY)
    string(REGEX REPLACE "^// SPDX-License-Identifier: [^\n]*\n// Copyright [^\n]*\n" "" body "${example}")
    if(body STREQUAL example)
        message(FATAL_ERROR "${EXAMPLE} does not start with its licence and copyright lines")
    endif()
    set(example "${body}")
endif()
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
    string(APPEND failures "${readme_name}: ```cpp block ${INDEX} differs from its example file\n"
        "```cpp block ${INDEX} of ${README} differs from ${EXAMPLE}; "
        "the block is in ${shown}, compare with: diff -u ${EXAMPLE} ${shown}\n")
    execute_process(COMMAND diff -u "${EXAMPLE}" "${shown}" OUTPUT_VARIABLE diff ERROR_QUIET)
    string(APPEND failures "${diff}")
endif()

if(PROGRAM)
    # The output block: the next fence after the example's, a plain one.
    math(EXPR after_fence "${end} + 3")
    string(SUBSTRING "${rest}" ${after_fence} -1 after)
    string(FIND "${after}" "```" open)
    string(FIND "${after}" "\n```\n" plain)
    math(EXPR before_open "${open} - 1")
    if(plain EQUAL -1 OR NOT plain EQUAL before_open)
        message(FATAL_ERROR "no plain ``` output block follows ```cpp block ${INDEX} of ${README}")
    endif()
    math(EXPR plain "${plain} + 5")
    string(SUBSTRING "${after}" ${plain} -1 after)
    string(FIND "${after}" "```" close)
    string(SUBSTRING "${after}" 0 ${close} shown_output)
    execute_process(COMMAND "${PROGRAM}" OUTPUT_VARIABLE output RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        string(APPEND failures "${readme_name}: the example's program fails\n${PROGRAM} failed: ${result}\n")
    elseif(NOT output STREQUAL shown_output)
        string(APPEND failures "${readme_name}: the output shown after ```cpp block ${INDEX} differs\n"
            "the output block after ```cpp block ${INDEX} of ${README} is\n${shown_output}"
            "but ${PROGRAM} prints\n${output}")
    endif()
endif()

file(STRINGS "${CMAKELISTS}" minimum REGEX "^cmake_minimum_required\\(VERSION [0-9.]+")
if(NOT minimum MATCHES "VERSION ([0-9]+\\.[0-9]+)")
    message(FATAL_ERROR "${CMAKELISTS} has no cmake_minimum_required(VERSION ...)")
endif()
string(FIND "${readme}" "CMake ${CMAKE_MATCH_1}" at)
if(at EQUAL -1)
    string(APPEND failures "${readme_name}: no consumers' minimum, CMake ${CMAKE_MATCH_1}\n"
        "${README} does not name the consumers' minimum, CMake ${CMAKE_MATCH_1}\n")
endif()

if(failures)
    message(FATAL_ERROR "${failures}")
endif()
