# SPDX-License-Identifier: BSL-1.0
# Copyright The ostrel authors
# Runs the commands of the README's "Get it", "Install" and "Using it in your
# project" sections as a user would, so that they cannot drift from what works:
#   cmake -DSOURCE_DIR=... -DWORK=<scratch dir> -DCXX=<compiler> -P readme_commands.cmake
# - The source tree, less build/ and .git, is copied to WORK/ostrel, the
#   user's clone, with examples/first_example.cpp beside it as your_app.cpp.
# - Every ```sh block runs there with `sh -e`, as written but for two
#   substitutions: /your/prefix becomes WORK/prefix, and path/to/ostrel the
#   clone. The `cmake` on the PATH
#   is a wrapper that configures as on a machine without GoogleTest, Google
#   Benchmark and Doxygen, with this build's compiler, and that installs into
#   WORK/destdir (DESTDIR) what would go to /usr/local.
# - A ```cmake block with find_package(ostrel ...) becomes the CMakeLists.txt
#   of your_app (after cmake_minimum_required, project and add_executable),
#   built against WORK/prefix and run. The FetchContent block is left to
#   readme_release.cmake, which builds the README's examples against the
#   release that it pins.
# - The find_dependency block must be, with your_lib for longest_word, what
#   the package test's library in tests/package/exporter installs.
# Any other block fails the test until the test knows what to do with it.
cmake_minimum_required(VERSION 3.21)

foreach(var SOURCE_DIR WORK CXX)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "readme_commands.cmake: ${var} is not set")
    endif()
endforeach()

file(READ "${SOURCE_DIR}/README.md" readme)

# The sections that a user follows to install and consume the library.
set(sections "")
foreach(title IN ITEMS "Get it" "Install" "Using it in your project")
    string(FIND "${readme}" "\n## ${title}\n" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "README.md has no section \"## ${title}\"")
    endif()
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${readme}" ${at} -1 section)
    string(FIND "${section}" "\n## " end)
    string(SUBSTRING "${section}" 0 ${end} section)
    string(APPEND sections "${section}")
endforeach()

# Splits the sections into fenced blocks: lists of "<language>" and bodies.
set(sh_blocks "")
set(cmake_blocks "")
include("${CMAKE_CURRENT_LIST_DIR}/readme_blocks.cmake")
readme_fenced_blocks("${sections}" block)
foreach(i RANGE 1 ${block_count})
    set(language "${block_language_${i}}")
    # Bodies may hold semicolons; keep each as one list element.
    string(REPLACE ";" "<semicolon>" body "${block_body_${i}}")
    if(language STREQUAL "sh")
        list(APPEND sh_blocks "${body}")
    elseif(language STREQUAL "cmake")
        list(APPEND cmake_blocks "${body}")
    else()
        message(FATAL_ERROR "README.md: a ```${language} block in the install sections, which this test does not run:\n${body}")
    endif()
endforeach()

# Runs COMMAND (a list) in DIR; fails the test with its output if it fails.
function(run what dir)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${dir}"
        OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${what} failed (${result}):\n${output}")
    endif()
    message(STATUS "passed: ${what}")
endfunction()

# The user's clone, their program and the cmake wrapper.
file(REMOVE_RECURSE "${WORK}")
set(clone "${WORK}/ostrel")
set(prefix "${WORK}/prefix")
file(MAKE_DIRECTORY "${clone}" "${WORK}/bin")
file(GLOB top RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*" "${SOURCE_DIR}/.*")
list(REMOVE_ITEM top build .git .cache)
foreach(entry IN LISTS top)
    file(COPY "${SOURCE_DIR}/${entry}" DESTINATION "${clone}")
endforeach()
configure_file("${SOURCE_DIR}/examples/first_example.cpp" "${clone}/your_app.cpp" COPYONLY)
file(WRITE "${WORK}/bin/cmake" "#!/bin/sh
# Configures as on a machine without GoogleTest, Google Benchmark and Doxygen,
# and installs what has no --prefix into DESTDIR.
case \" $* \" in
*' --build '* | *' --install '* | *' --workflow '* | *' -E '* | *' -P '*) ;;
*) set -- \"$@\" '-DCMAKE_CXX_COMPILER=${CXX}' -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \\
       -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DCMAKE_DISABLE_FIND_PACKAGE_Doxygen=ON ;;
