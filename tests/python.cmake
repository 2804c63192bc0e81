# The end-to-end tests written in Python (Debian's /usr/bin/python3 and its modules): every
# tests/*_test.py and tests/reliability/*_test.py runs, found by a glob, so that a new file
# needs no edit here.
#
# A unittest file runs as one test per test method, named `<prefix>_<method without test_>`
# and started as `python3 FILE ARGUMENTS... TestClass.test_method`; a file without test
# methods, or one marked WHOLE, runs as one test. Without an entry in the table below:
# - tests/X_test.py gets the Orvanta executable as its argument and the prefix X;
# - tests/reliability/X_test.py is a reliability check (see below): it gets
#   `--orvanta ORVANTA --source SOURCE_DIR`, the name reliability_X and the reliability label.
# Every one of them may skip with status 77.
#
# The table names what a file needs beyond that:
#   orvanta_python_test(FILE [NAME name] [PREFIX prefix] [CLASS_PREFIX Class=prefix...]
#                       [ARGS argument...] [BUS] [DESKTOP] [WHOLE] [ELSEWHERE] [PROPERTIES ...])
# BUS runs it inside a private session bus (dbus-run-session) that ends with it; DESKTOP, only
# in a build with the desktop programs; ELSEWHERE, registered by hand in another file.
# PROPERTIES are CTest's, for each of its tests.
find_program(SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)

function(orvanta_python_test file)
  cmake_parse_arguments(PARSE_ARGV 1 entry "BUS;DESKTOP;WHOLE;ELSEWHERE" "NAME;PREFIX"
                        "CLASS_PREFIX;ARGS;PROPERTIES")
  foreach(key IN ITEMS BUS DESKTOP WHOLE ELSEWHERE NAME PREFIX CLASS_PREFIX ARGS PROPERTIES)
    set_property(GLOBAL PROPERTY ORVANTA_PYTHON_${file}_${key} "${entry_${key}}")
  endforeach()
  set_property(GLOBAL PROPERTY ORVANTA_PYTHON_${file}_NAMED TRUE)
endfunction()

