# Runs a tree check (scripts/check-layers, scripts/check-opens) on a fixture
# tree: it must fail and print every line of EXPECT.
execute_process(COMMAND ${PYTHON} ${CHECK} ${TREE} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0)
  message(FATAL_ERROR "${CHECK} passed a tree with faults:\n${out}")
endif()
foreach(line ${EXPECT})
  string(FIND "${out}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${CHECK} did not report: ${line}\n${out}")
  endif()
endforeach()
