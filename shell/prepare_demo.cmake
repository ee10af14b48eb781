# SPDX-License-Identifier: MIT
# Prepares the demo installation once and keeps what a user changed in it:
# `oakmake --defaults` copies only the default files that are missing and
# makes the database only when there is none, and the sample member list is
# written only when there is no list.
#   cmake -DDEMO_DIR=... -DOAKMAKE=... -DSAMPLE_MEMBERS=... -P prepare_demo.cmake
file(MAKE_DIRECTORY ${DEMO_DIR})

function(run_in_demo)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${DEMO_DIR}
                  OUTPUT_QUIET RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed in ${DEMO_DIR}: ${result}")
  endif()
endfunction()

run_in_demo(${OAKMAKE} --defaults)
if(NOT EXISTS ${DEMO_DIR}/members.lst)
  run_in_demo(${SAMPLE_MEMBERS})
endif()
