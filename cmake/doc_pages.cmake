# SPDX-License-Identifier: BSL-1.0
# Copyright The ostrel authors
# Writes the copies of the Markdown pages that Doxygen reads, so that every
# relative link of the README and of the other pages resolves in the HTML as
# it does on a repository host:
#   cmake -DSOURCE_DIR=<source tree> -DOUT=<dir> -P doc_pages.cmake
# For each page of `pages` below, OUT gets a copy at the same relative path
# in which, outside fenced code blocks:
# - every heading below the title gets a label made of the page's name and
#   the heading's slug as a repository host makes it (lower case, spaces as
#   hyphens, punctuation dropped, -1, -2... for repeats), so that
#   page.md#slug links have an anchor to land on;
# - every relative link [text](path#anchor) becomes [text](@ref label): to
#   another page (or a heading in it), to the documented header ostrel/x, or
#   to a page of OUT/files.dox that shows any other file of the source tree
#   (an example, a test, LICENSE, AUTHORS) in full.
# Links that name nothing in the source tree are left as they are, for the
# HTML link check (.ci/html-links) to report.
cmake_minimum_required(VERSION 3.21)
foreach(var SOURCE_DIR OUT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "doc_pages.cmake: ${var} is not set")
    endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/headers.cmake)

# The pages and Doxygen's names for them (md_ and the path, / as _, less
# .md); the README is the main page, `index`.
set(pages README.md CHANGELOG.md bench/README.md docs/concurrency.md)

function(page_name out path)
    if(path STREQUAL "README.md")
        set(${out} index PARENT_SCOPE)
        return()
    endif()
    string(REGEX REPLACE "\\.md$" "" name "${path}")
    string(REPLACE "/" "_" name "${name}")
    set(${out} "md_${name}" PARENT_SCOPE)
endfunction()

# The prefix of the labels of a page's headings.
function(heading_prefix out path)
    string(REGEX REPLACE "\\.md$" "" name "${path}")
    string(REPLACE "/" "_" name "${name}")
    set(${out} "md_${name}" PARENT_SCOPE)
endfunction()

# A heading's slug, as repository hosts make it for its anchor.
function(slug out text)
    string(TOLOWER "${text}" text)
    string(REGEX REPLACE "[^a-z0-9 _-]" "" text "${text}")
    string(REPLACE " " "-" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Placeholders for the characters that CMake lists treat specially, so that
# a page can be split into lines.
string(ASCII 1 semicolon)
string(ASCII 2 open_bracket)
string(ASCII 3 close_bracket)
string(ASCII 4 backslash)

set(file_pages "")

foreach(page IN LISTS pages)
    file(READ "${SOURCE_DIR}/${page}" text)
    get_filename_component(page_dir "${page}" DIRECTORY)
    heading_prefix(prefix "${page}")
    string(REPLACE "\\" "${backslash}" text "${text}")
    string(REPLACE ";" "${semicolon}" text "${text}")
    string(REPLACE "[" "${open_bracket}" text "${text}")
    string(REPLACE "]" "${close_bracket}" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")

    set(result "")
    set(in_fence FALSE)
    set(seen_slugs "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^ *```")
            if(in_fence)
                set(in_fence FALSE)
            else()
                set(in_fence TRUE)
            endif()
        elseif(NOT in_fence)
            # Headings below the title: a label to land on.
            if(line MATCHES "^(##+) (.*[^ ])$")
                set(hashes "${CMAKE_MATCH_1}")
                set(title "${CMAKE_MATCH_2}")
                string(REPLACE "${open_bracket}" "[" plain "${title}")
                string(REPLACE "${close_bracket}" "]" plain "${plain}")
                slug(s "${plain}")
                set(base "${s}")
                set(n 0)
                while("${s}" IN_LIST seen_slugs)
                    math(EXPR n "${n} + 1")
                    set(s "${base}-${n}")
                endwhile()
                list(APPEND seen_slugs "${s}")
                set(line "${hashes} ${title} {#${prefix}_${s}}")
            endif()
            # Relative links: [text](target), the target without spaces.
            string(REGEX MATCHALL "${open_bracket}[^${open_bracket}${close_bracket}]*${close_bracket}\\([^) ]+\\)"
                links "${line}")
            foreach(link IN LISTS links)
                if(NOT link MATCHES "^(${open_bracket}[^${close_bracket}]*${close_bracket})\\(([^)#]*)(#?)([^)]*)\\)$")
                    continue()
                endif()
                set(label_text "${CMAKE_MATCH_1}")
                set(path "${CMAKE_MATCH_2}")
                set(anchor "${CMAKE_MATCH_4}")
                if(path MATCHES "^[A-Za-z][A-Za-z0-9+.-]*:" OR path MATCHES "^[@<]")
                    continue()
                endif()
                if(path STREQUAL "")
                    set(ref "${prefix}_${anchor}")
                else()
                    if(page_dir STREQUAL "")
                        cmake_path(SET target NORMALIZE "${path}")
                    else()
                        cmake_path(SET target NORMALIZE "${page_dir}/${path}")
                    endif()
                    if(target IN_LIST pages)
                        if(anchor STREQUAL "")
                            page_name(ref "${target}")
                        else()
                            heading_prefix(ref "${target}")
                            set(ref "${ref}_${anchor}")
                        endif()
                    elseif(target IN_LIST OSTREL_PUBLIC_HEADERS)
                        set(ref "${target}")
                    elseif(EXISTS "${SOURCE_DIR}/${target}" AND NOT IS_DIRECTORY "${SOURCE_DIR}/${target}")
                        string(MAKE_C_IDENTIFIER "file_${target}" ref)
                        list(APPEND file_pages "${target}")
                    else()
                        continue()
                    endif()
                endif()
                string(REPLACE "${link}" "${label_text}(@ref ${ref})" line "${line}")
            endforeach()
        endif()
        string(APPEND result "${line}\n")
    endforeach()

    string(REGEX REPLACE "\n$" "" result "${result}")
    string(REPLACE "${semicolon}" ";" result "${result}")
    string(REPLACE "${open_bracket}" "[" result "${result}")
    string(REPLACE "${close_bracket}" "]" result "${result}")
    string(REPLACE "${backslash}" "\\" result "${result}")
    file(WRITE "${OUT}/${page}" "${result}")
endforeach()

# A page for each other file that a page links to, with the file in full.
# Doxygen finds them through EXAMPLE_PATH, the source tree.
list(REMOVE_DUPLICATES file_pages)
list(SORT file_pages)
set(dox "// The pages that show the source files the Markdown pages link to;\n// written by cmake/doc_pages.cmake.\n")
foreach(target IN LISTS file_pages)
    string(MAKE_C_IDENTIFIER "file_${target}" ref)
    if(target MATCHES "\\.(cpp|hpp)$")
        set(show "@include ${target}")
    else()
        set(show "@verbinclude ${target}")
    endif()
    string(APPEND dox "\n/**\n@page ${ref} ${target}\n${show}\n*/\n")
endforeach()
file(WRITE "${OUT}/files.dox" "${dox}")
