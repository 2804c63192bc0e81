# The reliability suite: real sync between two computers, crashes, power cuts, I/O errors,
# hostile input and links. These checks run the real executable many times over and inject
# faults that the sanitizers would only slow down, so they run in the normal build only.
# A check that needs what this machine lacks (root, loop devices) skips with a message.
find_program(SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(ORVANTA_RELIABILITY_DIR ${CMAKE_SOURCE_DIR}/tests/reliability)
foreach(check IN ITEMS hostile_input crash io_errors power_cut syncthing)
  add_test(NAME reliability_${check}
           COMMAND ${SYSTEM_PYTHON3} ${ORVANTA_RELIABILITY_DIR}/${check}_test.py
                   --orvanta $<TARGET_FILE:Orvanta> --source ${CMAKE_SOURCE_DIR})
  # The longest tests: started first (COST), so that the short ones fill in around them.
  set_tests_properties(reliability_${check} PROPERTIES LABELS reliability SKIP_RETURN_CODE 77
                       TIMEOUT 900 COST 120)
endforeach()