esac
case \" $* \" in
*' --install '*)
    case \" $* \" in
    *' --prefix '*) ;;
    *) DESTDIR='${WORK}/destdir'; export DESTDIR ;;
    esac ;;
esac
exec '${CMAKE_COMMAND}' \"$@\"
")
file(CHMOD "${WORK}/bin/cmake" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(ENV{PATH} "${WORK}/bin:$ENV{PATH}")
set(ENV{CMAKE_BUILD_PARALLEL_LEVEL} 2)

# The shell blocks, in the README's order.
foreach(block IN LISTS sh_blocks)
    string(REPLACE "<semicolon>" ";" block "${block}")
    string(REPLACE "/your/prefix" "${prefix}" block "${block}")
    string(REPLACE "path/to/ostrel" "${clone}" block "${block}")
    string(STRIP "${block}" shown)
    run("sh: ${shown}" "${clone}" sh -e -c "${block}")
endforeach()
if(NOT EXISTS "${prefix}/include/ostrel/router")
    message(FATAL_ERROR "no shell block installed ostrel into /your/prefix")
endif()
if(NOT EXISTS "${WORK}/destdir/usr/local/include/ostrel/router")
    message(FATAL_ERROR "no shell block installed ostrel into /usr/local")
endif()
if(EXISTS "${clone}/your_app")
    run("your_app built with pkg-config" "${clone}" "${clone}/your_app")
endif()

# A project of the user's around a ```cmake block, configured with ARGN,
# built and run.
function(build_your_app name block)
    set(dir "${WORK}/${name}")
    file(MAKE_DIRECTORY "${dir}")
    configure_file("${SOURCE_DIR}/examples/first_example.cpp" "${dir}/your_app.cpp" COPYONLY)
    file(WRITE "${dir}/CMakeLists.txt" "cmake_minimum_required(VERSION 3.21)
project(your_app LANGUAGES CXX)
add_executable(your_app your_app.cpp)
${block}")
    run("cmake (${name}): configure" "${dir}" "${CMAKE_COMMAND}" -S . -B build "-DCMAKE_CXX_COMPILER=${CXX}" ${ARGN})
    run("cmake (${name}): build" "${dir}" "${CMAKE_COMMAND}" --build build)
    run("cmake (${name}): your_app" "${dir}" "${dir}/build/your_app")
endfunction()

set(ran_find_package FALSE)
set(checked_find_dependency FALSE)
foreach(block IN LISTS cmake_blocks)
    string(REPLACE "<semicolon>" ";" block "${block}")
    if(block MATCHES "FetchContent_Declare")
        # readme_release.cmake fetches the release that it pins.
        continue()
    elseif(block MATCHES "find_package\\(ostrel")
        build_your_app(find_package "${block}" "-DCMAKE_PREFIX_PATH=${prefix}")
        set(ran_find_package TRUE)
    elseif(block MATCHES "find_dependency\\(ostrel")
        file(READ "${SOURCE_DIR}/tests/package/exporter/CMakeLists.txt" exporter)
        string(REPLACE "your_lib" "longest_word" expected "${block}")
        string(FIND "${exporter}" "${expected}" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "tests/package/exporter/CMakeLists.txt does not install the README's package config:\n${expected}")
        endif()
        set(checked_find_dependency TRUE)
    else()
        message(FATAL_ERROR "README.md: a ```cmake block in the install sections, which this test does not run:\n${block}")
    endif()
endforeach()
if(NOT ran_find_package OR NOT checked_find_dependency)
    message(FATAL_ERROR "README.md's install sections lack the find_package or the find_dependency block")
endif()
