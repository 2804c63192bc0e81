# Runs scdoc on one page. Anything scdoc writes on standard error, or a non-zero exit, fails the
# build and leaves no page behind.
execute_process(
  COMMAND "${SCDOC}"
  INPUT_FILE "${SOURCE}"
  OUTPUT_FILE "${OUTPUT}.tmp"
  ERROR_VARIABLE messages
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT messages STREQUAL "")
  file(REMOVE "${OUTPUT}.tmp")
  message(FATAL_ERROR "scdoc ${SOURCE} (status ${status}): ${messages}")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
