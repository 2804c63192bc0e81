# Things bridge: the query runner, snapshots, the visible and opened project.
add_executable(orvanta_things_tests
  ${CMAKE_SOURCE_DIR}/things/query_runner_test.cpp
  ${CMAKE_SOURCE_DIR}/things/snapshot_test.cpp
  ${CMAKE_SOURCE_DIR}/things/visible_project_test.cpp
)
target_link_libraries(orvanta_things_tests PRIVATE orvanta_core orvanta_test_support
                      GTest::gmock_main)
# In-process: the test process's own environment chooses Things, which on Linux is no longer
# the default source.
gtest_discover_tests(orvanta_things_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120
                     ENVIRONMENT "ORVANTA_SOURCE=things")

# Runs one bridge operation in a process of its own for the end-to-end tests.
add_executable(orvanta_things_probe things_probe.cpp)
target_link_libraries(orvanta_things_probe PRIVATE orvanta_core)

add_executable(orvanta_things_bridge_tests
  things_bridge_test.cpp
)
target_link_libraries(orvanta_things_bridge_tests PRIVATE orvanta_core orvanta_test_support
                      GTest::gmock_main)
target_compile_definitions(orvanta_things_bridge_tests PRIVATE
  ORVANTA_THINGS_PROBE="$<TARGET_FILE:orvanta_things_probe>"
  ORVANTA_BUILD_ROOT="${CMAKE_BINARY_DIR}"
  ORVANTA_CMAKE_COMMAND="${CMAKE_COMMAND}")
add_dependencies(orvanta_things_bridge_tests orvanta_things_probe)
# One of them installs the build tree (see the orvanta_install lock in insights.cmake).
gtest_discover_tests(orvanta_things_bridge_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120
                     RESOURCE_LOCK orvanta_install)
