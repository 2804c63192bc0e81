# Runs scdoc on one page. A line "@COMMAND_SYNOPSIS@" in the page becomes one synopsis line per
# row of the command table (COMMANDS, as cli/command_table.cpp writes it), so that the manual
# lists exactly the commands the program has. Anything scdoc writes on standard error, or a
# non-zero exit, fails the build and leaves no page behind.
file(READ "${SOURCE}" page)
if(page MATCHES "@COMMAND_SYNOPSIS@")
  file(STRINGS "${COMMANDS}" rows)
  set(synopsis "")
  foreach(row IN LISTS rows)
    if(NOT row MATCHES "^([^\t]+)\t([^\t]*)\t")
      message(FATAL_ERROR "${COMMANDS}: not a row of the command table: ${row}")
    endif()
    set(word "${CMAKE_MATCH_1}")
    set(arguments "${CMAKE_MATCH_2}")
    # PROJECT_ID is underlined, a flag is bold, brackets stay as they are.
    string(REGEX REPLACE "([A-Z][A-Z_]*)" "_\\1_" arguments "${arguments}")
    string(REGEX REPLACE "(--[a-z-]+)" "*\\1*" arguments "${arguments}")
    string(STRIP "*Orvanta* *${word}* ${arguments}" line)
    string(APPEND synopsis "${line}++\n")
  endforeach()
  if(synopsis STREQUAL "")
    message(FATAL_ERROR "no commands in ${COMMANDS}")
  endif()
  string(REGEX REPLACE "\\+\\+\n$" "" synopsis "${synopsis}")
  string(REPLACE "@COMMAND_SYNOPSIS@" "${synopsis}" page "${page}")
endif()
file(WRITE "${OUTPUT}.scd" "${page}")
execute_process(
  COMMAND "${SCDOC}"
  INPUT_FILE "${OUTPUT}.scd"
  OUTPUT_FILE "${OUTPUT}.tmp"
  ERROR_VARIABLE messages
  RESULT_VARIABLE status)
file(REMOVE "${OUTPUT}.scd")
if(NOT status EQUAL 0 OR NOT messages STREQUAL "")
  file(REMOVE "${OUTPUT}.tmp")
  message(FATAL_ERROR "scdoc ${SOURCE} (status ${status}): ${messages}")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
