# Runs scripts/check-layers on a fixture tree: it must fail and print every
# line of EXPECT.
execute_process(COMMAND ${PYTHON} ${CHECK} ${TREE} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0)
  message(FATAL_ERROR "check-layers passed a tree with faults:\n${out}")
endif()
foreach(line ${EXPECT})
  string(FIND "${out}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "check-layers did not report: ${line}\n${out}")
  endif()
endforeach()
