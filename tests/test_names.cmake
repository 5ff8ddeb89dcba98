# Every row of a parameterised test is named in the test list (a name
# generator), so that CTest's names say which case failed and stay the
# same from build to build: a row listed by its index alone fails here.
#
#   cmake -DTEST_PROGRAM=dithra_tests -P test_names.cmake
execute_process(COMMAND ${TEST_PROGRAM} --gtest_list_tests
    OUTPUT_VARIABLE listed RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${TEST_PROGRAM} --gtest_list_tests failed: ${failed}")
endif()
string(REPLACE ";" "," listed "${listed}")
string(REPLACE "\n" ";" lines "${listed}")
set(suite "")
set(unnamed "")
set(rows 0)
foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ].*)$")
        set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([A-Za-z0-9_]+/[A-Za-z0-9_]+)")
        set(row "${CMAKE_MATCH_1}")
        math(EXPR rows "${rows} + 1")
        if(row MATCHES "/[0-9]+$")
            list(APPEND unnamed "${suite}${row}")
        endif()
    endif()
endforeach()
if(rows EQUAL 0)
    message(FATAL_ERROR "no parameterised test in the list of ${TEST_PROGRAM}")
endif()
if(unnamed)
    list(JOIN unnamed "\n  " shown)
    message(FATAL_ERROR "rows of parameterised tests without a name (give the INSTANTIATE_TEST_SUITE_P a name generator):\n  ${shown}")
endif()
message(STATUS "${rows} rows of parameterised tests, each with a name")
