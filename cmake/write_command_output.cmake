# Runs COMMAND (a list) and writes what it prints to OUTPUT; with GZIP set, compresses the file
# with gzip -9n as Debian wants manual pages and changelogs (no name or time stamp inside, so
# the same input always gives the same bytes). Used at build time as `cmake -P`.
execute_process(COMMAND ${COMMAND} OUTPUT_FILE "${OUTPUT}.part" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${OUTPUT}.part")
  message(FATAL_ERROR "${COMMAND} failed (${result})")
endif()
if(GZIP)
  execute_process(COMMAND gzip -9nf "${OUTPUT}.part" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip of ${OUTPUT} failed (${result})")
  endif()
  file(RENAME "${OUTPUT}.part.gz" "${OUTPUT}")
else()
  file(RENAME "${OUTPUT}.part" "${OUTPUT}")
endif()
