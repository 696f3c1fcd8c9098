# Included by the command-line test scripts: run(<expected status> <arguments>...)
# runs the command line (CLI) with no terminal on standard input, fails the
# test on any other exit status, and leaves `output` and `log` set in the
# caller's scope.
function(run expected_status)
  execute_process(COMMAND ${CLI} ${ARGN} OUTPUT_VARIABLE output ERROR_VARIABLE log RESULT_VARIABLE status
                  INPUT_FILE /dev/null)
  if(NOT status EQUAL ${expected_status})
    message(FATAL_ERROR "${ARGN}: exit status ${status}, expected ${expected_status}\n${log}")
  endif()
  set(log "${log}" PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
endfunction()
