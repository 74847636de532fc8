# SPDX-License-Identifier: BSL-1.0
# Copyright The ostrel authors
# Reads the library's version from the header ostrel/version, its only
# source, so that project(VERSION) and the packages cannot disagree with it:
#   ostrel_read_version(<out-var> <header>)
# sets <out-var> to MAJOR.MINOR.PATCH. Included before project().
function(ostrel_read_version out header)
    file(STRINGS "${header}" lines REGEX "^#define OSTREL_VERSION_(MAJOR|MINOR|PATCH) ")
    set(version)
    foreach(part IN ITEMS MAJOR MINOR PATCH)
        if(NOT lines MATCHES "#define OSTREL_VERSION_${part} ([0-9]+)")
            message(FATAL_ERROR "${header} defines no numeric OSTREL_VERSION_${part}")
        endif()
        set(number ${CMAKE_MATCH_1})
        # OSTREL_VERSION packs MINOR and PATCH into two decimal digits each.
        if(NOT part STREQUAL "MAJOR" AND number GREATER 99)
            message(FATAL_ERROR "${header}: OSTREL_VERSION_${part} is ${number}, above 99")
        endif()
        list(APPEND version ${number})
    endforeach()
    list(JOIN version . version)
    set(${out} ${version} PARENT_SCOPE)
endfunction()