# The unittest cases of a file, as TestClass.test_method: methods of the classes that derive
# from a TestCase, at the first level of indentation.
function(orvanta_python_cases file out)
  file(STRINGS ${file} lines REGEX "^class |^    def test_[A-Za-z0-9_]+\\(")
  set(cases)
  set(class "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^class ([A-Za-z0-9_]+)\\(.*TestCase\\)")
      set(class ${CMAKE_MATCH_1})
    elseif(line MATCHES "^class ")
      set(class "")
    elseif(class AND line MATCHES "^    def (test_[A-Za-z0-9_]+)\\(")
      list(APPEND cases ${class}.${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${out} ${cases} PARENT_SCOPE)
endfunction()

# Project ids completed and quoted in the real interactive bash, zsh and fish, each on a
# pseudo-terminal driven by pexpect.
orvanta_python_test(completion_test.py NAME shell_completion WHOLE
                    ARGS ${CMAKE_BINARY_DIR}/share/completions PROPERTIES TIMEOUT 120)
# Every Orvanta command the documentation shows: registered in insights.cmake, twice, with the
# panel's lines and without.
orvanta_python_test(docs_examples_test.py ELSEWHERE)
# The daily reminder's "Review now" through the freedesktop notifier, the desktop's application
# notifications and the launcher, and a panel the bus cannot start: each test on a session bus
# of its own, which it starts with the tests' configuration and a service folder of its own.
orvanta_python_test(reminder_test.py PREFIX reminder DESKTOP ARGS ${CMAKE_BINARY_DIR}/bin
                    PROPERTIES TIMEOUT 240 LABELS desktop COST 20)
# The review panel end to end: the real executable under Xvfb on a private session bus, read
# and pressed through the accessibility bus with pyatspi. The test starts Xvfb and the
# accessibility bus itself and ends them. One test: its cases share one X server.
orvanta_python_test(panel_e2e_test.py NAME panel_end_to_end BUS DESKTOP WHOLE
                    ARGS $<TARGET_FILE:Orvanta> ${CMAKE_CURRENT_BINARY_DIR}/panel-e2e
                    PROPERTIES TIMEOUT 240 LABELS desktop COST 60)
# The tray launcher on a desktop: the real OrvantaLauncher under Xvfb with trayer as the tray
# (or a test StatusNotifierWatcher), the real xdg-desktop-portal frontend with a test backend
# for the Wayland shortcut, keys and clicks sent with xdotool. Each case in its own bus, with
# its own X server, tray and accessibility bus.
orvanta_python_test(launcher_test.py PREFIX launcher BUS DESKTOP
                    CLASS_PREFIX PanelEndToEndTest=launcher_end_to_end
                    ARGS ${CMAKE_BINARY_DIR}/bin
                    PROPERTIES TIMEOUT 240 LABELS desktop COST 20
                               ENVIRONMENT "ORVANTA_TEST_CMAKE=${CMAKE_COMMAND}")
# The review in a terminal: the real executable in a pseudo-terminal read through a terminal
# emulator (pexpect and pyte), with the real `task` as the source.
orvanta_python_test(terminal_review_test.py PREFIX terminal_review
                    ARGS $<TARGET_FILE:Orvanta> PROPERTIES TIMEOUT 240)

# The reliability suite: real sync between two computers, crashes, power cuts, I/O errors,
# hostile input and links. They run the real executable many times over and inject faults that
# the sanitizers would only slow down, so they run in the normal build only; a check that needs
# what this machine lacks (root, loop devices) skips with a message. The longest tests: started
# first (COST), so that the short ones fill in around them.
set(ORVANTA_RELIABILITY_PROPERTIES LABELS reliability TIMEOUT 900 COST 120)

file(GLOB ORVANTA_PYTHON_TESTS CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_SOURCE_DIR}/*_test.py ${CMAKE_CURRENT_SOURCE_DIR}/reliability/*_test.py)
foreach(path IN LISTS ORVANTA_PYTHON_TESTS)
  # Configured again when a file changes, so that its new test methods run.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
  file(RELATIVE_PATH file ${CMAKE_CURRENT_SOURCE_DIR} ${path})
  string(REGEX REPLACE "_test\\.py$" "" stem "${file}")
  get_property(named GLOBAL PROPERTY ORVANTA_PYTHON_${file}_NAMED)
  foreach(key IN ITEMS BUS DESKTOP WHOLE ELSEWHERE NAME PREFIX CLASS_PREFIX ARGS PROPERTIES)
    get_property(${key} GLOBAL PROPERTY ORVANTA_PYTHON_${file}_${key})
  endforeach()
  if(ELSEWHERE)
    continue()
  elseif(named)
    # As given in the table.
  elseif(stem MATCHES "^reliability/(.*)$")
    if(ORVANTA_SANITIZE)
      continue()
    endif()
    set(WHOLE TRUE)
    set(NAME reliability_${CMAKE_MATCH_1})
    set(ARGS --orvanta $<TARGET_FILE:Orvanta> --source ${CMAKE_SOURCE_DIR})
    set(PROPERTIES ${ORVANTA_RELIABILITY_PROPERTIES})
  else()
    set(PREFIX ${stem})
    set(ARGS $<TARGET_FILE:Orvanta>)
  endif()
  if(DESKTOP AND NOT ORVANTA_BUILD_DESKTOP)
    continue()
  endif()
  set(runner)
  if(BUS)
    set(runner ${DBUS_RUN_SESSION} --)
  endif()
  if(NOT NAME)
    set(NAME ${PREFIX})
  endif()

  set(cases)
  if(NOT WHOLE)
    orvanta_python_cases(${path} cases)
  endif()
  if(NOT cases)
    add_test(NAME ${NAME} COMMAND ${runner} ${SYSTEM_PYTHON3} ${path} ${ARGS})
    set_tests_properties(${NAME} PROPERTIES SKIP_RETURN_CODE 77 ${PROPERTIES})
    continue()
  endif()
  foreach(case IN LISTS cases)
    string(REGEX MATCH "^[A-Za-z0-9_]+" class "${case}")
    string(REGEX REPLACE "^.*\\.test_" "" method "${case}")
    set(prefix ${PREFIX})
    foreach(pair IN LISTS CLASS_PREFIX)
      if(pair MATCHES "^${class}=(.*)$")
        set(prefix ${CMAKE_MATCH_1})
      endif()
    endforeach()
    add_test(NAME ${prefix}_${method}
             COMMAND ${runner} ${SYSTEM_PYTHON3} ${path} ${ARGS} ${case})
    set_tests_properties(${prefix}_${method} PROPERTIES SKIP_RETURN_CODE 77 ${PROPERTIES})
  endforeach()
endforeach()

# It installs the build tree (see the orvanta_install lock in tests/CMakeLists.txt).
if(TEST launcher_autostart_entry_names_the_installed_launcher)
  set_tests_properties(launcher_autostart_entry_names_the_installed_launcher PROPERTIES
                       RESOURCE_LOCK orvanta_install)
endif()
