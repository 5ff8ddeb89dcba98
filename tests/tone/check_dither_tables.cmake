# Runs TOOL to make MADE and fails unless it equals COMMITTED byte for byte.
execute_process(COMMAND ${TOOL} ${MADE} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TOOL} failed: ${result}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${MADE} ${COMMITTED} RESULT_VARIABLE differs)
if(differs)
    message(FATAL_ERROR "${COMMITTED} is not what ${TOOL} makes now: run it again on that file")
endif()
