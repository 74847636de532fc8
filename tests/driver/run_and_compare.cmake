# SPDX-License-Identifier: BSL-1.0
# Copyright The ostrel authors
# Runs PROGRAM and checks that it exits with status 0, writes nothing on
# standard error and writes exactly the bytes of EXPECTED on standard output.
#
#   cmake -DPROGRAM=<executable> -DEXPECTED=<file> -P run_and_compare.cmake
#
# On a mismatch it names the first line that differs and prints both outputs.

foreach(var PROGRAM EXPECTED)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "run_and_compare.cmake: ${var} is not set")
    endif()
endforeach()

execute_process(
    COMMAND "${PROGRAM}"
    OUTPUT_VARIABLE actual
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)

file(READ "${EXPECTED}" expected)

set(failures "")

if(NOT status STREQUAL "0")
    string(APPEND failures "exit status: expected 0, got '${status}'\n")
endif()

if(NOT errors STREQUAL "")
    string(APPEND failures "standard error is not empty:\n${errors}\n")
endif()

if(NOT actual STREQUAL expected)
    # Walk both texts line by line (a line includes its newline) to find the
    # first one that differs; list commands are avoided because they would
    # split on semicolons.
    set(line 1)
    set(rest_actual "${actual}")
    set(rest_expected "${expected}")
    while(TRUE)
        string(FIND "${rest_actual}" "\n" end_actual)
        string(FIND "${rest_expected}" "\n" end_expected)
        if(end_actual EQUAL -1 OR end_expected EQUAL -1)
            break()
        endif()
        math(EXPR len_actual "${end_actual} + 1")
        math(EXPR len_expected "${end_expected} + 1")
        string(SUBSTRING "${rest_actual}" 0 ${len_actual} line_actual)
        string(SUBSTRING "${rest_expected}" 0 ${len_expected} line_expected)
        if(NOT line_actual STREQUAL line_expected)
            break()
        endif()
        string(SUBSTRING "${rest_actual}" ${len_actual} -1 rest_actual)
        string(SUBSTRING "${rest_expected}" ${len_expected} -1 rest_expected)
        math(EXPR line "${line} + 1")
    endwhile()
    string(LENGTH "${actual}" size_actual)
    string(LENGTH "${expected}" size_expected)
    string(APPEND failures
        "standard output differs from ${EXPECTED} from line ${line} on "
        "(${size_actual} bytes written, ${size_expected} expected)\n"
        "---- expected ----\n${expected}---- actual ----\n${actual}---- end ----\n")
endif()

if(NOT failures STREQUAL "")
    message(FATAL_ERROR "${PROGRAM}:\n${failures}")
endif()
