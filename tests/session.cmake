# Review session: the record and responses in-process, the walk end to end.
add_library(orvanta_session_test_support STATIC session_world.cpp)
target_link_libraries(orvanta_session_test_support PUBLIC orvanta_test_support)

add_executable(orvanta_session_tests
  ${CMAKE_SOURCE_DIR}/session/session_record_test.cpp
  ${CMAKE_SOURCE_DIR}/session/walk_test.cpp
  ${CMAKE_SOURCE_DIR}/platform/log_follower_test.cpp
  session_walk_test.cpp
  session_failure_test.cpp
  session_things_test.cpp
  session_concurrency_test.cpp
  review_request_test.cpp
)
target_link_libraries(orvanta_session_tests PRIVATE orvanta_core orvanta_session_test_support
                      GTest::gmock_main)
gtest_discover_tests(orvanta_session_tests DISCOVERY_TIMEOUT 60)

# The change notification needs a session bus of its own.
add_executable(orvanta_session_signal_tests session_signal_test.cpp)
target_link_libraries(orvanta_session_signal_tests PRIVATE orvanta_session_test_support
                      PkgConfig::SYSTEMD GTest::gmock_main)
add_test(NAME session_change_signal
         COMMAND ${DBUS_RUN_SESSION} -- $<TARGET_FILE:orvanta_session_signal_tests>)
set_tests_properties(session_change_signal PROPERTIES LABELS bus)
