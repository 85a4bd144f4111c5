# End-to-end tests of the real shell window, driven through WebKitWebDriver. They need a display;
# scripts/test.sh provides Xvfb. Without one the test reports itself skipped.
find_program(TOVRA_NODE node)
find_program(TOVRA_WEBKIT_DRIVER WebKitWebDriver)

if(TOVRA_NODE AND TOVRA_WEBKIT_DRIVER)
  add_test(NAME shell_e2e_bridge
    COMMAND ${TOVRA_NODE} ${CMAKE_CURRENT_LIST_DIR}/bridge.e2e.mjs
            --shell $<TARGET_FILE:tovra> --driver ${TOVRA_WEBKIT_DRIVER}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(shell_e2e_bridge PROPERTIES
    TIMEOUT 240
    RUN_SERIAL TRUE
    SKIP_RETURN_CODE 77
    LABELS e2e)

  # The web UI's screens in the shell window over the development core it starts; the
  # screenshots land in e2e-screens under the build folder.
  add_test(NAME shell_e2e_screens
    COMMAND ${TOVRA_NODE} ${CMAKE_CURRENT_LIST_DIR}/screens.e2e.mjs
            --shell $<TARGET_FILE:tovra> --driver ${TOVRA_WEBKIT_DRIVER}
            --out ${CMAKE_BINARY_DIR}/e2e-screens
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(shell_e2e_screens PROPERTIES
    TIMEOUT 360
    RUN_SERIAL TRUE
    SKIP_RETURN_CODE 77
    LABELS e2e)
  # A first run in the shell window, from the machine check to a watched, mapped project, over
  # a development core with no project; the screenshots land in e2e-onboarding.
  add_test(NAME shell_e2e_onboarding
    COMMAND ${TOVRA_NODE} ${CMAKE_CURRENT_LIST_DIR}/onboarding.e2e.mjs
            --shell $<TARGET_FILE:tovra> --driver ${TOVRA_WEBKIT_DRIVER}
            --out ${CMAKE_BINARY_DIR}/e2e-onboarding
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(shell_e2e_onboarding PROPERTIES
    TIMEOUT 240
    RUN_SERIAL TRUE
    SKIP_RETURN_CODE 77
    LABELS e2e)
  # Updates in the shell window: checking, refusing a tampered installer, restarting when an
  # installer cannot start, against a local HTTPS release server with the test's own key.
  add_test(NAME shell_e2e_update
    COMMAND ${TOVRA_NODE} ${CMAKE_CURRENT_LIST_DIR}/update.e2e.mjs
            --shell $<TARGET_FILE:tovra-update-test> --driver ${TOVRA_WEBKIT_DRIVER}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(shell_e2e_update PROPERTIES
    TIMEOUT 300
    RUN_SERIAL TRUE
    SKIP_RETURN_CODE 77
    LABELS e2e)
  # Desktop notifications through the bridge, on a private session bus with a stand-in
  # notification service that records what reaches it and plays the user's click.
  find_program(TOVRA_DBUS_RUN_SESSION dbus-run-session)
  if(TOVRA_DBUS_RUN_SESSION)
    add_test(NAME shell_e2e_notifications
      COMMAND ${TOVRA_DBUS_RUN_SESSION} -- ${TOVRA_NODE}
              ${CMAKE_CURRENT_LIST_DIR}/notifications.e2e.mjs
              --shell $<TARGET_FILE:tovra> --driver ${TOVRA_WEBKIT_DRIVER}
              --server $<TARGET_FILE:fake_notifications>
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
    set_tests_properties(shell_e2e_notifications PROPERTIES
      TIMEOUT 180
      RUN_SERIAL TRUE
      SKIP_RETURN_CODE 77
      LABELS e2e)
  endif()
else()
  message(STATUS "Shell end-to-end tests disabled: node or WebKitWebDriver not found")
endif()
