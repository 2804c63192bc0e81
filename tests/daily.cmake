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
