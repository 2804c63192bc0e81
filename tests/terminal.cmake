# The review in a terminal: the screen helpers in-process, and the real executable in a
# pseudo-terminal read through a terminal emulator (Debian's python3-pexpect and python3-pyte),
# with the real `task` as the source.
add_executable(orvanta_terminal_tests ${CMAKE_SOURCE_DIR}/terminal/screen_text_test.cpp)
target_link_libraries(orvanta_terminal_tests PRIVATE orvanta_terminal GTest::gtest_main)
gtest_discover_tests(orvanta_terminal_tests DISCOVERY_TIMEOUT 60)

set(ORVANTA_TERMINAL_TESTS
  test_walk_keys
  test_to_dos_with_their_notes_and_the_end_of_the_queue
  test_changes_made_elsewhere_are_drawn_without_a_key
  test_colour_only_repeats_the_words_and_no_color_turns_it_off
  test_wide_names_scrolling_and_resize
  test_every_state_is_answered_as_the_panel_answers_it
  test_the_log_is_followed_after_its_folder_comes_back
  test_the_terminal_comes_back_as_it_was
  test_without_a_terminal_one_failure_object
  test_line_mode_for_dumb_and_unknown_terminals
  test_real_taskwarrior_context_while_up_and_after
  test_a_killed_review_gives_the_context_back_at_the_next_command
)
foreach(test IN LISTS ORVANTA_TERMINAL_TESTS)
  string(REGEX REPLACE "^test_" "terminal_review_" name "${test}")
  add_test(NAME ${name}
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/terminal_review_test.py
                   $<TARGET_FILE:Orvanta> TerminalReviewTest.${test})
  set_tests_properties(${name} PROPERTIES TIMEOUT 240)
endforeach()
