# SPDX-License-Identifier: BSL-1.0
# Copyright The ostrel authors
# Builds this README's examples against the release that its FetchContent
# block pins, fetched as the block says, so that the README cannot pin a
# release whose headers do not build its own examples:
#   cmake -DSOURCE_DIR=... -DWORK=<scratch dir> -DCXX=<compiler>
#         [-DGENERATOR=<generator>] -P readme_release.cmake
# - The newest release is CHANGELOG.md's first "## X.Y.Z" heading that gives
#   a date (YYYY-MM-DD) and "commit <sha>"; "## Unreleased: X.Y.Z" is none.
#   The block's GIT_TAG must be that full commit, its "# release" comment
#   that version, and ostrel/version at that commit must carry the version.
# - The commit must be in SOURCE_DIR's history. A shallow clone that lacks it
#   fails with the command that fetches the rest (git fetch --unshallow).
# - your_app: the block, with GIT_REPOSITORY set to this clone (file://, no
#   network), in a project of a user's that has one executable for each
#   ```cpp block of the README with a main(), the first being your_app, each
#   linking ostrel::ostrel alone. Each must build and run, and print the
#   plain ``` block that follows it in the README, if one does.
# - A source tree that is not a git clone (an unpacked archive of it) has no
#   release to fetch: the test prints "-- skipped: not a git clone" and
#   CTest reports it as skipped.
cmake_minimum_required(VERSION 3.21)

foreach(var SOURCE_DIR WORK CXX)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "readme_release.cmake: ${var} is not set")
    endif()
endforeach()

# The newest release: its version and commit.
file(STRINGS "${SOURCE_DIR}/CHANGELOG.md" headings ENCODING UTF-8 REGEX "^## ")
set(release_version "")
foreach(heading IN LISTS headings)
    if(heading MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+)[^0-9][^\n]*[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9][^\n]*commit `?([0-9a-fA-F]+)`?")
        if(NOT release_version)
            set(release_version ${CMAKE_MATCH_1})
            set(release_commit ${CMAKE_MATCH_2})
            set(release_heading "${heading}")
        elseif(NOT release_version VERSION_GREATER CMAKE_MATCH_1)
            message(FATAL_ERROR "CHANGELOG.md: the first dated release, ${release_version}, is not the newest: "
                "\"${heading}\" follows it")
        endif()
    endif()
endforeach()
if(NOT release_version)
    message(FATAL_ERROR "CHANGELOG.md names no release as \"## X.Y.Z (YYYY-MM-DD), commit <sha>\"")
endif()

# The README's FetchContent block.
file(READ "${SOURCE_DIR}/README.md" readme)
include("${CMAKE_CURRENT_LIST_DIR}/readme_blocks.cmake")
readme_fenced_blocks("${readme}" block)
set(blocks ${block_count})

set(fetch_block "")
foreach(i RANGE 1 ${blocks})
    if(block_language_${i} STREQUAL "cmake" AND block_body_${i} MATCHES "FetchContent_Declare")
        if(fetch_block)
            message(FATAL_ERROR "README.md has more than one FetchContent block")
        endif()
        set(fetch_block "${block_body_${i}}")
    endif()
endforeach()
if(NOT fetch_block)
    message(FATAL_ERROR "README.md has no ```cmake block with FetchContent_Declare")
endif()
if(NOT fetch_block MATCHES "GIT_TAG ([0-9a-fA-F]+)\\)? *# release ([0-9.]+)\n")
    message(FATAL_ERROR "README.md's FetchContent block is not pinned as \"GIT_TAG <commit>) # release X.Y.Z\":\n"
        "${fetch_block}")
endif()
set(pinned ${CMAKE_MATCH_1})
set(pinned_version ${CMAKE_MATCH_2})
string(LENGTH "${pinned}" length)
if(NOT pinned STREQUAL release_commit OR NOT length EQUAL 40 OR NOT pinned_version STREQUAL release_version)
    message(FATAL_ERROR "README.md's FetchContent block pins ${pinned} as release ${pinned_version}; "
        "CHANGELOG.md's newest release is ${release_version}, commit ${release_commit} (\"${release_heading}\"). "
        "The block must pin that release by its full commit.")
endif()
set(release "release ${release_version} (commit ${release_commit}, pinned in README.md's FetchContent block)")

# The release in this clone's history.
if(NOT EXISTS "${SOURCE_DIR}/.git")
    message(STATUS "skipped: not a git clone (${SOURCE_DIR}); ${release} cannot be fetched from it")
    return()
endif()
find_package(Git QUIET)
if(NOT GIT_FOUND)
    message(FATAL_ERROR "git is needed to fetch ${release}, and was not found")
endif()
function(git out)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" ${ARGN}
        OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(${out} ${result} PARENT_SCOPE)
    set(${out}_output "${output}" PARENT_SCOPE)
endfunction()
git(has_commit cat-file -e "${release_commit}^{commit}")
if(NOT has_commit EQUAL 0)
    git(shallow rev-parse --is-shallow-repository)
    if(shallow_output STREQUAL "true")
        message(FATAL_ERROR "${release} is not in this shallow clone: fetch the full history "
            "(git -C ${SOURCE_DIR} fetch --unshallow) and run the test again")
    endif()
    message(FATAL_ERROR "${release} is not a commit of the repository at ${SOURCE_DIR}")
