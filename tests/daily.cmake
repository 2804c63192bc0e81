# The daily check: reminder texts, the check end to end, the notification on a private session
# bus, and the systemd user units.
add_executable(orvanta_daily_unit_tests
  ${CMAKE_SOURCE_DIR}/daily/reminder_test.cpp
)
target_link_libraries(orvanta_daily_unit_tests PRIVATE orvanta_core GTest::gmock_main)
gtest_discover_tests(orvanta_daily_unit_tests DISCOVERY_TIMEOUT 60)

# Installs the build into temporary prefixes: the units must start the installed executable
# and pass systemd's own verification.
add_test(NAME daily_check_user_units
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/daily_units_test.sh ${CMAKE_COMMAND}
                 ${CMAKE_BINARY_DIR})
set_tests_properties(daily_check_user_units PROPERTIES SKIP_RETURN_CODE 77)

# The check end to end, without a session bus.
add_executable(orvanta_daily_check_tests daily_check_test.cpp)
target_link_libraries(orvanta_daily_check_tests PRIVATE orvanta_test_support GTest::gmock_main)
gtest_discover_tests(orvanta_daily_check_tests DISCOVERY_TIMEOUT 60)

# The reminder as a notification service receives it: every test in its own private session
# bus, on which it starts python3-dbusmock's notification daemon.
add_executable(orvanta_daily_notification_tests daily_notification_test.cpp)
target_link_libraries(orvanta_daily_notification_tests PRIVATE orvanta_test_support
                      PkgConfig::SYSTEMD GTest::gmock_main)
set_target_properties(orvanta_daily_notification_tests PROPERTIES
                      CROSSCOMPILING_EMULATOR "${DBUS_RUN_SESSION};--")
gtest_discover_tests(orvanta_daily_notification_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS bus)
