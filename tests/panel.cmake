# Review panel end to end: the real executable under Xvfb on a private session bus, read and
# pressed through the accessibility bus with Debian's Python and pyatspi. The test starts Xvfb
# and the accessibility bus itself and ends them; dbus-run-session ends the session bus.
add_test(NAME panel_end_to_end
         COMMAND ${DBUS_RUN_SESSION} -- /usr/bin/python3
                 ${CMAKE_CURRENT_SOURCE_DIR}/panel_e2e_test.py $<TARGET_FILE:Orvanta>
                 ${CMAKE_CURRENT_BINARY_DIR}/panel-e2e)
set_tests_properties(panel_end_to_end PROPERTIES TIMEOUT 240 ENVIRONMENT
                     "${ORVANTA_PANEL_TEST_ENV}")
