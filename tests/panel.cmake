# Review panel in-process: Qt Test under the offscreen platform against a real store in
# throw-away roots.
find_package(Qt6 6.2 REQUIRED COMPONENTS Widgets Test)
add_executable(orvanta_panel_tests ${CMAKE_SOURCE_DIR}/panel/app_delegate_test.cpp)
set_target_properties(orvanta_panel_tests PROPERTIES AUTOMOC ON)
target_link_libraries(orvanta_panel_tests PRIVATE orvanta_panel_app orvanta_session_test_support
                      Qt6::Test)
add_test(NAME panel_unit COMMAND orvanta_panel_tests)
set_tests_properties(panel_unit PROPERTIES TIMEOUT 120 LABELS desktop ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen;DBUS_SESSION_BUS_ADDRESS=disabled:;ORVANTA_SOURCE=things")

# Review panel end to end: the real executable under Xvfb on a private session bus, read and
# pressed through the accessibility bus with Debian's Python and pyatspi. The test starts Xvfb
# and the accessibility bus itself and ends them; dbus-run-session ends the session bus.
add_test(NAME panel_end_to_end
         COMMAND ${DBUS_RUN_SESSION} -- /usr/bin/python3
                 ${CMAKE_CURRENT_SOURCE_DIR}/panel_e2e_test.py $<TARGET_FILE:Orvanta>
                 ${CMAKE_CURRENT_BINARY_DIR}/panel-e2e)
set_tests_properties(panel_end_to_end PROPERTIES TIMEOUT 240 LABELS desktop COST 60)
