# The review in a terminal: the screen helpers in-process (the real executable in a
# pseudo-terminal is terminal_review_test.py, see python.cmake).
add_executable(orvanta_terminal_tests ${CMAKE_SOURCE_DIR}/terminal/screen_text_test.cpp)
target_link_libraries(orvanta_terminal_tests PRIVATE orvanta_terminal GTest::gtest_main)
gtest_discover_tests(orvanta_terminal_tests DISCOVERY_TIMEOUT 60)

