# SPDX-License-Identifier: BSL-1.0
# Copyright The ostrel authors
# Configures the source tree as a packager would, each time in an emptied
# WORK/<case> (the README's commands test builds and installs the same tree
# on a simulated bare machine):
#   cmake -DSOURCE_DIR=... -DWORK=... -DCXX=... -DGENERATOR=... -P bare_machine.cmake
# - without GoogleTest and Google Benchmark: succeeds and names, in one line,
#   both skipped parts and how to get them;
# - the same with -DOSTREL_BUILD_TESTS=ON: fails, naming libgtest-dev;
# - with -DBUILD_TESTING=OFF, whatever is installed: registers no test.
foreach(var SOURCE_DIR WORK CXX GENERATOR)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "bare_machine.cmake: ${var} is not set")
    endif()
endforeach()
set(hidden -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)

function(configure name expected_result)
    set(build "${WORK}/${name}")
    file(REMOVE_RECURSE "${build}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${build}" -G "${GENERATOR}"
            "-DCMAKE_CXX_COMPILER=${CXX}" ${ARGN}
        OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
    if(expected_result STREQUAL "succeeds" AND NOT result EQUAL 0)
        message(FATAL_ERROR "configuring ${name} failed:\n${output}")
    elseif(expected_result STREQUAL "fails" AND result EQUAL 0)
        message(FATAL_ERROR "configuring ${name} succeeded:\n${output}")
    endif()
    set(output "${output}" PARENT_SCOPE)
endfunction()

configure(bare succeeds ${hidden})
if(NOT output MATCHES "-- ostrel: skipped the tests \\(GoogleTest not found: apt-get install libgtest-dev, or -DOSTREL_BUILD_TESTS=ON to require it\\) and the benchmarks \\(Google Benchmark not found: [^\n]*libbenchmark-dev, or -DOSTREL_BUILD_BENCHMARKS=ON to require it\\)\n")
    message(FATAL_ERROR "no one line on the skipped tests and benchmarks:\n${output}")
endif()
if(EXISTS "${WORK}/bare/tests")
    message(FATAL_ERROR "the tests were configured without GoogleTest")
endif()

configure(tests_required fails ${hidden} -DOSTREL_BUILD_TESTS=ON)
if(NOT output MATCHES "OSTREL_BUILD_TESTS is ON, but GoogleTest was not found" OR NOT output MATCHES "libgtest-dev")
    message(FATAL_ERROR "asking for the tests without GoogleTest does not name libgtest-dev:\n${output}")
endif()

configure(build_testing_off succeeds -DBUILD_TESTING=OFF)
if(EXISTS "${WORK}/build_testing_off/tests" OR EXISTS "${WORK}/build_testing_off/bench" OR output MATCHES "ostrel: skipped")
    message(FATAL_ERROR "BUILD_TESTING=OFF still configured tests or benchmarks:\n${output}")
endif()
