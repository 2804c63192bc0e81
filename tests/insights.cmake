# history, stats and forecast end to end.
add_executable(orvanta_insights_tests insights_test.cpp)
target_link_libraries(orvanta_insights_tests PRIVATE orvanta_test_support GTest::gmock_main)
gtest_discover_tests(orvanta_insights_tests DISCOVERY_TIMEOUT 60)

# The manual pages and the shell completion, built and installed.
find_program(SCDOC_FOR_TESTS scdoc REQUIRED)
add_test(NAME docs_and_completion
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/docs_test.sh $<TARGET_FILE:Orvanta>
                 ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
set_tests_properties(docs_and_completion PROPERTIES TIMEOUT 120 RESOURCE_LOCK orvanta_install)
# Every Orvanta command shown in the README, docs/ and the manual pages, run against a small real
# Taskwarrior list; the panel's lines only where the panel is built (they need Qt).
add_test(NAME docs_examples
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/docs_examples_test.py
                 $<TARGET_FILE:Orvanta> ${CMAKE_SOURCE_DIR} --no-panel)
set_tests_properties(docs_examples PROPERTIES TIMEOUT 240)
if(ORVANTA_BUILD_DESKTOP)
  add_test(NAME docs_examples_with_panel
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/docs_examples_test.py
                   $<TARGET_FILE:Orvanta> ${CMAKE_SOURCE_DIR})
  set_tests_properties(docs_examples_with_panel PROPERTIES TIMEOUT 240 LABELS desktop)
endif()
# Every `cmake --install` of the build tree rewrites the staged systemd units with its own
# prefix: installs from two tests at once would mix them up.
if(TEST daily_check_user_units)
  set_tests_properties(daily_check_user_units PROPERTIES RESOURCE_LOCK orvanta_install)
endif()
