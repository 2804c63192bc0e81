# Unit tests of the storage layer, in-process against throw-away roots.
add_executable(orvanta_store_tests
  ${CMAKE_SOURCE_DIR}/store/json_test.cpp
  ${CMAKE_SOURCE_DIR}/store/text_test.cpp
  ${CMAKE_SOURCE_DIR}/store/clock_test.cpp
  ${CMAKE_SOURCE_DIR}/store/event_parse_test.cpp
  ${CMAKE_SOURCE_DIR}/store/event_log_test.cpp
  ${CMAKE_SOURCE_DIR}/store/event_cache_test.cpp
  ${CMAKE_SOURCE_DIR}/store/state_fold_test.cpp
  ${CMAKE_SOURCE_DIR}/store/json_file_test.cpp
)
target_link_libraries(orvanta_store_tests PRIVATE orvanta_core orvanta_test_support
                      PkgConfig::XXHASH GTest::gmock_main)
gtest_discover_tests(orvanta_store_tests DISCOVERY_TIMEOUT 60)

# The real executable end to end: commands, settings, probes, and many processes at once.
add_executable(orvanta_cli_tests
  cli_test.cpp
  settings_test.cpp
  sync_probe_test.cpp
  concurrency_test.cpp
  cache_parity_test.cpp
)
target_link_libraries(orvanta_cli_tests PRIVATE orvanta_core orvanta_test_support
                      GTest::gmock_main)
target_compile_definitions(orvanta_cli_tests PRIVATE
                           ORVANTA_TEST_PROJECT_VERSION="${PROJECT_VERSION}")
gtest_discover_tests(orvanta_cli_tests DISCOVERY_TIMEOUT 60)

# The change signal is watched on a private session bus that the test run starts and stops.
add_executable(orvanta_change_signal_tests change_signal_test.cpp)
target_link_libraries(orvanta_change_signal_tests PRIVATE orvanta_test_support
                      PkgConfig::SYSTEMD GTest::gmock_main)
add_test(NAME change_signal
         COMMAND ${DBUS_RUN_SESSION} -- $<TARGET_FILE:orvanta_change_signal_tests>)
set_tests_properties(change_signal PROPERTIES TIMEOUT 120 LABELS bus)
