# SPDX-License-Identifier: BSL-1.0
# Copyright The ostrel authors
# The API reference: HTML from the headers' /// comments, with the README as
# its main page, built by the `docs` target into <build>/docs/html when
# Doxygen is installed (without it, the target says so and fails). Every
# warning fails the build, so every public type, function and parameter stays
# documented. With OSTREL_INSTALL_DOCS the default target builds it and the
# install puts it in the html folder of GNUInstallDirs' CMAKE_INSTALL_DOCDIR
# (share/doc/ostrel/html unless set otherwise). Included by a top-level
# build only, whose DOCDIR is named after ostrel.
option(OSTREL_INSTALL_DOCS "Build the API reference with the default target and install it to CMAKE_INSTALL_DOCDIR/html (needs Doxygen)" OFF)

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

# Doxygen reads copies of the Markdown pages whose relative links point at
# what the HTML holds: other pages and their headings, the headers' pages,
# and a page for each other file linked to (cmake/doc_pages.cmake).
set(ostrel_doc_pages ${PROJECT_BINARY_DIR}/docs-pages)
set(ostrel_markdown_pages README.md CHANGELOG.md bench/README.md docs/concurrency.md)
list(TRANSFORM ostrel_markdown_pages PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE ostrel_markdown_sources)
list(TRANSFORM ostrel_markdown_pages PREPEND ${ostrel_doc_pages}/ OUTPUT_VARIABLE ostrel_markdown_copies)
add_custom_command(
    OUTPUT ${ostrel_markdown_copies} ${ostrel_doc_pages}/files.dox
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUT=${ostrel_doc_pages}
        -P ${CMAKE_CURRENT_LIST_DIR}/doc_pages.cmake
    DEPENDS ${ostrel_markdown_sources} ${CMAKE_CURRENT_LIST_DIR}/doc_pages.cmake ${CMAKE_CURRENT_LIST_DIR}/headers.cmake
    COMMENT "Pages of the API reference, with their links for the HTML"
    VERBATIM)
add_custom_target(docs_pages DEPENDS ${ostrel_markdown_copies} ${ostrel_doc_pages}/files.dox)

set(DOXYGEN_PROJECT_BRIEF "${PROJECT_DESCRIPTION}")
set(DOXYGEN_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/docs)
# Pages are named after their path below one of these (md_bench_README).
set(DOXYGEN_STRIP_FROM_PATH ${ostrel_doc_pages} ${PROJECT_SOURCE_DIR})
set(DOXYGEN_USE_MDFILE_AS_MAINPAGE ${ostrel_doc_pages}/README.md)
# Where the pages of linked files find them.
set(DOXYGEN_EXAMPLE_PATH ${PROJECT_SOURCE_DIR})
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
# Private nested classes would otherwise leave a class page a summary link
# to a section it does not have.
set(DOXYGEN_HIDE_UNDOC_CLASSES YES)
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
    ${ostrel_markdown_copies}
    ${ostrel_doc_pages}/files.dox
    ${OSTREL_PUBLIC_HEADERS}
    ${PROJECT_SOURCE_DIR}/docs/reference.dox
    ${docs_all}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "API reference in ${DOXYGEN_OUTPUT_DIRECTORY}/html")
add_dependencies(docs docs_pages)

if(OSTREL_INSTALL_DOCS AND OSTREL_INSTALL)
    install(DIRECTORY ${DOXYGEN_OUTPUT_DIRECTORY}/html/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/html)
endif()
