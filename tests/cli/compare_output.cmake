# Runs the command line on an image and compares its standard output (and,
# when EXPECTED_LOG is given, its log) with checked-in listings.
string(REPLACE "|" ";" ARGS "${ARGS}")
execute_process(COMMAND ${CLI} ${ARGS} ${IMAGE}
                OUTPUT_VARIABLE output ERROR_VARIABLE log RESULT_VARIABLE status)
if(NOT status EQUAL ${EXPECTED_STATUS})
  message(FATAL_ERROR "exit status ${status}, expected ${EXPECTED_STATUS}\n${log}")
endif()
file(READ ${EXPECTED} expected)
if(NOT output STREQUAL expected)
  file(WRITE ${OUTPUT_COPY} "${output}")
  message(FATAL_ERROR "output differs from ${EXPECTED}; it is in ${OUTPUT_COPY}\n")
endif()
if(DEFINED EXPECTED_LOG)
  file(READ ${EXPECTED_LOG} expected_log)
  if(NOT log STREQUAL expected_log)
    message(FATAL_ERROR "log differs from ${EXPECTED_LOG}:\n${log}")
  endif()
endif()
