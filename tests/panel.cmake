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

