# SPDX-License-Identifier: BSL-1.0
# Copyright The ostrel authors
# The API reference: HTML from the headers' /// comments, built by the `docs`
# target into <build>/docs/html when Doxygen is installed. Every warning fails
# the build, so every public type, function and parameter stays documented.
find_package(Doxygen QUIET)
if(NOT DOXYGEN_FOUND)
    message(STATUS "ostrel: Doxygen not found, no docs target (apt-get install doxygen)")
    return()
endif()

set(DOXYGEN_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/docs)
set(DOXYGEN_STRIP_FROM_PATH ${PROJECT_SOURCE_DIR})
# The headers have no extension: read every file of ostrel/ as C++.
set(DOXYGEN_FILE_PATTERNS *)
set(DOXYGEN_EXTENSION_MAPPING no_extension=C++)
# Include guards are no interface.
# The detail namespace holds implementation helpers, not API.
set(DOXYGEN_EXCLUDE_SYMBOLS OSTREL_*_INCLUDED detail ostrel::detail)
set(DOXYGEN_GENERATE_LATEX NO)
set(DOXYGEN_QUIET YES)
set(DOXYGEN_WARN_IF_UNDOCUMENTED YES)
set(DOXYGEN_WARN_NO_PARAMDOC YES)
# Reports every warning, then fails.
set(DOXYGEN_WARN_AS_ERROR FAIL_ON_WARNINGS)

doxygen_add_docs(docs ${PROJECT_SOURCE_DIR}/ostrel
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "API reference in ${DOXYGEN_OUTPUT_DIRECTORY}/html")
