# SPDX-License-Identifier: BSL-1.0
# Copyright The ostrel authors
# The API reference: HTML from the headers' /// comments, with the README as
# its main page, built by the `docs` target into <build>/docs/html when
# Doxygen is installed (without it, the target says so and fails). Every
# warning fails the build, so every public type, function and parameter stays
# documented. With OSTREL_INSTALL_DOCS the default target builds it and the
# install puts it in share/doc/ostrel/html.
option(OSTREL_INSTALL_DOCS "Build the API reference with the default target and install it to share/doc/ostrel/html (needs Doxygen)" OFF)

find_package(Doxygen QUIET)
if(NOT DOXYGEN_FOUND)
    if(OSTREL_INSTALL_DOCS)
        message(FATAL_ERROR "ostrel: OSTREL_INSTALL_DOCS is ON, but Doxygen was not found. "
            "Install it (apt-get install doxygen) or configure with -DOSTREL_INSTALL_DOCS=OFF.")
    endif()
    message(STATUS "ostrel: Doxygen not found; the docs target only says so (apt-get install doxygen)")
    add_custom_target(docs
        COMMAND ${CMAKE_COMMAND} -E echo "ostrel: the API reference needs Doxygen, which was not found: install it (apt-get install doxygen) and configure again"
        COMMAND ${CMAKE_COMMAND} -E false
        VERBATIM)
    return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/headers.cmake)

set(DOXYGEN_PROJECT_BRIEF "${PROJECT_DESCRIPTION}")
set(DOXYGEN_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/docs)
set(DOXYGEN_STRIP_FROM_PATH ${PROJECT_SOURCE_DIR})
set(DOXYGEN_USE_MDFILE_AS_MAINPAGE ${PROJECT_SOURCE_DIR}/README.md)
# The headers have no extension: read them as C++.
set(DOXYGEN_EXTENSION_MAPPING no_extension=C++)
# The first sentence of each /// comment is its one-line brief, as shown in
# the class and file lists.
set(DOXYGEN_JAVADOC_AUTOBRIEF YES)
# The pages (docs/) and the main page stay in the navigation tree.
set(DOXYGEN_GENERATE_TREEVIEW YES)
# Include guards are no interface; the detail namespace and ostrel/detail/
# hold implementation helpers, not API.
set(DOXYGEN_EXCLUDE_SYMBOLS OSTREL_*_INCLUDED detail ostrel::detail)
set(DOXYGEN_GENERATE_LATEX NO)
set(DOXYGEN_QUIET YES)
set(DOXYGEN_WARN_IF_UNDOCUMENTED YES)
set(DOXYGEN_WARN_NO_PARAMDOC YES)
# Reports every warning, then fails.
set(DOXYGEN_WARN_AS_ERROR FAIL_ON_WARNINGS)

set(docs_all)
if(OSTREL_INSTALL_DOCS)
    set(docs_all ALL)
endif()
doxygen_add_docs(docs
    ${PROJECT_SOURCE_DIR}/README.md
    # Pages that the README links to.
    ${PROJECT_SOURCE_DIR}/CHANGELOG.md
    ${PROJECT_SOURCE_DIR}/bench/README.md
    ${OSTREL_PUBLIC_HEADERS}
    ${PROJECT_SOURCE_DIR}/docs
    ${docs_all}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "API reference in ${DOXYGEN_OUTPUT_DIRECTORY}/html")

if(OSTREL_INSTALL_DOCS AND OSTREL_INSTALL)
    # Not CMAKE_INSTALL_DOCDIR: it is named after the top-level project.
    install(DIRECTORY ${DOXYGEN_OUTPUT_DIRECTORY}/html/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/ostrel/html)
endif()
