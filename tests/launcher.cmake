# The tray launcher on a desktop: the real OrvantaLauncher under Xvfb with trayer as the tray
# (or a test StatusNotifierWatcher), the real xdg-desktop-portal frontend with a test backend
# for the Wayland shortcut, on a private session bus (dbus-run-session), tool tips read through
# the accessibility bus with Debian's Python and pyatspi, keys and clicks sent with xdotool. Each
# test runs alone in its own bus and starts and ends its own X server, tray and accessibility
# bus. The end-to-end tests with the review panel skip (status 77) while Orvanta has no panel
# mode.
set(ORVANTA_LAUNCHER_TESTS
  LauncherTest.test_check_table
  LauncherTest.test_check_is_one_exact_word
  LauncherTest.test_start_messages_at_once_and_the_item_once_a_tray_appears
  LauncherTest.test_tool_tip_and_both_clicks_open_orvanta
  LauncherTest.test_tool_tip_names_the_source_orvanta_reads
  LauncherTest.test_review_without_orvanta_or_with_one_that_cannot_start
  LauncherTest.test_second_launcher_cannot_grab_and_keeps_its_item
  LauncherTest.test_shortcut_opens_the_mark_current_url_once_per_press
  LauncherTest.test_url_refused_or_opened_without_gio
  LauncherTest.test_quit_releases_the_shortcut_and_removes_the_item
  LauncherTest.test_no_display_is_one_line_and_status_minus_one
  LauncherTest.test_status_notifier_item_registers_reads_and_activates
  LauncherTest.test_portal_shortcut_marks_once_per_activation
  LauncherTest.test_portal_refusal_reports_and_keeps_the_tray
  LauncherTest.test_portal_without_global_shortcuts_falls_back_to_x11
  LauncherTest.test_quit_while_the_portal_dialog_is_open
  InstallTest.test_autostart_entry_names_the_installed_launcher
  PanelEndToEndTest.test_shortcut_marks_the_project_on_the_panel
  PanelEndToEndTest.test_shortcut_with_things_on_another_project_marks_nothing
  PanelEndToEndTest.test_tray_click_brings_the_panel_up
  PanelEndToEndTest.test_status_notifier_activate_brings_the_panel_up
)
foreach(test IN LISTS ORVANTA_LAUNCHER_TESTS)
  string(REGEX REPLACE "^[A-Za-z]+\\.test_" "" name "${test}")
  string(REGEX MATCH "^[A-Za-z]+" class "${test}")
  if(class STREQUAL "PanelEndToEndTest")
    set(name "launcher_end_to_end_${name}")
  else()
    set(name "launcher_${name}")
  endif()
  add_test(NAME ${name}
           COMMAND ${DBUS_RUN_SESSION} -- /usr/bin/python3
                   ${CMAKE_CURRENT_SOURCE_DIR}/launcher_test.py ${CMAKE_BINARY_DIR}/bin ${test})
  set_tests_properties(${name} PROPERTIES TIMEOUT 240 SKIP_RETURN_CODE 77 LABELS desktop COST 20
                       ENVIRONMENT "ORVANTA_TEST_CMAKE=${CMAKE_COMMAND}")
endforeach()
# It installs the build tree (see the orvanta_install lock in insights.cmake).
set_tests_properties(launcher_autostart_entry_names_the_installed_launcher PROPERTIES
                     RESOURCE_LOCK orvanta_install)

# The daily reminder's "Review now" through the freedesktop notifier, the desktop's application
# notifications and the launcher, and a panel the bus cannot start: each test on a session bus
# of its own, which it starts with the tests' configuration and a service folder of its own.
foreach(test IN ITEMS test_freedesktop_click_opens_the_panel
                      test_desktop_activates_the_review_action test_launcher_takes_the_reminder
                      test_a_panel_the_bus_cannot_start_names_the_fix)
  string(REGEX REPLACE "^test_" "reminder_" name "${test}")
  add_test(NAME ${name}
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/reminder_test.py
                   ${CMAKE_BINARY_DIR}/bin ReminderTest.${test})
  set_tests_properties(${name} PROPERTIES TIMEOUT 240 LABELS desktop COST 20)
endforeach()
