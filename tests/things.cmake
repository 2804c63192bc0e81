# Things bridge: the query runner, snapshots, the visible and opened project.
add_executable(orvanta_things_tests
  ${CMAKE_SOURCE_DIR}/things/query_runner_test.cpp
  ${CMAKE_SOURCE_DIR}/things/snapshot_test.cpp
  ${CMAKE_SOURCE_DIR}/things/visible_project_test.cpp
)
target_link_libraries(orvanta_things_tests PRIVATE orvanta_core orvanta_test_support
                      GTest::gmock_main)
gtest_discover_tests(orvanta_things_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

