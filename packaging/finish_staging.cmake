# Runs in CPack after the files are staged (and stripped), doing what Debian's packaging helpers
# would: the compiler's .comment and .note sections serve nothing in a package, and manual pages
# and the changelog are compressed with gzip at its highest level and without the time stamp
# that lintian objects to.
set(root "${CPACK_TEMPORARY_DIRECTORY}")

file(GLOB_RECURSE programs "${root}/usr/bin/*" "${root}/usr/lib/*")
foreach(file IN LISTS programs)
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND "${CPACK_ORVANTA_STRIP}" --remove-section=.comment
                            --remove-section=.note "${file}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "could not strip ${file}")
    endif()
  endif()
endforeach()

file(GLOB_RECURSE pages "${root}/usr/share/man/*.[1-9]")
foreach(file IN LISTS pages ITEMS "${root}/usr/share/doc/orvanta/changelog")
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not compress ${file}")
  endif()
endforeach()
