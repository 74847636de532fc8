# SPDX-License-Identifier: BSL-1.0
# Copyright The ostrel authors
# Warnings for the project's own targets; never set on the library target,
# so that consumers keep their own flags.
option(OSTREL_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

function(ostrel_set_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(OSTREL_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
