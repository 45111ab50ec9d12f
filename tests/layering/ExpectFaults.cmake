# Runs the layering checker on a tree with known faults: it must fail and report exactly the
# lines of <expected>, in order.
#   cmake -DCHECKER=<CheckLayering.cmake> -DROOT=<tree> -DTABLE=<table> -DEXPECTED=<file>
#         -P ExpectFaults.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${ROOT} -DTABLE=${TABLE} -P ${CHECKER}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(result EQUAL 0)
  message(FATAL_ERROR "the checker passed a tree with faults:\n${output}${errors}")
endif()
# The fault lines come before the checker's closing error.
string(FIND "${errors}" "CMake Error" end)
if(end EQUAL -1)
  message(FATAL_ERROR "the checker failed without its closing error:\n${errors}")
endif()
string(SUBSTRING "${errors}" 0 ${end} faults)
file(READ "${EXPECTED}" expected)
if(NOT faults STREQUAL expected)
  message(FATAL_ERROR "the checker reported\n${faults}\ninstead of\n${expected}")
endif()
