# End-to-end tests of the real shell window, driven through WebKitWebDriver. They need a display;
# scripts/test.sh provides Xvfb. Without one the test reports itself skipped.
find_program(TOVRA_NODE node)
find_program(TOVRA_WEBKIT_DRIVER WebKitWebDriver)

# One shell window test: its command runs from the source tree, alone (each opens a window and a
# core), and exit code 77 means skipped (no display).
function(tovra_shell_e2e name timeout)
  add_test(NAME ${name} COMMAND ${ARGN} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${timeout}
    RUN_SERIAL TRUE
    SKIP_RETURN_CODE 77
    LABELS e2e)
endfunction()

if(TOVRA_NODE AND TOVRA_WEBKIT_DRIVER)
  set(e2e_dir ${CMAKE_CURRENT_LIST_DIR})
  set(shell_args --shell $<TARGET_FILE:tovra> --driver ${TOVRA_WEBKIT_DRIVER})
  tovra_shell_e2e(shell_e2e_bridge 240 ${TOVRA_NODE} ${e2e_dir}/bridge.e2e.mjs ${shell_args})
  # The web UI's screens in the shell window over the development core it starts; the
  # screenshots land in e2e-screens under the build folder.
  tovra_shell_e2e(shell_e2e_screens 360 ${TOVRA_NODE} ${e2e_dir}/screens.e2e.mjs ${shell_args}
    --out ${CMAKE_BINARY_DIR}/e2e-screens)
  # A first run in the shell window, from the machine check to a watched, mapped project, over
  # a development core with no project; the screenshots land in e2e-onboarding.
  tovra_shell_e2e(shell_e2e_onboarding 240 ${TOVRA_NODE} ${e2e_dir}/onboarding.e2e.mjs ${shell_args}
    --out ${CMAKE_BINARY_DIR}/e2e-onboarding)
  # An incident's report saved as a PDF from the shell window: a PDF in the download folder with
  # the plan hash in its text; its first page is rendered into e2e-report.
  tovra_shell_e2e(shell_e2e_report_pdf 240 ${TOVRA_NODE} ${e2e_dir}/report_pdf.e2e.mjs ${shell_args}
    --out ${CMAKE_BINARY_DIR}/e2e-report)
  # Updates in the shell window: checking, refusing a tampered installer, restarting when an
  # installer cannot start, against a local HTTPS release server with the test's own key.
  tovra_shell_e2e(shell_e2e_update 300 ${TOVRA_NODE} ${e2e_dir}/update.e2e.mjs
    --shell $<TARGET_FILE:tovra-update-test> --driver ${TOVRA_WEBKIT_DRIVER})
  # Desktop notifications through the bridge, on a private session bus with a stand-in
  # notification service that records what reaches it and plays the user's click.
  find_program(TOVRA_DBUS_RUN_SESSION dbus-run-session)
  if(TOVRA_DBUS_RUN_SESSION)
    tovra_shell_e2e(shell_e2e_notifications 180
      ${TOVRA_DBUS_RUN_SESSION} -- ${TOVRA_NODE} ${e2e_dir}/notifications.e2e.mjs ${shell_args}
      --server $<TARGET_FILE:fake_notifications>)
  endif()
else()
  message(STATUS "Shell end-to-end tests disabled: node or WebKitWebDriver not found")
endif()