endif()
git(in_history merge-base --is-ancestor "${release_commit}" HEAD)
if(NOT in_history EQUAL 0)
    message(FATAL_ERROR "${release} is not in the history of HEAD")
endif()
git(shown show "${release_commit}:ostrel/version")
set(released "")
foreach(part MAJOR MINOR PATCH)
    if(shown_output MATCHES "\n#define OSTREL_VERSION_${part} ([0-9]+)\n")
        list(APPEND released ${CMAKE_MATCH_1})
    else()
        list(APPEND released "?")
    endif()
endforeach()
list(JOIN released "." released)
if(NOT released STREQUAL release_version)
    message(FATAL_ERROR "ostrel/version at the commit of ${release} is version ${released}, not ${release_version}")
endif()

# The user's project: the block, and the README's programs.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(GLOB example_files "${SOURCE_DIR}/examples/*.cpp")
set(programs "")
set(cpp_blocks 0)
foreach(i RANGE 1 ${blocks})
    if(NOT block_language_${i} STREQUAL "cpp")
        continue()
    endif()
    math(EXPR cpp_blocks "${cpp_blocks} + 1")
    if(NOT block_body_${i} MATCHES "int main\\(")
        continue()
    endif()
    # Named after the example file that the block shows, if any.
    set(name "readme_block_${cpp_blocks}")
    set(shows "${name}.cpp")
    foreach(file IN LISTS example_files)
        file(READ "${file}" example)
        string(REGEX REPLACE "^// SPDX-License-Identifier: [^\n]*\n// Copyright [^\n]*\n" "" example_body "${example}")
        if(block_body_${i} STREQUAL example OR block_body_${i} STREQUAL example_body)
            get_filename_component(name "${file}" NAME_WE)
            set(shows "examples/${name}.cpp")
        endif()
    endforeach()
    if(NOT programs)
        set(name your_app)
    endif()
    set(file_of_${name} "${shows}")
    file(WRITE "${WORK}/${name}.cpp" "${block_body_${i}}")
    list(APPEND programs ${name})
    set(block_of_${name} ${i})
    set(cpp_block_of_${name} ${cpp_blocks})
endforeach()
if(NOT programs)
    message(FATAL_ERROR "README.md has no ```cpp block with a main()")
endif()

string(REGEX REPLACE "GIT_REPOSITORY [^\n]*\n" "GIT_REPOSITORY file://${SOURCE_DIR}\n" fetch_block "${fetch_block}")
set(project "cmake_minimum_required(VERSION 3.21)
project(your_app LANGUAGES CXX)
add_executable(your_app your_app.cpp)
${fetch_block}")
foreach(name IN LISTS programs)
    if(NOT name STREQUAL "your_app")
        string(APPEND project "add_executable(${name} ${name}.cpp)
target_link_libraries(${name} PRIVATE ostrel::ostrel)
")
    endif()
endforeach()
file(WRITE "${WORK}/CMakeLists.txt" "${project}")

set(generator "")
if(GENERATOR)
    set(generator -G "${GENERATOR}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -S . -B build ${generator} "-DCMAKE_CXX_COMPILER=${CXX}"
    WORKING_DIRECTORY "${WORK}" OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(NOTICE "${output}")
    message(FATAL_ERROR "fetching ${release} into ${WORK} with README.md's FetchContent block failed (above)")
endif()
message(STATUS "fetched ${release}")

# Each program on its own, so that every one that fails is named.
set(failures "")
foreach(name IN LISTS programs)
    set(shown "README.md's ```cpp block ${cpp_block_of_${name}} (${file_of_${name}} as ${name})")
    execute_process(COMMAND "${CMAKE_COMMAND}" --build build --target ${name} WORKING_DIRECTORY "${WORK}"
        OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(NOTICE "${output}")
        string(APPEND failures "  ${shown} does not build against it (build output above)\n")
        continue()
    endif()
    execute_process(COMMAND "${WORK}/build/${name}" WORKING_DIRECTORY "${WORK}"
        OUTPUT_VARIABLE output RESULT_VARIABLE result)
    math(EXPR next "${block_of_${name}} + 1")
    if(NOT result EQUAL 0)
        string(APPEND failures "  ${shown} fails when run against it: ${result}\n")
    elseif(next LESS_EQUAL blocks AND block_language_${next} STREQUAL "" AND NOT output STREQUAL block_body_${next})
        message(NOTICE "${name} printed:\n${output}README.md shows:\n${block_body_${next}}")
        string(APPEND failures "  ${shown} prints other than the README shows (above) when built against it\n")
    else()
        message(STATUS "passed: ${name} builds against release ${release_version}, runs and prints what README.md shows")
    endif()
endforeach()
if(failures)
    message(FATAL_ERROR "The README's examples do not work with ${release}:\n${failures}"
        "Pin a release whose headers build them, or write them for the pinned release.")
endif()
