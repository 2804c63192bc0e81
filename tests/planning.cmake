add_executable(orvanta_planning_tests
  ${CMAKE_SOURCE_DIR}/planning/health_test.cpp
  ${CMAKE_SOURCE_DIR}/planning/open_todos_test.cpp
  ${CMAKE_SOURCE_DIR}/planning/due_queue_test.cpp
  ${CMAKE_SOURCE_DIR}/planning/advisories_test.cpp
  ${CMAKE_SOURCE_DIR}/planning/insights_test.cpp
)
target_link_libraries(orvanta_planning_tests PRIVATE orvanta_core orvanta_test_support
                      GTest::gmock_main)
# The health texts these check name Things, in-process: the test process chooses it.
gtest_discover_tests(orvanta_planning_tests DISCOVERY_TIMEOUT 60 PROPERTIES
                     ENVIRONMENT "ORVANTA_SOURCE=things")
