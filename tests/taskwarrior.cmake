# Taskwarrior as the project source, end to end against the real `task`.
find_program(TASKWARRIOR_TASK task REQUIRED)
add_executable(orvanta_taskwarrior_tests taskwarrior_test.cpp)
# The core too, for the walk a face drives in-process.
target_link_libraries(orvanta_taskwarrior_tests PRIVATE orvanta_core orvanta_test_support
                      GTest::gtest_main)
target_compile_definitions(orvanta_taskwarrior_tests PRIVATE
  ORVANTA_THINGS_PROBE="$<TARGET_FILE:orvanta_things_probe>")
add_dependencies(orvanta_taskwarrior_tests orvanta_things_probe Orvanta)
gtest_discover_tests(orvanta_taskwarrior_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)

add_executable(orvanta_taskwarrior_unit_tests ${CMAKE_SOURCE_DIR}/taskwarrior/task_snapshot_test.cpp
               ${CMAKE_SOURCE_DIR}/taskwarrior/task_runner_test.cpp)
target_link_libraries(orvanta_taskwarrior_unit_tests PRIVATE orvanta_core orvanta_test_support
                      GTest::gtest_main)
gtest_discover_tests(orvanta_taskwarrior_unit_tests DISCOVERY_TIMEOUT 60
                     TEST_FILTER "-TaskRunner.ATaskThatNeverAnswersIsStoppedAtTheLimit")
# A `task` that never answers is stopped after the 2 seconds the test asks for: if that limit
# stopped holding, the test would wait on `sleep 3600`. A limit of its own ends it.
gtest_discover_tests(orvanta_taskwarrior_unit_tests DISCOVERY_TIMEOUT 60
                     TEST_FILTER "TaskRunner.ATaskThatNeverAnswersIsStoppedAtTheLimit"
                     PROPERTIES TIMEOUT 30)
