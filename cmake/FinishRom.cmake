# Checks that the linked image has exactly the size asked for, then publishes it.
file(SIZE ${IN} got)
if(NOT got EQUAL SIZE)
  message(FATAL_ERROR "test cartridge ${IN}: ${got} bytes, expected ${SIZE}")
endif()
file(COPY_FILE ${IN} ${OUT} ONLY_IF_DIFFERENT)
