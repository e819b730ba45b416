# Runs PROGRAM with ARGUMENTS (a ;-list) and its temp folder pointed at the empty folder
# SCRATCH; fails when the program fails or leaves anything there.
#   cmake -DPROGRAM=... -DARGUMENTS=... -DSCRATCH=... -P leaves_no_temp_files.cmake

file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "TMPDIR=${SCRATCH}" "TMP=${SCRATCH}"
                        "TEMP=${SCRATCH}" "${PROGRAM}" ${ARGUMENTS}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ended with ${status}")
endif()
file(GLOB left "${SCRATCH}/*")
if(left)
  message(FATAL_ERROR "left behind in the temp folder: ${left}")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
