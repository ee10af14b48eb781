# Prepares the demo installation once and keeps what a user changed in it:
# data files are copied only when missing, the database is made only when
# there is none, and the sample member list only when there is no list.
#   cmake -DDEMO_DIR=... -DDATA_DIR=... -DDATA_FILES=a;b -DOAKMAKE=... -DSAMPLE_MEMBERS=... -P prepare_demo.cmake
file(MAKE_DIRECTORY ${DEMO_DIR})
foreach(name IN LISTS DATA_FILES)
  if(NOT EXISTS ${DEMO_DIR}/${name})
    file(COPY ${DATA_DIR}/${name} DESTINATION ${DEMO_DIR})
  endif()
endforeach()

function(run_in_demo)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${DEMO_DIR}
                  OUTPUT_QUIET RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed in ${DEMO_DIR}: ${result}")
  endif()
endfunction()

if(NOT EXISTS ${DEMO_DIR}/oakstats.dbi AND NOT EXISTS ${DEMO_DIR}/oakstats.dbd)
  run_in_demo(${OAKMAKE})
endif()
if(NOT EXISTS ${DEMO_DIR}/members.lst)
  run_in_demo(${SAMPLE_MEMBERS})
endif()
